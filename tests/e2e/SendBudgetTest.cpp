#include "ScriptedServer.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{
constexpr size_t BUDGET_KB = 2048;
// What the server may grow by beside the budgets: allocator caches and, in sanitizer builds, the freed memory that
// the sanitizer holds back (capped below).
constexpr size_t SLACK_KB = 24 * 1024;
constexpr auto FLOOD_TIME = std::chrono::seconds(8);

bool HasChat(const CTestClient& client, const std::string& strText)
{
    std::vector<SChatMessage> chat = client.GetChat();
    return std::any_of(chat.begin(), chat.end(),
                       [&](const SChatMessage& message)
                       { return message.m_strText.find(strText) != std::string::npos; });
}

// A server whose script, once told to, broadcasts a 32 KB chat line every 10 ms: about 3 MB/s for each client.
class SendBudgetTest : public ::testing::Test
{
protected:
    static std::string Settings()
    {
        // Sanitizer builds keep freed blocks in a quarantine, which would hide what the server really holds.
        if (const char* szOptions = std::getenv("ASAN_OPTIONS"))
            setenv("ASAN_OPTIONS", (std::string(szOptions) + ":quarantine_size_mb=16").c_str(), 1);
        return "<clientsendbudget>" + std::to_string(BUDGET_KB) + "</clientsendbudget>";
    }

    ScriptedServer m_Server{R"(
        local line = string.rep('flood ', 5460)
        function startFlood() setInterval(function() message(line) end, 10) return 'flooding' end
    )",
                            Settings()};
};

TEST_F(SendBudgetTest, AClientThatStopsReadingIsDisconnectedWhileOthersKeepTheirChat)
{
    ASSERT_TRUE(m_Server.Started());
    std::unique_ptr<CTestClient> pReader = m_Server.Join("Reader");
    std::unique_ptr<CTestClient> pSlow = m_Server.Join("Slow");
    std::unique_ptr<CTestClient> pStalled = m_Server.Join("Stalled");
    ASSERT_TRUE(pReader && pSlow && pStalled);
    size_t uiBefore = m_Server.Process().ResidentKilobytes();
    ASSERT_TRUE(m_Server.Run("return startFlood()", "flooding"));

    // The stalled client never services its host again; the slow one does so five times a second. The reader
    // sends a chat line every 150 ms (within the chat limit) and waits for it to come back.
    size_t uiMost = 0;
    auto nextSlowRead = std::chrono::steady_clock::now();
    auto service = [&]
    {
        if (std::chrono::steady_clock::now() >= nextSlowRead)
        {
            pSlow->Update();
            pSlow->ClearPackets();
            nextSlowRead += std::chrono::milliseconds(200);
        }
        uiMost = std::max(uiMost, m_Server.Process().ResidentKilobytes());
    };
    auto deadline = std::chrono::steady_clock::now() + FLOOD_TIME;
    for (int iRoundTrip = 0; std::chrono::steady_clock::now() < deadline; iRoundTrip++)
    {
        auto nextChat = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        std::string strLine = "round trip " + std::to_string(iRoundTrip);
        ASSERT_TRUE(pReader->SendChat(strLine));
        ASSERT_TRUE(pReader->WaitFor(
            [&]
            {
                service();
                return HasChat(*pReader, strLine);
            },
            std::chrono::seconds(20)))
            << "the reading client lost its chat at round trip " << iRoundTrip;
        pReader->ClearPackets();
        pReader->WaitFor(
            [&]
            {
                service();
                return std::chrono::steady_clock::now() >= nextChat;
            });
    }
    EXPECT_TRUE(m_Server.Process().WaitForOutput("(Stalled, 127.0.0.1): "));
    EXPECT_TRUE(m_Server.Process().WaitForOutput(" KB queued for it, over its send budget of 2048 KB"));
    EXPECT_FALSE(pReader->IsDisconnected());
    // Three clients at most at their budget each, however long the flood goes on.
    std::printf("resident: %zu kB before the flood, at most %zu kB during it\n", uiBefore, uiMost);
    EXPECT_LT(uiMost, uiBefore + 3 * BUDGET_KB + SLACK_KB) << uiBefore << " kB before, at most " << uiMost;
}
} // namespace
