#include "ServerLimits.h"

#include "Multiplayer/NetMachine.h"
#include "ServerConfiguration.h"

#include <algorithm>

namespace
{
constexpr double BURST_SECONDS = 2.0;

int32_t ReadRate(const CServerConfiguration& config, const char* szKey, int32_t iDefault)
{
    return std::max(config.GetIntValue(szKey, iDefault), 0);
}

void Configure(Orvane3D::CRateLimiter& limiter, int32_t iPerSecond)
{
    limiter.Configure(iPerSecond, iPerSecond * BURST_SECONDS);
}
} // namespace

void CServerLimits::Read(const CServerConfiguration& config)
{
    m_iChatPerSecond = ReadRate(config, "chatlimit", DEFAULT_CHAT_PER_SECOND);
    m_iCommandsPerSecond = ReadRate(config, "commandlimit", DEFAULT_COMMANDS_PER_SECOND);
    m_iEventsPerSecond = ReadRate(config, "eventlimit", DEFAULT_EVENTS_PER_SECOND);
}

void CServerLimits::Apply(Orvane3D::CNetMachine* pClient) const
{
    Configure(pClient->m_ChatLimit, m_iChatPerSecond);
    Configure(pClient->m_CommandLimit, m_iCommandsPerSecond);
    Configure(pClient->m_EventLimit, m_iEventsPerSecond);
}
