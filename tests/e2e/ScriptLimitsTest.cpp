#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace Orvane3D;

namespace
{
// Commands any client can send: one spins for ever, one piles up memory until the heap cap stops it.
constexpr const char* RUNAWAY_SCRIPT = R"(
    addCommandHandler('spin', function() print('spinning') while true do end end)
    addCommandHandler('bomb', function()
        local t = {}
        for i = 1, 1e9 do t[i] = string.rep('x', 200) .. i end
    end)
    addCommandHandler('heap', function() print('heap kb ' .. math.floor(collectgarbage('count'))) end)
)";

std::unique_ptr<CTestClient> JoinAs(ResourceServer& server, const std::string& strName)
{
    auto pClient = std::make_unique<CTestClient>();
    CHandshake handshake;
    handshake.m_strName = strName;
    return pClient->Join("127.0.0.1", server.Port(), handshake) ? std::move(pClient) : nullptr;
}

// Waits for a line while both clients keep their connections serviced.
bool WaitForLine(CTestClient& first, CTestClient& second, ServerProcess& process, const std::string& strLine)
{
    return first.WaitFor(
        [&]
        {
            second.Update();
            return process.Output().find(strLine) != std::string::npos;
        },
        std::chrono::seconds(30));
}

// Starts the server with freed memory handed back at once, as it is without AddressSanitizer (which keeps freed
// memory in a quarantine first).
bool StartReturningMemory(ResourceServer& server, const std::string& strSettings)
{
    std::string strSanitizer = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (strSanitizer + ":quarantine_size_mb=0:allocator_release_to_os_interval_ms=0").c_str(), 1);
    bool bStarted = server.Start("<resource src=\"runaway\"/>", strSettings);
    setenv("ASAN_OPTIONS", strSanitizer.c_str(), 1);
    return bStarted;
}

// The attacker's "spin" command is aborted with the error line while the player's chat still goes through.
void ExpectSpinAbortedWhilePlayerChats(ResourceServer& server, CTestClient& attacker, CTestClient& player,
                                       const std::string& strErrorLine)
{
    ASSERT_TRUE(attacker.SendCommand("spin", ""));
    ASSERT_TRUE(player.SendChat("before the abort"));
    EXPECT_TRUE(WaitForLine(attacker, player, server.Process(), strErrorLine)) << server.Process().Output();
    EXPECT_TRUE(WaitForLine(attacker, player, server.Process(), "Player: before the abort"));
    ASSERT_TRUE(player.SendChat("after the abort"));
    EXPECT_TRUE(WaitForLine(attacker, player, server.Process(), "Player: after the abort"));
}

TEST(ScriptLimitsTest, ASpinningHandlerIsAbortedAndTheServerGoesOn)
{
    ResourceServer server;
    server.AddLuaResource("runaway", RUNAWAY_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"runaway\"/>", "<scripttimeout>500</scripttimeout>"));
    auto pAttacker = JoinAs(server, "Attacker");
    auto pPlayer = JoinAs(server, "Player");
    ASSERT_TRUE(pAttacker && pPlayer);
    ExpectSpinAbortedWhilePlayerChats(server, *pAttacker, *pPlayer,
                                      "SCRIPT ERROR: runaway: /resources/runaway/main.lua:2: script took too long (");
    // The script keeps its handlers.
    ASSERT_TRUE(pAttacker->SendCommand("heap", ""));
    EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "heap kb "));
}

TEST(ScriptLimitsTest, AMemoryBombIsStoppedAtTheCapAndTheMemoryGivenBack)
{
    ResourceServer server;
    server.AddLuaResource("runaway", RUNAWAY_SCRIPT);
    ASSERT_TRUE(StartReturningMemory(server, "<scriptmemory>64</scriptmemory>"));
    auto pAttacker = JoinAs(server, "Attacker");
    auto pPlayer = JoinAs(server, "Player");
    ASSERT_TRUE(pAttacker && pPlayer);
    // The heap size the script reports after the last line of text.
    auto heapAfter = [&](const std::string& strText) -> std::optional<size_t>
    {
        std::string strOutput = server.Process().Output();
        size_t at = strOutput.rfind(strText);
        at = at != std::string::npos ? strOutput.find("heap kb ", at) : at;
        if (at == std::string::npos)
            return std::nullopt;
        return std::stoul(strOutput.substr(at + 8));
    };
    ASSERT_TRUE(pAttacker->SendCommand("heap", ""));
    ASSERT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "heap kb "));
    size_t uiBefore = server.Process().ResidentKilobytes();
    ASSERT_TRUE(pAttacker->SendCommand("bomb", ""));
    ASSERT_TRUE(pAttacker->SendCommand("heap", ""));
    EXPECT_TRUE(pAttacker->WaitFor(
        [&]
        {
            pPlayer->Update();
            return heapAfter("not enough memory").has_value();
        },
        std::chrono::seconds(30)))
        << server.Process().Output();
    EXPECT_LT(heapAfter("not enough memory").value_or(SIZE_MAX), 16u * 1024u);
    // The error is logged before the call unwinds: the chat line shows the call has ended.
    ASSERT_TRUE(pPlayer->SendChat("still served"));
    EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "Player: still served"));
    size_t uiAfter = server.Process().ResidentKilobytes();
    EXPECT_LT(uiAfter, uiBefore + 32u * 1024u) << uiBefore << " kB before, " << uiAfter << " kB after";
}

