#pragma once

#include "Engine/BCrypt.h"

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{

// A stored password: never the clear text, only its bcrypt hash. The kind byte and the hash text are kept as one
// zero-terminated text ("b$2a$10$..."), which is the form VerifyPassword takes.
class CPasswordHash
{
public:
    static constexpr char KIND_BCRYPT = 'b';
    static constexpr unsigned COST = 10;

    // Fills the buffer with cryptographically random bytes; false when no such source is available.
    using RandomSource = bool (*)(uint8_t* pBuffer, size_t size);

    CPasswordHash() = default;
    ~CPasswordHash();
    CPasswordHash(const CPasswordHash&) = default;
    CPasswordHash& operator=(const CPasswordHash&) = default;

    // Hashes a new password with a fresh salt; an empty text clears the record. Without a working random source the
    // record is left as it was and the result is false: a guessable salt is worse than no new password.
    bool Set(const char* szPassword, RandomSource source = SystemRandom);
    void Clear();
    // Takes a record as GetRecord gave it (read back from storage); false, leaving the record as it was, for a text
    // that is no bcrypt record.
    bool SetRecord(const char* szRecord);

    // Length of the hash text plus one; 0 means no password.
    uint64_t GetLength() const { return m_ullLength; }
    bool IsSet() const { return m_ullLength != 0; }
    // 'b' for bcrypt, 0 without a password.
    char GetKind() const { return m_szRecord[0]; }
    const char* GetHash() const { return m_szRecord + 1; }
    // Kind byte followed by the hash text.
    const char* GetRecord() const { return m_szRecord; }

    bool Verify(const char* szClear) const;

    // OpenSSL's generator, then the kernel's; false when neither delivers.
    static bool SystemRandom(uint8_t* pBuffer, size_t size);

private:
    uint64_t m_ullLength = 0;
    char m_szRecord[1 + BCrypt::OUTPUT_SIZE] = {};
};

// Checks a clear text against a record of kind 'b' (bcrypt, versions 2 and 2a). The comparison takes the same time
// wherever the texts differ.
bool VerifyPassword(const char* szClear, const char* szRecord);

} // namespace Orvane3D
