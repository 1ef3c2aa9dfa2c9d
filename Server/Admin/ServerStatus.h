#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A server rule as server browsers see it.
struct SServerRule
{
    std::string m_strName;
    std::string m_strValue;

    bool operator==(const SServerRule&) const = default;
};

// What the server shows of itself to server browsers and the server list. The server refreshes it in the frame
// before these roles read it, so they never reach into the server.
struct SServerStatus
{
    struct SPlayer
    {
        int m_iSlot = 0;
        std::string m_strName;
        std::string m_strGameName;
        bool m_bConsole = false;
    };

    std::string m_strServerName;
    std::string m_strGameMode;
    // The game's name ("gta:iii", ...) and its protocol id.
    std::string m_strGameName;
    int32_t m_iGameId = 0;
    uint32_t m_uiProtocolVersion = 0;
    uint16_t m_usPort = 0;
    int32_t m_iMaxPlayers = 0;
    uint64_t m_ullPlayerCount = 0;
    bool m_bPassword = false;
    bool m_bConsole = false;
    std::array<int32_t, 4> m_MinClientVersion{};
    // In the order the rules were first set.
    std::vector<SServerRule> m_Rules;
    // Every machine in slot order, the console's included.
    std::vector<SPlayer> m_Players;
    // The server list's address as configured: a bare host (and port) or a ws:// or wss:// address.
    std::string m_strServerListingURL;
};
