/*
 * Keeps console variables keyed by the case-insensitive CRC-32 of their names. Set updates a known
 * name or creates a new variable while there is room below MAX_VARIABLES. Find looks a name up,
 * and Serialise writes the variable count followed by one length-prefixed record per variable.
 */
#include "Engine/CVarSystem.h"

#include "Engine/BinaryWriter.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/Stream.h"

namespace Orvane3D
{

uint32_t CVarSystem::HashName(const char* szName)
{
    return CRC32HashLowerCase(szName);
}

bool CVarSystem::Set(const char* szName, const char* szValue)
{
    if (!szName || !szValue)
        return false;
    uint32_t uiHash = HashName(szName);
    // The key is the hash, so "FOV" and "fov" update the same variable, which keeps the name it
    // was created with.
    auto it = m_Variables.find(uiHash);
    if (it != m_Variables.end())
    {
        it->second->SetValue(szValue);
        return true;
    }
    if (m_Variables.size() >= MAX_VARIABLES)
    {
        LogError("Too many console variables; %s was not created", szName);
        return false;
    }
    m_Variables.emplace(uiHash, std::make_unique<CVar>(uiHash, szName, szValue));
    return true;
}

CVar* CVarSystem::Find(const char* szName) const
{
    if (!szName)
        return nullptr;
    auto it = m_Variables.find(HashName(szName));
    return it != m_Variables.end() ? it->second.get() : nullptr;
}

bool CVarSystem::Serialise(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    // The count is stored as 16 bits.
    if (!writer.WriteUInt16(static_cast<uint16_t>(m_Variables.size())))
        return false;
    for (const auto& [uiHash, pVariable] : m_Variables)
    {
        const std::string& name = pVariable->GetName();
        const std::string& value = pVariable->GetValue();
        // The record length is computed before writing so it can precede the record. For example,
        // name "fov" and value "90" give (1 + 3) + (1 + 2) = 7.
        size_t recordLength = CBinaryWriter::GetStringSize(name.size()) + CBinaryWriter::GetStringSize(value.size());
        if (recordLength > UINT32_MAX || !writer.Write7BitEncodedInt(static_cast<uint32_t>(recordLength)) ||
            !writer.WriteString(name) || !writer.WriteString(value))
            return false;
    }
    return true;
}

} // namespace Orvane3D
