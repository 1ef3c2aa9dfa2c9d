/*
 * Limits query answers per source address with token buckets guarded by one mutex. A new address
 * gets a full bucket of 8. When the table is full, buckets idle long enough to have refilled are
 * dropped, and the newcomer is refused if none could be dropped.
 */
#include "Admin/QueryRateLimiter.h"

#include <algorithm>

bool CQueryRateLimiter::Allow(const std::string& strAddress, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Buckets.find(strAddress);
    if (it == m_Buckets.end())
    {
        if (m_Buckets.size() >= MAX_ADDRESSES)
            ForgetIdle(now);
        if (m_Buckets.size() >= MAX_ADDRESSES)
            return false;
        it = m_Buckets.emplace(strAddress, SBucket{BURST, now}).first;
    }
    SBucket& bucket = it->second;
    double dElapsed = std::chrono::duration<double>(now - bucket.m_LastRefill).count();
    if (dElapsed > 0.0)
    {
        bucket.m_dTokens = std::min(BURST, bucket.m_dTokens + dElapsed * PER_SECOND);
        bucket.m_LastRefill = now;
    }
    if (bucket.m_dTokens < 1.0)
        return false;
    bucket.m_dTokens -= 1.0;
    return true;
}

void CQueryRateLimiter::ForgetIdle(Clock::time_point now)
{
    // A bucket that would be full again holds nothing worth keeping.
    const auto refill = std::chrono::duration<double>(BURST / PER_SECOND);
    // With 8 tokens at 4 per second, that means 2 seconds without a refill.
    std::erase_if(m_Buckets, [&](const auto& entry) { return now - entry.second.m_LastRefill >= refill; });
}
