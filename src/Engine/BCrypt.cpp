/*
 * Implements bcrypt password hashing over a Blowfish key schedule. A setting of the form $2$NN$ or
 * $2a$NN$ followed by an encoded salt is parsed into a cost and a salt. The key and salt are then
 * expanded into a Blowfish state 2^cost times, and a fixed text is enciphered with that state to
 * form the digest. The result is the setting's prefix, the re-encoded salt and the encoded digest;
 * any failure writes a lone colon instead.
 */
#include "Engine/BCrypt.h"

#include "Engine/Blowfish.h"

#include <cstdio>
#include <cstring>

namespace Orvane3D
{

namespace
{

constexpr char g_Alphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr char g_MagicText[] = "OrpheanBeholderScryDoubt";
constexpr size_t MAGIC_WORDS = 6;
// Only the first 72 key bytes reach the P-array; capping here also keeps long keys from wrapping a length.
constexpr size_t MAX_KEY_BYTES = 72;

struct Setting
{
    bool m_bHasMinor = false;
    unsigned m_uiCost = 0;
    uint8_t m_Salt[BCrypt::SALT_SIZE] = {};
    // Length of "$2$NN$" or "$2a$NN$".
    size_t m_PrefixLength = 0;
};

int DecodeChar(char c)
{
    // strchr would find the terminating NUL at index 64, past the 6-bit range, so NUL is rejected
    // up front.
    const char* p = c ? std::strchr(g_Alphabet, c) : nullptr;
    return p ? static_cast<int>(p - g_Alphabet) : -1;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool ParseSetting(const char* szSetting, Setting& setting)
{
    // Each check stops at the first mismatch, and a NUL fails every test, so no byte past the
    // string's end is read.
    if (szSetting[0] != '$' || szSetting[1] != '2')
        return false;
    const char* p = szSetting + 2;
    if (*p == 'a')
    {
        setting.m_bHasMinor = true;
        p++;
    }
    if (p[0] != '$' || !IsDigit(p[1]) || !IsDigit(p[2]) || p[3] != '$')
        return false;
    // The two digits give the cost, so "$2a$10$" gives cost 10 and a prefix length of 7.
    setting.m_uiCost = static_cast<unsigned>((p[1] - '0') * 10 + (p[2] - '0'));
    if (setting.m_uiCost < BCrypt::MIN_COST || setting.m_uiCost > BCrypt::MAX_COST)
        return false;
    p += 4;
    setting.m_PrefixLength = static_cast<size_t>(p - szSetting);
    if (strnlen(p, BCrypt::SALT_TEXT_LENGTH) < BCrypt::SALT_TEXT_LENGTH)
        return false;
    return BCrypt::DecodeBase64(p, setting.m_Salt, BCrypt::SALT_SIZE);
}

void Fail(char (&out)[BCrypt::OUTPUT_SIZE])
{
    // Every real result starts with the setting's "$2", so a colon can never be taken for a hash.
    out[0] = ':';
    out[1] = '\0';
}

void HashWithState(const Setting& setting, const uint8_t* pKey, size_t keySize, uint8_t (&digest)[4 * MAGIC_WORDS])
{
    BlowfishState state;
    Blowfish_initstate(state);
    Blowfish_expandstate(state, setting.m_Salt, BCrypt::SALT_SIZE, pKey, keySize);
    // The expansion loop runs 2^cost times: cost 10 gives 1024 rounds, and each added cost step
    // doubles the work.
    const uint64_t rounds = uint64_t(1) << setting.m_uiCost;
    for (uint64_t i = 0; i < rounds; i++)
    {
        Blowfish_expand0state(state, pKey, keySize);
        Blowfish_expand0state(state, setting.m_Salt, BCrypt::SALT_SIZE);
    }

    uint32_t words[MAGIC_WORDS];
    size_t position = 0;
    for (uint32_t& word : words)
        word = Blowfish_stream2word(reinterpret_cast<const uint8_t*>(g_MagicText), MAGIC_WORDS * 4, position);
    // The six words are enciphered as three block pairs, 64 times over, and then written out most
    // significant byte first.
    for (int i = 0; i < 64; i++)
    {
        for (size_t j = 0; j < MAGIC_WORDS; j += 2)
            Blowfish_encipher(state, words[j], words[j + 1]);
    }
    for (size_t i = 0; i < MAGIC_WORDS; i++)
    {
        for (int b = 0; b < 4; b++)
            digest[4 * i + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
    }
    std::memset(&state, 0, sizeof(state));
}

} // namespace

bool BCrypt::bcrypt(const char* szKey, const char* szSetting, char (&out)[OUTPUT_SIZE])
{
    Setting setting;
    if (!szKey || !szSetting || !ParseSetting(szSetting, setting))
    {
        Fail(out);
        return false;
    }

    // Version 2a hashes the terminating NUL with the key, version 2 does not.
    size_t keySize = strnlen(szKey, MAX_KEY_BYTES);
    // The NUL is added only while the key is below the cap, so "abc" becomes 4 key bytes under 2a
    // and 3 under 2.
    if (setting.m_bHasMinor && keySize < MAX_KEY_BYTES)
        keySize++;

    uint8_t digest[4 * MAGIC_WORDS];
    HashWithState(setting, reinterpret_cast<const uint8_t*>(szKey), keySize, digest);

    std::memcpy(out, szSetting, setting.m_PrefixLength);
    char* p = out + setting.m_PrefixLength;
    EncodeBase64(setting.m_Salt, SALT_SIZE, p);
    p += SALT_TEXT_LENGTH;
    // The last digest byte is not part of the text.
    EncodeBase64(digest, 4 * MAGIC_WORDS - 1, p);
    std::memset(digest, 0, sizeof(digest));
    return true;
}

bool BCrypt::MakeSetting(unsigned cost, const uint8_t (&salt)[SALT_SIZE], char (&out)[OUTPUT_SIZE])
{
    out[0] = '\0';
    if (cost < MIN_COST || cost > MAX_COST)
        return false;
    // The format always gives two digits, so cost 5 becomes "$2a$05$" and the salt starts right
    // after those 7 characters.
    int written = std::snprintf(out, OUTPUT_SIZE, "$2a$%2.2u$", cost);
    EncodeBase64(salt, SALT_SIZE, out + written);
    return true;
}

void BCrypt::EncodeBase64(const uint8_t* pData, size_t size, char* szOut)
{
    // Groups of three bytes become four characters; a short tail gives two or three characters.
    char* p = szOut;
    for (size_t i = 0; i < size; i += 3)
    {
        uint32_t c1 = pData[i];
        *p++ = g_Alphabet[c1 >> 2];
        c1 = (c1 & 0x03) << 4;
        // For 23 digest bytes this gives seven full groups, or 28 characters, plus two tail bytes
        // as three more, 31 in all.
        if (i + 1 >= size)
        {
            *p++ = g_Alphabet[c1];
            break;
        }
        uint32_t c2 = pData[i + 1];
        *p++ = g_Alphabet[c1 | (c2 >> 4)];
        c2 = (c2 & 0x0F) << 2;
        if (i + 2 >= size)
        {
            *p++ = g_Alphabet[c2];
            break;
        }
        uint32_t c3 = pData[i + 2];
        *p++ = g_Alphabet[c2 | (c3 >> 6)];
        *p++ = g_Alphabet[c3 & 0x3F];
    }
    *p = '\0';
}

bool BCrypt::DecodeBase64(const char* szText, uint8_t* pOut, size_t size)
{
    // Reads characters as needed: 6 bits each, producing whole bytes until size bytes are out.
    uint32_t bits = 0;
    int bitCount = 0;
    size_t written = 0;
    while (written < size)
    {
        int value = DecodeChar(*szText++);
        if (value < 0)
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        // A byte leaves as soon as 8 bits are held and only the unused bits are kept, so four
        // characters give three bytes and the last character's spare bits are dropped.
        if (bitCount >= 8)
        {
            bitCount -= 8;
            pOut[written++] = static_cast<uint8_t>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    return true;
}

} // namespace Orvane3D
