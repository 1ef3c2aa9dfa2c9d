#pragma once

#include "Engine/Argument.h"

#include <string>
#include <unordered_map>

namespace Orvane3D
{

// A string-keyed dictionary of owned values. On the wire: a base-128 count, then per entry the value's kind byte,
// the key as a string and the value's payload.
class CArgumentMap : public CArgument
{
public:
    using Map = std::unordered_map<std::string, CArgument*>;

    CArgumentMap() : CArgument(ARGUMENT_MAP) {}
    CArgumentMap(const CArgumentMap&) = delete;
    CArgumentMap& operator=(const CArgumentMap&) = delete;
    ~CArgumentMap() override;

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    // Clones every value (one that cannot be cloned becomes undefined); keeps the context.
    CArgument* Clone() const override;

    // The value or null; the map keeps its reference.
    CArgument* Get(const std::string& strKey) const;
    // Takes over the caller's reference (a null value stores nothing and returns false).
    bool Set(const std::string& strKey, CArgument* pValue);
    // Stores a clone; false when the value cannot be cloned (the map is then unchanged).
    bool Set(const std::string& strKey, const CArgument* pValue);
    bool Remove(const std::string& strKey);
    void Clear();
    void Resize(size_t uiCount) { m_Map.reserve(uiCount); }
    const Map& GetMap() const { return m_Map; }
    size_t GetCount() const { return m_Map.size(); }

private:
    bool ReadEntry(Stream* pStream);

    Map m_Map;
};

} // namespace Orvane3D
