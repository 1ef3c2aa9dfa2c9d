#pragma once

#include "WebAdmin/AdminAccounts.h"

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

// Who is logged in to the panel. A login gets a random 256-bit token for its cookie and another for the header that
// every state-changing request must carry. Sessions live in memory only and are found by a digest of their token, so
// the tokens themselves are never kept; one unused for the idle time is gone.
class CAdminSessions
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours IDLE_LIMIT{12};
    static constexpr size_t MAX_SESSIONS = 256;

    struct SSession
    {
        std::string m_strName;
        EAdminRole m_Role = EAdminRole::MODERATOR;
        std::string m_strCsrfToken;
        Clock::time_point m_LastUsed;
    };

    // A new session; the token for the cookie comes back in strToken. Null when no random bytes could be had.
    SSession* Create(const std::string& strName, EAdminRole role, std::string& strToken,
                     Clock::time_point now = Clock::now());
    // The session of the token, its idle time restarted; null for an unknown or idle one.
    SSession* Find(const std::string& strToken, Clock::time_point now = Clock::now());
    // Whether the token's session is live, without counting this as a use (a socket held open is no activity).
    bool IsLive(const std::string& strToken, Clock::time_point now = Clock::now()) const;
    void Remove(const std::string& strToken);
    // Every session of the account (removed, or its role changed).
    void RemoveAccount(const std::string& strName);
    size_t GetCount() const { return m_Sessions.size(); }

    // 32 random bytes as 64 hexadecimal digits; empty when the random source fails.
    static std::string NewToken();
    // Equal texts, in a time that does not depend on where they differ.
    static bool SameToken(const std::string& strA, const std::string& strB);

private:
    static std::string Digest(const std::string& strToken);
    void DropIdle(Clock::time_point now);

    std::unordered_map<std::string, SSession> m_Sessions;
};
