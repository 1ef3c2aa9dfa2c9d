/*
 * Keeps the panel's login sessions in a table keyed by the SHA-256 digest of each random token, so
 * the table never holds a token itself. Create issues a session token and a CSRF token. Find and
 * IsLive look a session up from the token the client presents. Idle sessions are dropped when Find
 * meets them and whenever Create runs.
 */
#include "WebAdmin/AdminSessions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace
{
std::string Hex(const unsigned char* pData, size_t uiSize)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string strOut;
    strOut.reserve(uiSize * 2);
    for (size_t i = 0; i < uiSize; i++)
    {
        // Each byte becomes two lower-case digits, so a 32-byte token is 64 characters long, the
        // length Find and IsLive require.
        strOut += DIGITS[pData[i] >> 4];
        strOut += DIGITS[pData[i] & 15];
    }
    return strOut;
}
} // namespace

std::string CAdminSessions::NewToken()
{
    unsigned char bytes[32];
    // If the random source fails the token is empty, which Create treats as failure.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        return {};
    std::string strToken = Hex(bytes, sizeof(bytes));
    // The raw bytes are wiped once the text copy exists.
    OPENSSL_cleanse(bytes, sizeof(bytes));
    return strToken;
}

bool CAdminSessions::SameToken(const std::string& strA, const std::string& strB)
{
    // CRYPTO_memcmp takes the same time wherever the strings differ, and two empty strings never
    // count as equal.
    return strA.size() == strB.size() && !strA.empty() && CRYPTO_memcmp(strA.data(), strB.data(), strA.size()) == 0;
}

std::string CAdminSessions::Digest(const std::string& strToken)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int uiLength = 0;
    if (EVP_Digest(strToken.data(), strToken.size(), digest, &uiLength, EVP_sha256(), nullptr) != 1)
        return {};
    return Hex(digest, uiLength);
}

void CAdminSessions::DropIdle(Clock::time_point now)
{
    for (auto it = m_Sessions.begin(); it != m_Sessions.end();)
    {
        if (now - it->second.m_LastUsed >= IDLE_LIMIT)
            it = m_Sessions.erase(it);
        else
            ++it;
    }
}

CAdminSessions::SSession* CAdminSessions::Create(const std::string& strName, EAdminRole role, std::string& strToken,
                                                 Clock::time_point now)
{
    DropIdle(now);
    // A full table gives up its least recently used session.
    if (m_Sessions.size() >= MAX_SESSIONS)
    {
        // A linear scan finds the least recently used session, and it is evicted even if creating
        // the new session below fails.
        auto oldest = m_Sessions.begin();
        for (auto it = m_Sessions.begin(); it != m_Sessions.end(); ++it)
        {
            if (it->second.m_LastUsed < oldest->second.m_LastUsed)
                oldest = it;
        }
        m_Sessions.erase(oldest);
    }
    strToken = NewToken();
    std::string strCsrf = NewToken();
    std::string strDigest = Digest(strToken);
    // On failure nothing is stored and strToken may be empty.
    if (strToken.empty() || strCsrf.empty() || strDigest.empty())
        return nullptr;
    SSession& session = m_Sessions[strDigest];
    session = SSession{strName, role, std::move(strCsrf), now};
    return &session;
}

bool CAdminSessions::IsLive(const std::string& strToken, Clock::time_point now) const
{
    // A token that is not 64 characters long cannot have been issued here, so it is rejected
    // without hashing.
    if (strToken.size() != 64)
        return false;
    auto it = m_Sessions.find(Digest(strToken));
    // IsLive neither refreshes the session nor removes an expired one.
    return it != m_Sessions.end() && now - it->second.m_LastUsed < IDLE_LIMIT;
}

CAdminSessions::SSession* CAdminSessions::Find(const std::string& strToken, Clock::time_point now)
{
    if (strToken.size() != 64)
        return nullptr;
    auto it = m_Sessions.find(Digest(strToken));
    if (it == m_Sessions.end())
        return nullptr;
    if (now - it->second.m_LastUsed >= IDLE_LIMIT)
    {
        m_Sessions.erase(it);
        return nullptr;
    }
    // Each successful lookup restarts the idle timer.
    it->second.m_LastUsed = now;
    return &it->second;
}

void CAdminSessions::Remove(const std::string& strToken)
{
    // An unknown token removes nothing.
    m_Sessions.erase(Digest(strToken));
}

void CAdminSessions::RemoveAccount(const std::string& strName)
{
    for (auto it = m_Sessions.begin(); it != m_Sessions.end();)
    {
        if (it->second.m_strName == strName)
            it = m_Sessions.erase(it);
        else
            ++it;
    }
}
