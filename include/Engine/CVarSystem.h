#pragma once

#include "Engine/CVar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Orvane3D
{

class Stream;

// The registry of console variables, keyed by the CRC-32 of the lower-cased name so that names compare without
// regard to case. Any name may be set; setting an unknown one creates it.
class CVarSystem
{
public:
    // The count travels as 16 bits, so the set never grows beyond what the wire can carry.
    static constexpr size_t MAX_VARIABLES = 0xFFFF;

    // Replaces the value of an existing variable (name and read-only flag kept) or creates a writable one. False only
    // for a null text or when the set is full.
    bool Set(const char* szName, const char* szValue);
    CVar* Find(const char* szName) const;
    size_t GetCount() const { return m_Variables.size(); }

    // The whole set: a 16-bit count, then per variable a record length and the name and value as strings.
    bool Serialise(Stream* pStream) const;

    static uint32_t HashName(const char* szName);

private:
    std::unordered_map<uint32_t, std::unique_ptr<CVar>> m_Variables;
};

} // namespace Orvane3D