TEST(ScriptLimitsTest, SquirrelHandlersHaveTheSameTimeBudgetAndHeapCap)
{
    ResourceServer server;
    server.AddResource("runaway", "squirrel", "main.nut", R"(
        addCommandHandler("spin", function(command, parameters, client = null) { print("spinning"); while (true) {} });
        addCommandHandler("bomb", function(command, parameters, client = null) {
            local t = [];
            t.append(t);
            while (true) t.append(array(100000));
        });
    )");
    ASSERT_TRUE(StartReturningMemory(server, "<scripttimeout>500</scripttimeout><scriptmemory>64</scriptmemory>"));
    auto pAttacker = JoinAs(server, "Attacker");
    auto pPlayer = JoinAs(server, "Player");
    ASSERT_TRUE(pAttacker && pPlayer);
    ExpectSpinAbortedWhilePlayerChats(server, *pAttacker, *pPlayer,
                                      "sqvm: runaway: /resources/runaway/main.nut:2: script took too long (");

    size_t uiBefore = server.Process().ResidentKilobytes();
    ASSERT_TRUE(pAttacker->SendCommand("bomb", ""));
    EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "sqvm: out of memory."))
        << server.Process().Output();
    // The error is logged before the call unwinds: the chat line shows the call has ended.
    ASSERT_TRUE(pPlayer->SendChat("still served"));
    EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "Player: still served"));
    size_t uiAfter = server.Process().ResidentKilobytes();
    EXPECT_LT(uiAfter, uiBefore + 32u * 1024u) << uiBefore << " kB before, " << uiAfter << " kB after";
}

// Near its cap the engine collects on almost every allocation, so the bomb runs without a time budget.
TEST(ScriptLimitsTest, JavaScriptHandlersHaveTheSameTimeBudgetAndHeapCap)
{
    const char* szScript = R"(
        addCommandHandler('spin', () => { console.log('spinning'); while (true) {} });
        addCommandHandler('bomb', () => {
            const hoard = [];
            while (true) hoard.push({size: hoard.length});
        });
        addCommandHandler('alive', () => console.log('still alive'));
    )";
    for (const char* szSettings :
         {"<scripttimeout>500</scripttimeout>", "<scripttimeout>0</scripttimeout><scriptmemory>16</scriptmemory>"})
    {
        SCOPED_TRACE(szSettings);
        ResourceServer server;
        server.AddResource("runaway", "javascript", "main.js", szScript);
        ASSERT_TRUE(StartReturningMemory(server, szSettings));
        auto pAttacker = JoinAs(server, "Attacker");
        auto pPlayer = JoinAs(server, "Player");
        ASSERT_TRUE(pAttacker && pPlayer);
        if (std::string(szSettings).find("scriptmemory") == std::string::npos)
        {
            ExpectSpinAbortedWhilePlayerChats(server, *pAttacker, *pPlayer,
                                              "runaway: /resources/runaway/main.js:2: script took too long (");
            continue;
        }
        ASSERT_TRUE(pAttacker->SendCommand("bomb", ""));
        EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "out of memory")) << server.Process().Output();
        ASSERT_TRUE(pPlayer->SendChat("still served"));
        EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "Player: still served"));
        ASSERT_TRUE(pAttacker->SendCommand("alive", ""));
        EXPECT_TRUE(WaitForLine(*pAttacker, *pPlayer, server.Process(), "still alive"));
    }
}

TEST(ScriptLimitsTest, ASecondInterruptEndsTheProcessWhileAScriptRunsWithoutABudget)
{
    ResourceServer server;
    server.AddLuaResource("runaway", RUNAWAY_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"runaway\"/>", "<scripttimeout>0</scripttimeout>"));
    auto pAttacker = JoinAs(server, "Attacker");
    ASSERT_TRUE(pAttacker);
    ASSERT_TRUE(pAttacker->SendCommand("spin", ""));
    pAttacker->Update();
    ASSERT_TRUE(server.Process().WaitForOutput("spinning"));
    // Interrupts sent back to back may merge into one, so they are repeated until the process ends: the first only
    // asks the main loop to end, which the spinning script never lets it do.
    std::optional<int> status;
    for (int i = 0; i < 50 && !status; i++)
    {
        server.Process().Signal(SIGINT);
        status = server.Process().WaitForExit(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGINT);
}
} // namespace
