// Scripts that try to hold the server's main loop past their time budget by ways the plain instruction count does
// not see: long library calls, promise jobs, timers that fire again, stack overflows and the memory they leave.
// A joined player must keep being served throughout.
#include "ResourceServer.h"
#include "support/JoinBot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
// Each language's script offers the same commands; a case a language has no script for does not apply to it.
//   pattern <text>  matches the player's text as a pattern against forty 'a'
//   parse, move     (Lua) loads a long source text; moves a table's elements a quadrillion times
//   interval        starts a timer whose function never ends
//   spin            never ends
//   awaitloop       (JavaScript) awaits in a loop for ever; thenchain chains promise reactions for ever
//   recurse         calls itself until the stack overflows
//   bomb            piles up memory until the heap cap stops it
//   ping            answers "pong"
struct SCommand
{
    const char* m_szName;
    const char* m_szArguments;
};

struct SLanguage
{
    const char* m_szName;
    const char* m_szLanguage;
    const char* m_szFile;
    const char* m_szScript;
    // Commands whose work is one long call into the language's library.
    std::vector<SCommand> m_LibraryCalls;
    // What the language reports when "recurse" and "bomb" fail, and a heap cap (MB) under which both happen: a
    // Lua stack overflow needs some 40 MB, and JavaScript collects for ever near a larger cap.
    const char* m_szOverflowError;
    const char* m_szMemoryError;
    const char* m_szMemoryCap;
    // What "recurse" reports under that cap: Squirrel counts its call frames in the heap, so there the cap comes
    // before the depth limit.
    const char* m_szCappedOverflowError;
};

constexpr const char* LUA_SCRIPT = R"(
    addCommandHandler('pattern', function(command, text) print('matched', ('a'):rep(40):find(text)) end)
    addCommandHandler('interval', function() setInterval(function() while true do end end, 10) end)
    addCommandHandler('spin', function() while true do end end)
    local function recurse(n) return recurse(n + 1) + 1 end
    addCommandHandler('recurse', function() recurse(1) end)
    addCommandHandler('bomb', function()
        local t = {}
        for i = 1, 1e9 do t[i] = string.rep('x', 200) .. i end
    end)
    addCommandHandler('parse', function() load(('x = 1 '):rep(1e7)) end)
    addCommandHandler('move', function() table.move({}, 1, 1e15, 2) end)
    addCommandHandler('ping', function() print('pong') end)
)";

constexpr const char* SQUIRREL_SCRIPT = R"(
    addCommandHandler("interval", function(command, text, client = null) {
        setInterval(function() { while (true) {} }, 10);
    });
    addCommandHandler("spin", function(command, text, client = null) { while (true) {} });
    function recurse(n) { return recurse(n + 1) + 1; }
    addCommandHandler("recurse", function(command, text, client = null) { recurse(1); });
    addCommandHandler("bomb", function(command, text, client = null) {
        local t = [];
        while (true) t.append(array(100000));
    });
    addCommandHandler("ping", function(command, text, client = null) { print("pong"); });
)";

constexpr const char* JS_SCRIPT = R"(
    addCommandHandler('pattern', (command, text) => console.log('matched ' + new RegExp(text).test('a'.repeat(40))));
    addCommandHandler('interval', () => setInterval(() => { while (true) {} }, 10));
    addCommandHandler('spin', () => { while (true) {} });
    addCommandHandler('awaitloop', () => { (async () => { for (;;) await null; })(); });
    addCommandHandler('thenchain', () => { const step = () => Promise.resolve().then(step); step(); });
    const recurse = (n) => recurse(n + 1) + 1;
    addCommandHandler('recurse', () => recurse(1));
    addCommandHandler('bomb', () => { const hoard = []; while (true) hoard.push({size: hoard.length}); });
    addCommandHandler('ping', () => console.log('pong'));
)";

// Thirty 'a*' and a 'c' against forty 'a', and its like for regular expressions: too many ways to try them all.
constexpr const char* LUA_HOSTILE_PATTERN = "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c";

const SLanguage LANGUAGES[] = {
    {"Lua",
     "lua",
     "main.lua",
     LUA_SCRIPT,
     {{"pattern", LUA_HOSTILE_PATTERN}, {"parse", ""}, {"move", ""}},
     "stack overflow",
     "not enough memory",
     "64",
     "stack overflow"},
    {"Squirrel", "squirrel", "main.nut", SQUIRREL_SCRIPT, {}, "stack overflow", "out of memory", "64", "out of memory"},
    {"JavaScript",
     "javascript",
     "main.js",
     JS_SCRIPT,
     {{"pattern", "^(a|a)*c$"}},
     "too much recursion",
     "out of memory",
     "16",
     "too much recursion"},
};

// Far more than a budget of half a second and a frame, far less than the minutes a runaway script would take.
constexpr std::chrono::seconds SERVED_WITHIN{20};

