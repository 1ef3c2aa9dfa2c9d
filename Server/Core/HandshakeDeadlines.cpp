#include "Core/HandshakeDeadlines.h"

std::vector<void*> CHandshakeDeadlines::TakeExpired(uint64_t ullNowMs)
{
    std::vector<void*> expired;
    if (ullNowMs < m_ullNextCheckMs)
        return expired;
    m_ullNextCheckMs = ullNowMs + CHECK_INTERVAL_MS;
    for (auto it = m_Deadlines.begin(); it != m_Deadlines.end();)
    {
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
