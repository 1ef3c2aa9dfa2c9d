#pragma once

#include <cstdint>

class CServerConfiguration;

namespace Orvane3D
{
class CNetMachine;
}

// What one client may make the server do, read from server.xml: how many chat lines, commands and network events it
// may send per second (with a burst of twice that).
class CServerLimits
{
public:
    static constexpr int32_t DEFAULT_CHAT_PER_SECOND = 10;
    static constexpr int32_t DEFAULT_COMMANDS_PER_SECOND = 10;
    static constexpr int32_t DEFAULT_EVENTS_PER_SECOND = 100;

    // Missing keys take the defaults; 0 turns a limit off and negative values count as 0.
    void Read(const CServerConfiguration& config);
    // Gives a newly admitted client full buckets at the configured rates.
    void Apply(Orvane3D::CNetMachine* pClient) const;

    int32_t m_iChatPerSecond = DEFAULT_CHAT_PER_SECOND;
    int32_t m_iCommandsPerSecond = DEFAULT_COMMANDS_PER_SECOND;
    int32_t m_iEventsPerSecond = DEFAULT_EVENTS_PER_SECOND;
};
