#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{

// The bcrypt password hash (versions 2 and 2a) over the Blowfish key schedule.
class BCrypt
{
public:
    static constexpr size_t SALT_SIZE = 16;
    static constexpr size_t SALT_TEXT_LENGTH = 22;
    static constexpr size_t HASH_TEXT_LENGTH = 31;
    // "$2a$10$" + salt + hash, NUL included; every setting this code accepts fits.
    static constexpr size_t OUTPUT_SIZE = 64;
    static constexpr unsigned MIN_COST = 4;
    static constexpr unsigned MAX_COST = 31;

    // Hashes key with the version, cost and salt of setting ("$2a$10$" and 22 salt characters). A setting that
    // cannot be used gives ":" as the whole output and false.
    static bool bcrypt(const char* szKey, const char* szSetting, char (&out)[OUTPUT_SIZE]);

    // Builds the setting "$2a$<cost>$<salt>" for 16 salt bytes; false (and an empty text) for a cost out of range.
    static bool MakeSetting(unsigned cost, const uint8_t (&salt)[SALT_SIZE], char (&out)[OUTPUT_SIZE]);

    // bcrypt's own base-64 alphabet, without padding. Decoding fails on a character outside the alphabet.
    static void EncodeBase64(const uint8_t* pData, size_t size, char* szOut);
    static bool DecodeBase64(const char* szText, uint8_t* pOut, size_t size);
};

} // namespace Orvane3D
