#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Orvane3D
{
// The standard reflected CRC-32 (polynomial 0xEDB88320), started with all ones and inverted at the end. Registries
// of names key their entries with it.
uint32_t CRC32Hash(const void* pData, size_t uiLength);
uint32_t CRC32Hash(std::string_view text);

// The key of a name that compares without regard to case: the CRC-32 of the name with every character lower-cased.
uint32_t CRC32HashLowerCase(std::string_view text);
} // namespace Orvane3D
