/*
 * Removes joining peers from a deadline table: either every peer whose deadline has passed, or the
 * one peer with the earliest deadline.
 */
#include "Core/HandshakeDeadlines.h"

#include <algorithm>

std::vector<void*> CHandshakeDeadlines::TakeExpired(uint64_t ullNowMs)
{
    std::vector<void*> expired;
    if (ullNowMs < m_ullNextCheckMs)
        return expired;
    m_ullNextCheckMs = ullNowMs + CHECK_INTERVAL_MS;
    for (auto it = m_Deadlines.begin(); it != m_Deadlines.end();)
    {
        // A deadline equal to now counts as expired. Example: a peer added at 5000 ms with the
        // 10000 ms timeout is taken by the first check at or after 15000 ms.
        if (it->second > ullNowMs)
        {
            ++it;
            continue;
        }
        expired.push_back(it->first);
        it = m_Deadlines.erase(it);
    }
    return expired;
}

void* CHandshakeDeadlines::TakeOldest()
{
    auto oldest = std::min_element(m_Deadlines.begin(), m_Deadlines.end(),
                                   [](const auto& left, const auto& right) { return left.second < right.second; });
    if (oldest == m_Deadlines.end())
        return nullptr;
    void* pPeer = oldest->first;
    m_Deadlines.erase(oldest);
    return pPeer;
}
