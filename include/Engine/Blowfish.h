#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{

// The Blowfish cipher state: four S-boxes and the P-array. bcrypt's key setup works on it directly.
struct BlowfishState
{
    uint32_t m_S[4][256];
    uint32_t m_P[18];
};

// Fills the state with the cipher's initial constants (the fraction digits of pi).
void Blowfish_initstate(BlowfishState& state);

// The next 32-bit big-endian word from data, wrapping around at its end; current is the read position.
uint32_t Blowfish_stream2word(const uint8_t* pData, size_t size, size_t& current);

// Encrypts one 64-bit block held as two 32-bit halves.
void Blowfish_encipher(const BlowfishState& state, uint32_t& xl, uint32_t& xr);

// The standard key schedule: mixes the key into the P-array, then replaces P and S by repeated encryption.
void Blowfish_expand0state(BlowfishState& state, const uint8_t* pKey, size_t keySize);

// The salted key schedule of bcrypt: as above, but each block is mixed with the salt before it is encrypted.
void Blowfish_expandstate(BlowfishState& state, const uint8_t* pSalt, size_t saltSize, const uint8_t* pKey,
                          size_t keySize);

} // namespace Orvane3D