size_t CountOf(const std::string& strText, const std::string& strWanted)
{
    size_t uiCount = 0;
    for (size_t at = strText.find(strWanted); at != std::string::npos; at = strText.find(strWanted, at + 1))
        ++uiCount;
    return uiCount;
}

class RunawayScriptsTest : public ::testing::TestWithParam<SLanguage>
{
protected:
    // Starts the server with the language's script as resource "runaway", by default with a half-second budget,
    // and joins the attacker and the player.
    void StartServer(const std::string& strSettings = "<scripttimeout>500</scripttimeout>")
    {
        const SLanguage& language = GetParam();
        m_Server.AddResource("runaway", language.m_szLanguage, language.m_szFile, language.m_szScript);
        ASSERT_TRUE(m_Server.Start("<resource src=\"runaway\"/>", strSettings));
        m_pAttacker = JoinBot(m_Server.Port(), "Attacker");
        m_pPlayer = JoinBot(m_Server.Port(), "Player");
        ASSERT_TRUE(m_pAttacker && m_pPlayer);
    }

    // Waits for the condition while both clients keep their connections serviced.
    bool WaitFor(const std::function<bool()>& condition)
    {
        return m_pPlayer->WaitFor(
            [&]
            {
                m_pAttacker->Update();
                return condition();
            },
            SERVED_WITHIN);
    }

    bool WaitForLine(const std::string& strLine)
    {
        return WaitFor([&] { return m_Server.Process().Output().find(strLine) != std::string::npos; });
    }

    // The player's chat reaches the server and shows in its log.
    bool PlayerIsServed(const std::string& strText)
    {
        return m_pPlayer->SendChat(strText) && WaitForLine("Player: " + strText);
    }

    size_t Aborts() { return CountOf(m_Server.Process().Output(), "script took too long"); }

    ResourceServer m_Server;
    std::unique_ptr<CTestClient> m_pAttacker;
    std::unique_ptr<CTestClient> m_pPlayer;
};

TEST_P(RunawayScriptsTest, LongLibraryCallsAreAbortedWithinTheBudget)
{
    if (GetParam().m_LibraryCalls.empty())
        GTEST_SKIP() << "no unbounded library call known in this language";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // An ordinary pattern from a player matches as it always did (three aborts later the resource is stopped).
    ASSERT_TRUE(m_pAttacker->SendCommand("pattern", "a+"));
    EXPECT_TRUE(WaitFor(
        [&]
        {
            std::string strOutput = m_Server.Process().Output();
            return strOutput.find("matched\t1\t40") != std::string::npos ||
                   strOutput.find("matched true") != std::string::npos;
        }))
        << m_Server.Process().Output();
    size_t uiExpected = 0;
    for (const SCommand& command : GetParam().m_LibraryCalls)
    {
        SCOPED_TRACE(command.m_szName);
        ASSERT_TRUE(m_pAttacker->SendCommand(command.m_szName, command.m_szArguments));
        ++uiExpected;
        ASSERT_TRUE(m_pPlayer->SendChat(std::string("during ") + command.m_szName));
        EXPECT_TRUE(WaitFor([&] { return Aborts() == uiExpected; })) << m_Server.Process().Output();
        EXPECT_TRUE(WaitForLine(std::string("Player: during ") + command.m_szName));
    }
}

TEST_P(RunawayScriptsTest, ATimerWhoseFunctionWasAbortedIsDisarmed)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(m_pAttacker->SendCommand("interval", ""));
    EXPECT_TRUE(WaitForLine("Timer of resource 'runaway' disarmed")) << m_Server.Process().Output();
    EXPECT_TRUE(PlayerIsServed("after the timer"));
    // The resource runs on without its timer: a command still answers, and nothing was aborted again.
    ASSERT_TRUE(m_pAttacker->SendCommand("ping", ""));
    EXPECT_TRUE(WaitForLine("pong"));
    EXPECT_TRUE(PlayerIsServed("later still"));
    EXPECT_EQ(Aborts(), 1u) << m_Server.Process().Output();
}

TEST_P(RunawayScriptsTest, AResourceAbortedAgainAndAgainIsStopped)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    for (size_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(m_pAttacker->SendCommand("spin", ""));
        ASSERT_TRUE(WaitFor([&] { return Aborts() >= i; })) << m_Server.Process().Output();
        EXPECT_TRUE(PlayerIsServed("between aborts " + std::to_string(i)));
    }
    EXPECT_TRUE(WaitForLine("Resource 'runaway' stopped: its scripts were aborted for running too long 3 times"))
        << m_Server.Process().Output();
    // Its command went with it: the attacker's next try reaches no script.
    ASSERT_TRUE(m_pAttacker->SendCommand("spin", ""));
    EXPECT_TRUE(PlayerIsServed("after the stop"));
    EXPECT_EQ(Aborts(), 3u);
}

