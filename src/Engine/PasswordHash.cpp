/*
 * Stores a password as a one-byte kind marker followed by a bcrypt string, and checks clear text
 * against such records. Set takes a salt from a caller-supplied random source, builds a bcrypt
 * setting with cost COST and hashes the password. SetRecord loads a stored record after checking
 * its shape. Verify and VerifyPassword rehash the candidate with the stored string as the setting,
 * then compare without an early exit. Scratch buffers holding the salt or a computed hash are
 * zeroed after use.
 */
#include "Engine/PasswordHash.h"

#include "Engine/Context.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cstring>

namespace Orvane3D
{

namespace
{

// Compares every position up to the end of the shorter text, its NUL included, without an early exit.
bool ConstantTimeEquals(const char* a, const char* b)
{
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    // For "ab" and "abc" the count is 3, so the NUL of "ab" is compared with 'c'; neither text is
    // read past its terminator, and the length check has already marked them unequal.
    size_t count = (lengthA < lengthB ? lengthA : lengthB) + 1;
    unsigned char difference = lengthA == lengthB ? 0 : 1;
    for (size_t i = 0; i < count; i++)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool KernelRandom(uint8_t* pBuffer, size_t size)
{
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped; an
    // error or a zero result fails the whole request.
    while (filled < size)
    {
        ssize_t got = getrandom(pBuffer + filled, size - filled, 0);
        if (got <= 0)
            return false;
        filled += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

CPasswordHash::~CPasswordHash()
{
    Clear();
}

bool CPasswordHash::Set(const char* szPassword, RandomSource source)
{
    // A null or empty password leaves no record and counts as success.
    if (!szPassword || !*szPassword)
    {
        Clear();
        return true;
    }
    uint8_t salt[BCrypt::SALT_SIZE];
    if (!source || !source(salt, sizeof(salt)))
    {
        LogError("Password not set: no cryptographic random source for its salt");
        return false;
    }
    char setting[BCrypt::OUTPUT_SIZE];
    char hash[BCrypt::OUTPUT_SIZE];
    bool hashed = BCrypt::MakeSetting(COST, salt, setting) && BCrypt::bcrypt(szPassword, setting, hash);
    // The salt is wiped whether or not hashing succeeded.
    std::memset(salt, 0, sizeof(salt));
    if (!hashed)
        return false;
    m_szRecord[0] = KIND_BCRYPT;
    // The whole output buffer is copied after the kind byte, so m_szRecord must hold at least
    // OUTPUT_SIZE + 1 bytes; m_ullLength counts the kind byte and the hash text but not the NUL.
    std::memcpy(m_szRecord + 1, hash, sizeof(hash));
    m_ullLength = std::strlen(hash) + 1;
    return true;
}

void CPasswordHash::Clear()
{
    m_ullLength = 0;
    std::memset(m_szRecord, 0, sizeof(m_szRecord));
}

bool CPasswordHash::SetRecord(const char* szRecord)
{
    if (szRecord == nullptr || szRecord[0] != KIND_BCRYPT)
        return false;
    size_t uiLength = strnlen(szRecord + 1, BCrypt::OUTPUT_SIZE);
    // The text after the kind byte must be non-empty, shorter than OUTPUT_SIZE so it fits with its
    // NUL, and start with '$'.
    if (uiLength == 0 || uiLength >= BCrypt::OUTPUT_SIZE || szRecord[1] != '$')
        return false;
    // Zeroing first leaves a NUL after the copied text.
    Clear();
    m_szRecord[0] = KIND_BCRYPT;
    std::memcpy(m_szRecord + 1, szRecord + 1, uiLength);
    m_ullLength = uiLength + 1;
    return true;
}

bool CPasswordHash::Verify(const char* szClear) const
{
    return IsSet() && VerifyPassword(szClear, m_szRecord);
}

bool CPasswordHash::SystemRandom(uint8_t* pBuffer, size_t size)
{
    // RAND_bytes takes an int length, so requests larger than that, as well as OpenSSL failures,
    // fall back to the kernel source.
    if (size <= static_cast<size_t>(INT32_MAX) && RAND_bytes(pBuffer, static_cast<int>(size)) == 1)
        return true;
    return KernelRandom(pBuffer, size);
}

bool VerifyPassword(const char* szClear, const char* szRecord)
{
    // bcrypt itself refuses settings it cannot use: versions other than 2 and 2a, costs outside 4..31, short salts.
    if (!szClear || !szRecord || szRecord[0] != CPasswordHash::KIND_BCRYPT)
        return false;
    char computed[BCrypt::OUTPUT_SIZE];
    // A bcrypt string carries its own version, cost and salt, so the stored string serves as the
    // setting and a correct password reproduces it exactly.
    if (!BCrypt::bcrypt(szClear, szRecord + 1, computed))
        return false;
    bool equal = ConstantTimeEquals(computed, szRecord + 1);
    std::memset(computed, 0, sizeof(computed));
    return equal;
}

} // namespace Orvane3D
