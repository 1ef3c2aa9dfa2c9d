/*
 * Keeps string-keyed argument values, each held by one map-owned reference that Set replaces and
 * that Remove or Clear release. In a stream a map is a 7-bit encoded count followed by entries,
 * each a kind byte, a key string and the value's own payload. Read, Write and GetSize all walk
 * that same layout, and Read and Write refuse nesting beyond what CNestingScope allows.
 */
#include "Engine/ArgumentMap.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"

#include <algorithm>
#include <limits>

namespace Orvane3D
{

namespace
{
// The smallest entry is a kind byte and an empty key.
constexpr uint64_t MIN_ENTRY_SIZE = 2;
// Buckets reserved up front at most; a larger map grows as its entries really arrive.
constexpr uint64_t MAX_RESERVE = 4096;
} // namespace

CArgumentMap::~CArgumentMap()
{
    Clear();
}

bool CArgumentMap::ReadEntry(Stream* pStream)
{
    CBinaryReader reader(pStream);
    uint8_t uiType = 0;
    std::string strKey;
    if (!reader.ReadUInt8(&uiType) || !reader.ReadString(strKey))
        return false;
    // A value of the stored kind is made and given this map's context before it reads its payload;
    // if that read fails, its only reference is released.
    CArgument* pValue = CreateExternal(uiType, GetContext());
    if (pValue == nullptr)
    {
        LogWarn("CArgument::Create(%s) - Failed", GetTypeName(uiType));
        return false;
    }
    pValue->SetContext(GetContext());
    if (!pValue->Read(pStream))
    {
        pValue->Release();
        return false;
    }
    // Set takes over the new reference, and a repeated key replaces the earlier value.
    Set(strKey, pValue);
    return true;
}

bool CArgumentMap::Read(Stream* pStream)
{
    CNestingScope nesting;
    if (!nesting.IsAllowed())
        return false;
    CBinaryReader reader(pStream);
    uint32_t uiCount = 0;
    if (!reader.Read7BitEncodedInt(uiCount))
        return false;
    int64_t iRemaining = reader.GetStream()->GetRemaining();
    // Each entry needs at least two bytes, so a count over half the remaining bytes cannot be
    // real: with 10 bytes left, 6 entries are refused. A negative remaining size means the size is
    // unknown, and the check is skipped.
    if (iRemaining >= 0 && uiCount > static_cast<uint64_t>(iRemaining) / MIN_ENTRY_SIZE)
        return false;
    Clear();
    m_Map.reserve(static_cast<size_t>(std::min<uint64_t>(uiCount, MAX_RESERVE)));
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        if (!ReadEntry(pStream))
            return false;
    }
    return true;
}

bool CArgumentMap::GetSize(size_t& size) const
{
    if (m_Map.size() > std::numeric_limits<uint32_t>::max())
        return false;
    size_t uiTotal = CBinaryWriter::Get7BitEncodedIntSize(static_cast<uint32_t>(m_Map.size()));
    for (const auto& [strKey, pValue] : m_Map)
    {
        size_t uiValue = 0;
        if (strKey.size() > std::numeric_limits<uint32_t>::max() || !pValue->GetSize(uiValue))
            return false;
        // One kind byte, then the key and the value, matching what Write puts out.
        uiTotal += 1 + CBinaryWriter::GetStringSize(strKey.size()) + uiValue;
    }
    size = uiTotal;
    return true;
}

bool CArgumentMap::Write(Stream* pStream) const
{
    CNestingScope nesting;
    if (!nesting.IsAllowed() || m_Map.size() > std::numeric_limits<uint32_t>::max())
        return false;
    CBinaryWriter writer(pStream);
    if (!writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Map.size())))
        return false;
    for (const auto& [strKey, pValue] : m_Map)
    {
        if (!writer.WriteUInt8(pValue->GetType()) || !writer.WriteString(strKey) || !pValue->Write(pStream))
            return false;
    }
    return true;
}

CArgument* CArgumentMap::Clone() const
{
    auto* pClone = new CArgumentMap();
    pClone->SetContext(GetContext());
    pClone->Resize(m_Map.size());
    for (const auto& [strKey, pValue] : m_Map)
    {
        CArgument* pValueClone = pValue->Clone();
        // A value that cannot be cloned is stored as undefined, so the clone keeps every key.
        pClone->Set(strKey, pValueClone != nullptr ? pValueClone : CreateUndefined());
    }
    return pClone;
}

CArgument* CArgumentMap::Get(const std::string& strKey) const
{
    auto it = m_Map.find(strKey);
    return it != m_Map.end() ? it->second : nullptr;
}

bool CArgumentMap::Set(const std::string& strKey, CArgument* pValue)
{
    if (pValue == nullptr)
        return false;
    auto [it, bInserted] = m_Map.try_emplace(strKey, pValue);
    if (bInserted || it->second == pValue)
        return true;
    CArgument* pOld = it->second;
    it->second = pValue;
    pOld->Release();
    return true;
}

bool CArgumentMap::Set(const std::string& strKey, const CArgument* pValue)
{
    // The map stores its own clone, leaving the caller's value untouched.
    CArgument* pClone = pValue != nullptr ? pValue->Clone() : nullptr;
    return pClone != nullptr && Set(strKey, pClone);
}

bool CArgumentMap::Remove(const std::string& strKey)
{
    auto it = m_Map.find(strKey);
    if (it == m_Map.end())
        return false;
    CArgument* pValue = it->second;
    // Erasing before Release means the map no longer lists the value by the time the value may be
    // destroyed.
    m_Map.erase(it);
    pValue->Release();
    return true;
}

void CArgumentMap::Clear()
{
    // The swap empties the map before any value is released, so a release never meets a
    // half-cleared map.
    Map values;
    values.swap(m_Map);
    for (auto& [strKey, pValue] : values)
        pValue->Release();
}

} // namespace Orvane3D
