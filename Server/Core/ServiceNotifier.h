#pragma once

#include <cstdint>
#include <optional>

// Tells the service manager that started the server (through the socket it names in NOTIFY_SOCKET) how the server is
// doing: ready once the resources are started, the player count as the status, watchdog pings while frames run, and
// stopping on the way out. Without NOTIFY_SOCKET every call does nothing.
class CServiceNotifier
{
public:
    CServiceNotifier();

    void Ready(uint64_t ullPlayers, int32_t iMaxPlayers);
    // Once a frame: a watchdog ping when half the manager's watchdog period has passed since the last one, and the
    // status when the player count changed.
    void Pulse(uint64_t ullPlayers, int32_t iMaxPlayers);
    void Stopping();

private:
    void SendStatus(uint64_t ullPlayers, int32_t iMaxPlayers);

    // Half the watchdog period; 0 when the manager keeps no watchdog.
    uint64_t m_ullPingIntervalMs = 0;
    uint64_t m_ullLastPingMs = 0;
    std::optional<uint64_t> m_SentPlayers;
    bool m_bReady = false;
};
