/*
 * Sends the server's state to systemd through sd_notify. The constructor reads the watchdog
 * period, Ready marks the server up and starts the ping clock, Pulse resends the status and pings
 * while the server is ready, and Stopping reports the shutdown only when Ready ran first.
 */
#include "Core/ServiceNotifier.h"

#include "Engine/OS.h"

#include <algorithm>
#include <string>
#include <systemd/sd-daemon.h>

using namespace Orvane3D;

CServiceNotifier::CServiceNotifier()
{
    uint64_t ullWatchdogUs = 0;
    if (sd_watchdog_enabled(0, &ullWatchdogUs) > 0)
        m_ullPingIntervalMs = std::max<uint64_t>(ullWatchdogUs / 2000, 1);
}

void CServiceNotifier::Ready(uint64_t ullPlayers, int32_t iMaxPlayers)
{
    m_bReady = true;
    sd_notify(0, "READY=1");
    SendStatus(ullPlayers, iMaxPlayers);
    m_ullLastPingMs = OS::GetTicks();
    if (m_ullPingIntervalMs != 0)
        sd_notify(0, "WATCHDOG=1");
}

void CServiceNotifier::Pulse(uint64_t ullPlayers, int32_t iMaxPlayers)
{
    if (!m_bReady)
        return;
    // The optional starts empty, so the first count always differs from it.
    if (m_SentPlayers != ullPlayers)
        SendStatus(ullPlayers, iMaxPlayers);
    uint64_t ullNow = OS::GetTicks();
    // Both values are unsigned tick counts, and the interval is measured from the last ping, or
    // from Ready.
    if (m_ullPingIntervalMs == 0 || ullNow - m_ullLastPingMs < m_ullPingIntervalMs)
        return;
    m_ullLastPingMs = ullNow;
    sd_notify(0, "WATCHDOG=1");
}

void CServiceNotifier::Stopping()
{
    if (m_bReady)
        sd_notify(0, "STOPPING=1\nSTATUS=Shutting down");
}

void CServiceNotifier::SendStatus(uint64_t ullPlayers, int32_t iMaxPlayers)
{
    m_SentPlayers = ullPlayers;
    std::string strStatus = "STATUS=" + std::to_string(ullPlayers) + "/" + std::to_string(iMaxPlayers) + " players";
    sd_notify(0, strStatus.c_str());
}
