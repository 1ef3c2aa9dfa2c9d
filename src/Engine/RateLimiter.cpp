/*
 * Token-bucket limiter: tokens refill at m_dPerSecond up to m_dBurst, and each allowed call spends
 * one token.
 */
#include "Engine/RateLimiter.h"

#include <algorithm>

namespace Orvane3D
{

void CRateLimiter::Configure(double dPerSecond, double dBurst)
{
    m_dPerSecond = std::max(dPerSecond, 0.0);
    m_dBurst = std::max(dBurst, 1.0);
    m_dTokens = m_dBurst;
    m_bStarted = false;
}

bool CRateLimiter::TryTake(uint64_t ullNowMs)
{
    if (m_dPerSecond <= 0.0)
        return true;
    if (m_bStarted && ullNowMs > m_ullLastMs)
        m_dTokens = std::min(m_dBurst, m_dTokens + static_cast<double>(ullNowMs - m_ullLastMs) * m_dPerSecond / 1000.0);
    if (!m_bStarted || ullNowMs > m_ullLastMs)
        m_ullLastMs = ullNowMs;
    m_bStarted = true;
    if (m_dTokens < 1.0)
        return false;
    m_dTokens -= 1.0;
    return true;
}

} // namespace Orvane3D
