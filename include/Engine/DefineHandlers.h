#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane3D
{
class Stream;

// Named integer constants for scripts, in the order they were defined. Duplicates are kept: whoever applies the
// list in order ends up with the last value.
class CDefineHandlers
{
public:
    struct SDefine
    {
        std::string strName;
        bool bUnsigned = false;
        uint32_t uiValue = 0;

        int32_t GetSigned() const { return static_cast<int32_t>(uiValue); }
    };

    void Define(const std::string& strName, int iValue);
    void Define(const std::string& strName, unsigned uiValue);

    // Appends every enumerator of a definition header read from the stream; szName names the header in error
    // lines. Constants defined before an error stay. False when the header could not be read or has an error.
    bool Process(Stream* pStream, const char* szName);

    const std::vector<SDefine>& GetDefines() const { return m_Defines; }
    size_t GetCount() const { return m_Defines.size(); }
    // The last define of that name, or null.
    const SDefine* Find(const std::string& strName) const;
    void Clear() { m_Defines.clear(); }

private:
    std::vector<SDefine> m_Defines;
};

} // namespace Orvane3D
