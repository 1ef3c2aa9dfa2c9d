/*
 * Counts failed logins per address and, after every MAX_FAILURES failures in a row, locks the
 * address for a time that doubles with each lock.
 */
#include "Admin/LoginThrottle.h"

#include <algorithm>

bool CLoginThrottle::IsLocked(const std::string& strAddress, Clock::time_point now) const
{
    auto it = m_Entries.find(strAddress);
    return it != m_Entries.end() && now < it->second.m_LockedUntil;
}

bool CLoginThrottle::Fail(const std::string& strAddress, Clock::time_point now)
{
    if (m_Entries.size() >= MAX_ADDRESSES && m_Entries.count(strAddress) == 0)
    {
        // Forget addresses that are not locked; a locked one keeps its record.
        std::erase_if(m_Entries, [now](const auto& entry) { return now >= entry.second.m_LockedUntil; });
        // If the table is still full after unlocked records were dropped, the new address's
        // failure is not recorded at all.
        if (m_Entries.size() >= MAX_ADDRESSES)
            return false;
    }
    SEntry& entry = m_Entries[strAddress];
    if (++entry.m_uiFailures < MAX_FAILURES)
        return false;
    entry.m_uiFailures = 0;
    entry.m_LockedUntil = now + entry.m_NextLock;
    // Lock lengths run 30 s, 60 s, 120 s and so on, capped at 15 minutes. The failure count starts
    // over for the next lock.
    entry.m_NextLock = std::min<Clock::duration>(entry.m_NextLock * 2, LONGEST_LOCK);
    return true;
}
