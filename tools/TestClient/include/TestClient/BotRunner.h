#pragma once

#include "TestClient/BotOptions.h"
#include "TestClient/TestClient.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Orvane3D
{
// Starts a number of test clients against one server, keeps them talking for a bounded time, then makes them quit.
class CBotRunner
{
public:
    // Nothing when the arguments are unusable; strError then says why.
    static std::optional<SBotOptions> ParseArguments(const std::vector<std::string>& arguments, std::string& strError);
    static const char* GetUsage();

    explicit CBotRunner(SBotOptions options);
    ~CBotRunner();

    // 0 when every bot joined, 1 otherwise.
    int Run(std::ostream& out);

    // The nickname of bot number i (from 0).
    std::string GetBotName(uint32_t i) const;

private:
    void JoinAll(std::ostream& out);
    // Chats and reads until the duration is over or the server has dropped every bot; says which bots it dropped.
    void Talk(std::ostream& out);
    void QuitAll();
    void Report(std::ostream& out) const;
    // Spawned bots and how many players and vehicles each had when it stopped.
    void ReportElements(std::ostream& out) const;

    SBotOptions m_Options;
    std::vector<std::unique_ptr<CTestClient>> m_Bots;
    size_t m_uiChatSent = 0;
    // Summed over the joined bots just before they quit (a closed connection no longer measures it).
    uint64_t m_uiTotalPing = 0;
    // Chat round trips of the first bot, and the packets it received (it drops them once read).
    std::vector<double> m_RoundTripsMs;
    size_t m_uiFirstBotPackets = 0;
    // The element and local-player packets among those, for the report of what the first bot had.
    std::vector<CTestClient::SReceivedPacket> m_FirstBotElementPackets;
};
} // namespace Orvane3D
