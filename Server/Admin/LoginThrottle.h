#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

// Failed logins per address: after a few in a row the address must wait before its next attempt is even checked,
// and each further lock-out lasts twice as long, up to a cap. A success clears the address.
class CLoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr unsigned MAX_FAILURES = 5;
    static constexpr std::chrono::seconds FIRST_LOCK{30};
    static constexpr std::chrono::seconds LONGEST_LOCK{15 * 60};
    static constexpr size_t MAX_ADDRESSES = 4096;

    bool IsLocked(const std::string& strAddress, Clock::time_point now = Clock::now()) const;
    // Counts a failure; true when it has locked the address.
    bool Fail(const std::string& strAddress, Clock::time_point now = Clock::now());
    void Succeed(const std::string& strAddress) { m_Entries.erase(strAddress); }

private:
    struct SEntry
    {
        unsigned m_uiFailures = 0;
        Clock::duration m_NextLock = FIRST_LOCK;
        Clock::time_point m_LockedUntil{};
    };

    std::unordered_map<std::string, SEntry> m_Entries;
};
