#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvane3D
{
// What the bot runner was asked to do.
struct SBotOptions
{
    static constexpr uint32_t MAX_BOTS = 254;
    static constexpr uint32_t MAX_DURATION_SECONDS = 86400;
    static constexpr uint32_t MIN_CHAT_INTERVAL_MS = 50;
    static constexpr uint32_t MAX_THREADS = 64;
    // Used when the server's answer names no sync interval.
    static constexpr uint32_t DEFAULT_SYNC_INTERVAL_MS = 30;

    enum class EMove
    {
        STILL,
        DISC,
        SPREAD,
    };

    std::string m_strHost;
    uint16_t m_usPort = 0;
    // The local address the bots send from (empty: any).
    std::string m_strLocalAddress;
    std::string m_strName = "Bot";
    uint32_t m_uiBots = 1;
    std::string m_strPassword;
    // How long the bots stay once all of them have joined (and spawned, or given up waiting for it).
    uint32_t m_uiDurationSeconds = 10;
    // Every bot sends this line with a sequence mark at this interval and times its return.
    std::string m_strChat = "ping";
    uint32_t m_uiChatIntervalMs = 1000;
    // When set, the line goes as this command instead of as chat; the game mode must answer the sender with a chat
    // line holding the command's arguments.
    std::optional<std::string> m_strEchoCommand;
    std::optional<std::string> m_strCommand;
    uint8_t m_ucGameId = 1;
    uint32_t m_uiProtocolVersion = 29;
    std::array<uint32_t, 4> m_Version = {1, 0, 0, 0};
    uint32_t m_uiConnectTimeoutSeconds = 10;
    // How long after its join a bot waits for the game mode to give it a player before the run goes on without.
    uint32_t m_uiSpawnTimeoutSeconds = 5;
    // Time between the connection starts of two bots.
    uint32_t m_uiJoinIntervalMs = 20;
    // 0: one per processor core.
    uint32_t m_uiThreads = 0;
    EMove m_eMove = EMove::STILL;
    float m_fRadius = 20.0f;
    float m_fArea = 1500.0f;
    // Metres a second.
    float m_fSpeed = 5.0f;
    bool m_bSync = true;
    // Nothing: the interval the server announces.
    std::optional<uint32_t> m_uiSyncIntervalMs;
    // The server's metrics address, read when the measured window starts and ends.
    std::optional<std::string> m_strMetricsUrl;
    std::optional<std::string> m_strJsonPath;
    bool m_bQuiet = false;
    bool m_bHelp = false;
};
} // namespace Orvane3D
