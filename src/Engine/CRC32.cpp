/*
 * Computes the reflected CRC-32 with polynomial 0xEDB88320, using a 256-entry table built at
 * compile time. Each hash starts from all ones and inverts the result. The lower-case variant
 * lowers each byte before hashing, so names that differ only in letter case hash the same.
 */
#include "Engine/CRC32.h"

#include <array>
#include <cctype>

namespace Orvane3D
{
namespace
{
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t value = i;
        for (int bit = 0; bit < 8; bit++)
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> g_Table = MakeTable();

uint32_t Update(uint32_t crc, unsigned char byte)
{
    // The low byte of crc XOR the input picks the table entry, which is folded into the remaining
    // 24 bits.
    return g_Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
} // namespace

uint32_t CRC32Hash(const void* pData, size_t uiLength)
{
    const unsigned char* pBytes = static_cast<const unsigned char*>(pData);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < uiLength; i++)
        crc = Update(crc, pBytes[i]);
    return ~crc;
}

uint32_t CRC32Hash(std::string_view text)
{
    return CRC32Hash(text.data(), text.size());
}

uint32_t CRC32HashLowerCase(std::string_view text)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : text)
        crc = Update(crc, static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))));
    return ~crc;
}
} // namespace Orvane3D
