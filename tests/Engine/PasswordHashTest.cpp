/*
 * Checks the bcrypt code at three levels: Blowfish against fixed vectors, BCrypt::bcrypt against
 * fixed hash strings and against the system's crypt_r on random passwords and salts, and
 * CPasswordHash and VerifyPassword on records that carry a one-character kind ahead of the hash.
 * The helpers in the anonymous namespace feed these tests. Hash wraps bcrypt into a std::string,
 * and RandomSetting and RandomPassword draw from one seeded mt19937 so every run sees the same
 * inputs. SystemCrypt loads crypt_r at run time, and FailingSource is a salt source that always
 * fails.
 */
#include "Engine/PasswordHash.h"
#include "Engine/BCrypt.h"
#include "Engine/Blowfish.h"

#include <gtest/gtest.h>

#include <crypt.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace Orvane3D;

namespace
{

// The system's own bcrypt, loaded at run time so that the test binary needs no extra link library.
class SystemCrypt
{
public:
    using CryptR = char* (*)(const char*, const char*, struct crypt_data*);

    SystemCrypt()
    {
        // RTLD_NOW resolves every symbol at load time, so a library that cannot be used fails here
        // rather than on the first call; on failure both pointers stay null.
        m_pLibrary = dlopen("libcrypt.so.1", RTLD_NOW);
        if (m_pLibrary)
            m_pCryptR = reinterpret_cast<CryptR>(dlsym(m_pLibrary, "crypt_r"));
    }
    ~SystemCrypt()
    {
        // Closes only a handle that dlopen actually returned.
        if (m_pLibrary)
            dlclose(m_pLibrary);
    }
    // Hash calls m_pCryptR without checking it, so callers test this first; the random-input test
    // skips when it is false.
    bool IsAvailable() const { return m_pCryptR != nullptr; }
    std::string Hash(const std::string& key, const std::string& setting)
    {
        // make_unique value-initializes the crypt_data, so it starts zeroed as crypt_r expects
        // before first use, and the structure is held on the heap rather than the stack.
        auto data = std::make_unique<struct crypt_data>();
        const char* result = m_pCryptR(key.c_str(), setting.c_str(), data.get());
        // A null result becomes an empty string, which never equals a bcrypt hash, so the
        // comparison fails instead of crashing.
        return result ? result : "";
    }

private:
    void* m_pLibrary = nullptr;
    CryptR m_pCryptR = nullptr;
};

std::string Hash(const std::string& key, const std::string& setting)
{
    // On failure bcrypt still writes ":" into out (see UnusableSettingsGiveColon), so its return
    // value is ignored here and a failure shows up as a mismatching string.
    char out[BCrypt::OUTPUT_SIZE];
    BCrypt::bcrypt(key.c_str(), setting.c_str(), out);
    return out;
}

std::string RandomSetting(std::mt19937& random, unsigned cost)
{
    // Each salt byte keeps only the low 8 bits of a 32-bit draw.
    uint8_t salt[BCrypt::SALT_SIZE];
    for (uint8_t& b : salt)
        b = static_cast<uint8_t>(random());
    char setting[BCrypt::OUTPUT_SIZE];
    // A refused setting is reported, but the test goes on with whatever MakeSetting left in the
    // buffer.
    EXPECT_TRUE(BCrypt::MakeSetting(cost, salt, setting));
    return setting;
}

std::string RandomPassword(std::mt19937& random, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += static_cast<char>(1 + random() % 255);
    return text;
}

bool FailingSource(uint8_t*, size_t)
{
    return false;
}

} // namespace

TEST(Blowfish, KeyScheduleAndEncryptionMatchPublishedVectors)
{
    struct Vector
    {
        uint8_t key[8];
        uint32_t plain[2];
        uint32_t cipher[2];
    };
    const Vector vectors[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, {0x4EF99745, 0x6198DD78}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x51866FD5, 0xB85ECB8A}},
        {{0x30, 0, 0, 0, 0, 0, 0, 0}, {0x10000000, 0x00000001}, {0x7D856F9A, 0x613063F2}},
    };
    for (const Vector& v : vectors)
    {
        BlowfishState state;
        // The state is initialised, the 8-byte key is mixed in, and then one block is enciphered
        // in place; left and right are the two 32-bit halves of the 64-bit block.
        Blowfish_initstate(state);
        Blowfish_expand0state(state, v.key, sizeof(v.key));
        uint32_t left = v.plain[0];
        uint32_t right = v.plain[1];
        Blowfish_encipher(state, left, right);
        EXPECT_EQ(left, v.cipher[0]);
        EXPECT_EQ(right, v.cipher[1]);
    }
}

