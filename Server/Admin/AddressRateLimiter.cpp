/*
 * Limits events per source address with token buckets, and optionally also against one bucket
 * shared by all addresses. Allow takes the mutex and asks BucketOf for the address's bucket.
 * BucketOf moves a known address to the front of the recency list, or adds a new one, evicting the
 * least recently heard address when the table is full. Take then refills the bucket and spends one
 * token from it. The shared bucket is charged only after the address's own bucket has given a
 * token.
 */
#include "Admin/AddressRateLimiter.h"

#include <algorithm>

bool CAddressRateLimiter::Take(SBucket& bucket, double dBurst, double dPerSecond, Clock::time_point now)
{
    double dElapsed = std::chrono::duration<double>(now - bucket.m_LastRefill).count();
    if (dElapsed > 0.0)
    {
        // Refill is linear and capped at the burst. For example, with burst 3 and 2 per second, a
        // bucket holding 0.5 that is checked 0.25 s later gets 1.0, and the take leaves it at 0.
        bucket.m_dTokens = std::min(dBurst, bucket.m_dTokens + dElapsed * dPerSecond);
        bucket.m_LastRefill = now;
    }
    if (bucket.m_dTokens < 1.0)
        return false;
    bucket.m_dTokens -= 1.0;
    return true;
}

CAddressRateLimiter::SBucket& CAddressRateLimiter::BucketOf(const std::string& strAddress, Clock::time_point now)
{
    auto it = m_Entries.find(strAddress);
    if (it != m_Entries.end())
    {
        m_Recency.splice(m_Recency.begin(), m_Recency, it->second.m_Position);
        return it->second.m_Bucket;
    }
    if (m_Entries.size() >= MAX_ADDRESSES)
    {
        m_Entries.erase(m_Recency.back());
        m_Recency.pop_back();
    }
    m_Recency.push_front(strAddress);
    // A new address starts with a full burst of tokens, and its map entry keeps the iterator to
    // its place in the recency list so that a later splice or eviction is constant time.
    return m_Entries.emplace(strAddress, SEntry{{m_Rates.m_dBurst, now}, m_Recency.begin()}).first->second.m_Bucket;
}

bool CAddressRateLimiter::Allow(const std::string& strAddress, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!Take(BucketOf(strAddress, now), m_Rates.m_dBurst, m_Rates.m_dPerSecond, now))
        return false;
    // An address over its own share costs the total nothing.
    if (m_Rates.m_dTotalBurst <= 0.0)
        return true;
    // The shared bucket is built full but with no refill time; its first use stamps the current
    // time so that refills are counted from then.
    if (m_Total.m_LastRefill == Clock::time_point{})
        m_Total.m_LastRefill = now;
    return Take(m_Total, m_Rates.m_dTotalBurst, m_Rates.m_dTotalPerSecond, now);
}

size_t CAddressRateLimiter::GetAddressCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.size();
}
