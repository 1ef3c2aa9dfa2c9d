#pragma once

#include "Engine/ScriptGuard.h"

#include <cstdint>

namespace Orvane3D
{
class CNetMachine;
} // namespace Orvane3D

// Limits read from server.xml (CServerConfiguration::ReadLimits). What one client may make the server do: how many chat
// lines, commands and network events it may send per second (with a burst of twice that). What a script may take: the
// time of one call from the server and the size of its VM's heap.
class CServerLimits
{
public:
    static constexpr int32_t DEFAULT_CHAT_PER_SECOND = 10;
    static constexpr int32_t DEFAULT_COMMANDS_PER_SECOND = 10;
    static constexpr int32_t DEFAULT_EVENTS_PER_SECOND = 100;
    static constexpr int32_t DEFAULT_PEERS_PER_ADDRESS = 4;
    static constexpr int32_t DEFAULT_PASSWORD_CHECKS_PER_ADDRESS = 2;
    static constexpr int32_t DEFAULT_MAX_HANDSHAKING_PEERS = 256;
    static constexpr int32_t DEFAULT_MAX_LOCAL_ENTITIES = 256;
    static constexpr int32_t DEFAULT_CLIENT_SEND_BUDGET_KB = 4096;

    // Gives a newly admitted client full buckets at the configured rates.
    void Apply(Orvane3D::CNetMachine* pClient) const;
    void Apply(Orvane3D::CScriptGuard& guard) const;

    int32_t m_iChatPerSecond = DEFAULT_CHAT_PER_SECOND;
    int32_t m_iCommandsPerSecond = DEFAULT_COMMANDS_PER_SECOND;
    int32_t m_iEventsPerSecond = DEFAULT_EVENTS_PER_SECOND;
    // Peers one address may hold (loopback addresses are exempt); 0: no limit.
    int32_t m_iMaxPeersPerAddress = DEFAULT_PEERS_PER_ADDRESS;
    // Handshakes from one address that may wait for their password check at a time; 0: no limit.
    int32_t m_iPasswordChecksPerAddress = DEFAULT_PASSWORD_CHECKS_PER_ADDRESS;
    // Peers that may be connected without having finished the handshake; past it the oldest is dropped. 0: no limit.
    int32_t m_iMaxHandshakingPeers = DEFAULT_MAX_HANDSHAKING_PEERS;
    // Entities one client may have adopted at a time when "synclocalentities" is on; 0: no limit.
    int32_t m_iMaxLocalEntities = DEFAULT_MAX_LOCAL_ENTITIES;
    // Kilobytes the server may hold queued towards one client before it disconnects that client; 0: no limit.
    int32_t m_iClientSendBudgetKB = DEFAULT_CLIENT_SEND_BUDGET_KB;
    // 0 turns either off.
    int32_t m_iScriptTimeoutMs = Orvane3D::CScriptGuard::DEFAULT_TIMEOUT_MS;
    int32_t m_iScriptMemoryMB = Orvane3D::CScriptGuard::DEFAULT_MEMORY_MB;
};
