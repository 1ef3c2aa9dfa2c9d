#pragma once

#include <cstdint>
#include <string>

namespace Orvane3D
{

// One console variable: the name as first given, its text value and whether scripts may change it.
class CVar
{
public:
    CVar(uint32_t uiHash, const char* szName, const char* szValue)
        : m_uiHash(uiHash), m_strName(szName), m_strValue(szValue)
    {
    }

    uint32_t GetHash() const { return m_uiHash; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetValue() const { return m_strValue; }
    void SetValue(const char* szValue) { m_strValue = szValue; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }

private:
    uint32_t m_uiHash;
    std::string m_strName;
    std::string m_strValue;
    bool m_bReadOnly = false;
};

} // namespace Orvane3D