TEST_P(RunawayScriptsTest, PromiseJobsShareTheBudgetOfTheCallThatQueuedThem)
{
    if (std::string(GetParam().m_szLanguage) != "javascript")
        GTEST_SKIP() << "only JavaScript has promise jobs";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    size_t uiExpected = 0;
    for (const char* szCommand : {"awaitloop", "thenchain"})
    {
        SCOPED_TRACE(szCommand);
        ASSERT_TRUE(m_pAttacker->SendCommand(szCommand, ""));
        ++uiExpected;
        EXPECT_TRUE(WaitFor([&] { return Aborts() == uiExpected; })) << m_Server.Process().Output();
        EXPECT_TRUE(PlayerIsServed(std::string("after ") + szCommand));
    }
    // The dropped jobs do not come back with the next call.
    ASSERT_TRUE(m_pAttacker->SendCommand("ping", ""));
    EXPECT_TRUE(WaitForLine("pong"));
    EXPECT_TRUE(PlayerIsServed("at the end"));
    EXPECT_EQ(Aborts(), uiExpected);
}

TEST_P(RunawayScriptsTest, AStackOverflowIsReportedInAFewLines)
{
    // No time budget: a Squirrel recursion may go a million calls deep, which a slow machine would not reach within
    // the budget, and the overflow is the failure under test.
    ASSERT_NO_FATAL_FAILURE(StartServer("<scripttimeout>0</scripttimeout>"));
    size_t uiLinesBefore = CountOf(m_Server.Process().Output(), "\n");
    ASSERT_TRUE(m_pAttacker->SendCommand("recurse", ""));
    ASSERT_TRUE(m_pAttacker->SendCommand("ping", ""));
    ASSERT_TRUE(WaitForLine("pong")) << m_Server.Process().Output();
    EXPECT_NE(m_Server.Process().Output().find(GetParam().m_szOverflowError), std::string::npos)
        << m_Server.Process().Output();
    EXPECT_TRUE(PlayerIsServed("after the overflow"));
    std::string strOutput = m_Server.Process().Output();
    // The error, at most twenty frames and a count, the answer and the chat line.
    EXPECT_LT(CountOf(strOutput, "\n") - uiLinesBefore, 40u) << strOutput;
}

// Starts with freed memory handed back at once, as it is without AddressSanitizer (which keeps freed memory in a
// quarantine first).
class ReturnedMemory
{
public:
    ReturnedMemory() : m_strSaved(getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "")
    {
        setenv("ASAN_OPTIONS", (m_strSaved + ":quarantine_size_mb=0:allocator_release_to_os_interval_ms=0").c_str(), 1);
    }
    ~ReturnedMemory() { setenv("ASAN_OPTIONS", m_strSaved.c_str(), 1); }

private:
    std::string m_strSaved;
};

TEST_P(RunawayScriptsTest, MemoryIsGivenBackAfterAnOverflowAndAnOutOfMemory)
{
    {
        ReturnedMemory returned;
        // No time budget, so that each failure is the one under test and not an abort (near its cap a heap
        // collects on almost every allocation, which takes a while).
        ASSERT_NO_FATAL_FAILURE(StartServer(std::string("<scripttimeout>0</scripttimeout><scriptmemory>") +
                                            GetParam().m_szMemoryCap + "</scriptmemory>"));
    }
    ASSERT_TRUE(m_pAttacker->SendCommand("ping", ""));
    ASSERT_TRUE(WaitForLine("pong"));
    size_t uiBefore = m_Server.Process().ResidentKilobytes();
    const SCommand failures[] = {{"recurse", GetParam().m_szCappedOverflowError}, {"bomb", GetParam().m_szMemoryError}};
    // Both failures may report the same text: each one waits for its own line.
    std::map<std::string, size_t> expected;
    for (size_t uiRound = 1; uiRound <= 2; ++uiRound)
    {
        for (const SCommand& failure : failures)
        {
            ASSERT_TRUE(m_pAttacker->SendCommand(failure.m_szName, ""));
            size_t uiLines = ++expected[failure.m_szArguments];
            EXPECT_TRUE(WaitFor([&] { return CountOf(m_Server.Process().Output(), failure.m_szArguments) >= uiLines; }))
                << m_Server.Process().Output();
            EXPECT_TRUE(PlayerIsServed(std::string("after ") + failure.m_szName + " " + std::to_string(uiRound)));
        }
    }
    size_t uiAfter = m_Server.Process().ResidentKilobytes();
    RecordProperty("rss_before_kb", static_cast<int>(uiBefore));
    RecordProperty("rss_after_kb", static_cast<int>(uiAfter));
    printf("%s: resident %zu kB before, %zu kB after\n", GetParam().m_szName, uiBefore, uiAfter);
    EXPECT_LT(uiAfter, uiBefore + 48u * 1024u) << uiBefore << " kB before, " << uiAfter << " kB after";
}

INSTANTIATE_TEST_SUITE_P(Languages, RunawayScriptsTest, ::testing::ValuesIn(LANGUAGES),
                         [](const ::testing::TestParamInfo<SLanguage>& info) { return info.param.m_szName; });
} // namespace
