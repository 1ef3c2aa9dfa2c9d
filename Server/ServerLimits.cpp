/*
 * Turns the limits named in the configuration into settings. Read clamps each key to zero or more
 * and stores it. The two Apply overloads then hand the stored values to a client's three rate
 * limiters and to a script guard.
 */
#include "ServerLimits.h"

#include "Multiplayer/NetMachine.h"
#include "ServerConfiguration.h"

#include <algorithm>

namespace
{
constexpr double BURST_SECONDS = 2.0;

int32_t ReadLimit(const CServerConfiguration& config, const char* szKey, int32_t iDefault)
{
    // A negative configured value becomes 0, so "-5" reads as 0, while a missing key keeps the
    // default.
    return std::max(config.GetIntValue(szKey, iDefault), 0);
}

void Configure(Orvane3D::CRateLimiter& limiter, int32_t iPerSecond)
{
    // The burst is BURST_SECONDS worth of the rate, so 10 per second gives a burst of 20.
    limiter.Configure(iPerSecond, iPerSecond * BURST_SECONDS);
}
} // namespace

void CServerLimits::Read(const CServerConfiguration& config)
{
    m_iChatPerSecond = ReadLimit(config, "chatlimit", DEFAULT_CHAT_PER_SECOND);
    m_iCommandsPerSecond = ReadLimit(config, "commandlimit", DEFAULT_COMMANDS_PER_SECOND);
    m_iEventsPerSecond = ReadLimit(config, "eventlimit", DEFAULT_EVENTS_PER_SECOND);
    m_iMaxPeersPerAddress = ReadLimit(config, "maxpeersperaddress", DEFAULT_PEERS_PER_ADDRESS);
    m_iPasswordChecksPerAddress = ReadLimit(config, "passwordchecksperaddress", DEFAULT_PASSWORD_CHECKS_PER_ADDRESS);
    m_iMaxLocalEntities = ReadLimit(config, "maxlocalentities", DEFAULT_MAX_LOCAL_ENTITIES);
    m_iScriptTimeoutMs = ReadLimit(config, "scripttimeout", Orvane3D::CScriptGuard::DEFAULT_TIMEOUT_MS);
    m_iScriptMemoryMB = ReadLimit(config, "scriptmemory", Orvane3D::CScriptGuard::DEFAULT_MEMORY_MB);
}

void CServerLimits::Apply(Orvane3D::CNetMachine* pClient) const
{
    Configure(pClient->m_ChatLimit, m_iChatPerSecond);
    Configure(pClient->m_CommandLimit, m_iCommandsPerSecond);
    Configure(pClient->m_EventLimit, m_iEventsPerSecond);
}

void CServerLimits::Apply(Orvane3D::CScriptGuard& guard) const
{
    guard.SetTimeout(static_cast<uint32_t>(m_iScriptTimeoutMs));
    // The limit is read in megabytes and passed in bytes: a setting of 16 becomes 16 << 20, which
    // is 16777216.
    guard.SetMemoryLimit(static_cast<size_t>(m_iScriptMemoryMB) << 20);
}
