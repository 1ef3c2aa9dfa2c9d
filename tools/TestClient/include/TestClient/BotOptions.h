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
    static constexpr uint32_t MAX_DURATION_SECONDS = 3600;
    static constexpr uint32_t MIN_CHAT_INTERVAL_MS = 50;

    std::string m_strHost;
    uint16_t m_usPort = 0;
    // The local address the bots send from (empty: any).
    std::string m_strLocalAddress;
    std::string m_strName = "Bot";
    uint32_t m_uiBots = 1;
    std::string m_strPassword;
    uint32_t m_uiDurationSeconds = 10;
    std::optional<std::string> m_strChat;
    uint32_t m_uiChatIntervalMs = 1000;
    std::optional<std::string> m_strCommand;
    uint8_t m_ucGameId = 1;
    uint32_t m_uiProtocolVersion = 29;
    std::array<uint32_t, 4> m_Version = {1, 0, 0, 0};
    uint32_t m_uiConnectTimeoutSeconds = 10;
    bool m_bQuiet = false;
    bool m_bHelp = false;
};
} // namespace Orvane3D