TEST(BCrypt, PublishedVectors)
{
    // Each setting already holds its expected hash, so hashing the password with the whole string
    // as setting must give the same string back. The fourth password runs past 72 bytes and the
    // last is empty.
    const char* vectors[][2] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
         "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
        {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(Hash(v[0], v[1]), v[1]) << "password \"" << v[0] << "\"";
}

TEST(BCrypt, AgreesWithSystemImplementationOnRandomInput)
{
    SystemCrypt system;
    if (!system.IsAvailable())
        GTEST_SKIP() << "libcrypt.so.1 with crypt_r is not available";
    // A fixed seed gives the same passwords and salts on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261213);
    // A few at the server's cost, more at the lowest cost; lengths cross the 72-byte limit and the 255-byte mark
    // where an 8-bit key length would wrap.
    const size_t lengths[] = {0, 1, 7, 8, 23, 71, 72, 73, 100, 254, 255, 256, 300};
    for (size_t length : lengths)
    {
        std::string password = RandomPassword(random, length);
        std::string setting = RandomSetting(random, 4);
        EXPECT_EQ(Hash(password, setting), system.Hash(password, setting)) << "length " << length;
    }
    // Four more passwords of 1 to 40 characters at CPasswordHash::COST.
    for (int i = 0; i < 4; i++)
    {
        std::string password = RandomPassword(random, 1 + random() % 40);
        std::string setting = RandomSetting(random, CPasswordHash::COST);
        // At the server cost the setting starts with "$2a$10$", so COST is written as 10.
        ASSERT_EQ(setting.compare(0, 7, "$2a$10$"), 0);
        EXPECT_EQ(Hash(password, setting), system.Hash(password, setting));
    }
}

TEST(BCrypt, VersionTwoLeavesTheTerminatorOut)
{
    // Without the NUL in the key stream a key and its repetition give the same hash; version 2a tells them apart.
    const std::string salt = "CCCCCCCCCCCCCCCCCCCCC.";
    // "$2$05$" (6) plus 22 salt characters plus 31 hash characters gives 59, one shorter than a
    // "$2a$" hash.
    std::string ab = Hash("ab", "$2$05$" + salt);
    EXPECT_EQ(ab.size(), 59u);
    EXPECT_EQ(ab, Hash("abab", "$2$05$" + salt));
    EXPECT_NE(Hash("ab", "$2a$05$" + salt), Hash("abab", "$2a$05$" + salt));
    // VerifyPassword takes the kind character 'b' followed by the hash, and an old "$2$" hash
    // still verifies.
    EXPECT_TRUE(VerifyPassword("ab", ("b" + ab).c_str()));
}

TEST(BCrypt, UnusableSettingsGiveColon)
{
    // Each setting breaks one rule: empty; another scheme ("$1$", "$3a$", and "$2b$", which this
    // code refuses); cost 03 or 32, outside the accepted range; a one-digit or non-digit cost; no
    // '$' after the cost; a 21-character salt; or '!' in the salt.
    const char* settings[] = {
        "",
        "$1$05$CCCCCCCCCCCCCCCCCCCCC.",
        "$3a$05$CCCCCCCCCCCCCCCCCCCCC.",
        "$2b$05$CCCCCCCCCCCCCCCCCCCCC.",
        "$2a$03$CCCCCCCCCCCCCCCCCCCCC.",
        "$2a$32$CCCCCCCCCCCCCCCCCCCCC.",
        "$2a$5$CCCCCCCCCCCCCCCCCCCCC.",
        "$2a$0x$CCCCCCCCCCCCCCCCCCCCC.",
        "$2a$05CCCCCCCCCCCCCCCCCCCCCC.",
        "$2a$05$CCCCCCCCCCCCCCCCCCCCC",
        "$2a$05$CCCCCCCCCCCCCCCCCCCC!.",
    };
    for (const char* setting : settings)
    {
        char out[BCrypt::OUTPUT_SIZE];
        EXPECT_FALSE(BCrypt::bcrypt("password", setting, out)) << setting;
        // bcrypt writes ":" even when it fails, so a caller that ignores the result still never
        // gets a string shaped like a hash.
        EXPECT_STREQ(out, ":") << setting;
    }
}

TEST(PasswordHash, SetProducesVerifiableSaltedRecords)
{
    CPasswordHash first;
    CPasswordHash second;
    // Both records come from the same password, so they can differ only through their random
    // salts.
    ASSERT_TRUE(first.Set("s3cret"));
    ASSERT_TRUE(second.Set("s3cret"));

    EXPECT_EQ(first.GetKind(), 'b');
    // The record length is one more than the 60-character hash.
    EXPECT_EQ(first.GetLength(), 61u);
    EXPECT_EQ(std::strlen(first.GetHash()), 60u);
    EXPECT_EQ(std::string(first.GetHash()).substr(0, 7), "$2a$10$");
    EXPECT_NE(std::string(first.GetHash()), std::string(second.GetHash()));

    // Verify on the object and VerifyPassword on its record string must agree. A change of one
    // letter's case, one extra character, one missing character and the empty password are all
    // rejected.
    for (const CPasswordHash* record : {&first, &second})
    {
        EXPECT_TRUE(record->Verify("s3cret"));
        EXPECT_TRUE(VerifyPassword("s3cret", record->GetRecord()));
        EXPECT_FALSE(record->Verify("s3creT"));
        EXPECT_FALSE(record->Verify("s3crett"));
        EXPECT_FALSE(record->Verify("s3cre"));
        EXPECT_FALSE(record->Verify(""));
    }
}

TEST(PasswordHash, EmptyPasswordClearsTheRecord)
{
    CPasswordHash record;
    ASSERT_TRUE(record.Set("x"));
    // Setting the empty password succeeds but clears the record: nothing is set, length and kind
    // drop to zero, and nothing verifies against it, not even "".
    EXPECT_TRUE(record.Set(""));
    EXPECT_FALSE(record.IsSet());
    EXPECT_EQ(record.GetLength(), 0u);
    EXPECT_EQ(record.GetKind(), 0);
    EXPECT_FALSE(record.Verify(""));
}

TEST(PasswordHash, RefusesToHashWithoutRandomSalt)
{
    CPasswordHash record;
    ASSERT_TRUE(record.Set("old"));
    std::string before = record.GetRecord();
    // With a failing salt source Set returns false and leaves the earlier record untouched, so the
    // old password still verifies.
    EXPECT_FALSE(record.Set("new", FailingSource));
    EXPECT_EQ(record.GetRecord(), before);
    EXPECT_TRUE(record.Verify("old"));
    EXPECT_FALSE(record.Verify("new"));
}

TEST(PasswordHash, TamperedOrForeignRecordsNeverVerify)
{
    // A known-good pair from PublishedVectors, confirmed before it is tampered with.
    const std::string hash = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
    ASSERT_TRUE(VerifyPassword("U*U", ("b" + hash).c_str()));

    std::string firstChanged = hash;
    // Index 29 is the first hash character after "$2a$05$" (7 characters) and the 22 salt
    // characters; swapping between 'A' and 'B' always changes it.
    firstChanged[29] = firstChanged[29] == 'A' ? 'B' : 'A';
    std::string lastChanged = hash;
    lastChanged.back() = lastChanged.back() == 'A' ? 'B' : 'A';
    // Each record fails in its own way: unknown kind 'x', no kind character, first or last hash
    // character changed, one character short, one extra, version 3a, cost 32 or 03, cut inside the
    // salt, and empty.
    const std::string records[] = {
        "x" + hash,
        hash,
        "b" + firstChanged,
        "b" + lastChanged,
        "b" + hash.substr(0, hash.size() - 1),
        "b" + hash + "W",
        "b$3a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "b$2a$32$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "b$2a$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "b$2a$05$CCCCCCCCCCCC",
        "",
    };
    for (const std::string& record : records)
        EXPECT_FALSE(VerifyPassword("U*U", record.c_str())) << record;
    // A null password or a null record also gives false.
    EXPECT_FALSE(VerifyPassword(nullptr, ("b" + hash).c_str()));
    EXPECT_FALSE(VerifyPassword("U*U", nullptr));
}
