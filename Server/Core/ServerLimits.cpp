/*
 * Copies the configured limits into a newly admitted client's rate limiters and into a script
 * guard.
 */
#include "Core/ServerLimits.h"

#include "Multiplayer/NetMachine.h"

#include <algorithm>

namespace
{
constexpr double BURST_SECONDS = 2.0;

void Configure(Orvane3D::CRateLimiter& limiter, int32_t iPerSecond)
{
    // The burst holds two seconds' worth, so 10 per second allows bursts of 20.
    limiter.Configure(iPerSecond, iPerSecond * BURST_SECONDS);
}
} // namespace

void CServerLimits::Apply(Orvane3D::CNetMachine* pClient) const
{
    Configure(pClient->m_ChatLimit, m_iChatPerSecond);
    Configure(pClient->m_CommandLimit, m_iCommandsPerSecond);
    Configure(pClient->m_EventLimit, m_iEventsPerSecond);
}

void CServerLimits::Apply(Orvane3D::CScriptGuard& guard) const
{
    guard.SetTimeout(static_cast<uint32_t>(m_iScriptTimeoutMs));
    // Megabytes become bytes by a shift of 20; for example, 64 becomes 67108864.
    guard.SetMemoryLimit(static_cast<size_t>(m_iScriptMemoryMB) << 20);
}
