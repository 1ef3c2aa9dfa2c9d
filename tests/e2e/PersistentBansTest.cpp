#include "Network/DisconnectReason.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{
using Clock = std::chrono::steady_clock;
const std::optional<uint32_t> BANNED = DISCONNECT_BANNED;

bool Quit(ScriptedServer& server)
{
    server.Process().WriteInput("quit\n");
    return server.Process().WaitForExit() == std::optional<int>(0);
}
} // namespace

TEST(PersistentBansTest, BansSurviveARestartAndTimedOnesEndByTheWallClock)
{
    ScriptedServer server("");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    // Created on first start, next to the executable.
    EXPECT_TRUE(std::filesystem::exists(server.Process().Directory() / "server.db"));

    ASSERT_TRUE(server.Run("server.banIP('127.0.0.1', 0, 'aimbot')"));
    ASSERT_TRUE(server.Process().WaitForOutput("BAN: 127.0.0.1 banned by mode (aimbot) and stored"));
    const auto shortBanMade = Clock::now();
    const auto shortBan = std::chrono::seconds(5);
    ASSERT_TRUE(server.Run("server.banIP('10.9.8.7', 5000, 'cool down')"));
    ASSERT_TRUE(server.Process().WaitForOutput("BAN: 10.9.8.7 banned by mode (cool down) and stored"));
    ASSERT_TRUE(Quit(server));

    ASSERT_TRUE(server.Restart()) << server.Process().Output();
    EXPECT_TRUE(server.Process().WaitForOutput("2 bans loaded"));
    EXPECT_EQ(server.TryHandshake(), BANNED);
    EXPECT_TRUE(server.Process().WaitForOutput("CONNECT: 127.0.0.1 revoked connection [BANNED]"));
    EXPECT_TRUE(server.Console("bans", "127.0.0.1 | aimbot | by mode | since "));
    EXPECT_TRUE(server.Process().WaitForOutput("| ends: never"));

    // The short ban ends when its wall-clock time is up, counted from before the restart.
    if (Clock::now() - shortBanMade < shortBan - std::chrono::seconds(1))
    {
        EXPECT_TRUE(server.Run("return server.isIPBanned('10.9.8.7')", "true"));
    }
    std::this_thread::sleep_until(shortBanMade + shortBan + std::chrono::milliseconds(300));
    EXPECT_TRUE(server.Run("return server.isIPBanned('10.9.8.7')", "false"));

    ASSERT_TRUE(server.Console("unban 127.0.0.1", "Unbanned 127.0.0.1"));
    EXPECT_EQ(server.TryHandshake(), std::nullopt);
    ASSERT_TRUE(Quit(server));
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(server.Process().WaitForOutput("0 bans loaded"));
    EXPECT_EQ(server.TryHandshake(), std::nullopt);
}

TEST(PersistentBansTest, ABanAcknowledgedJustBeforeAKillIsKept)
{
    ScriptedServer server("");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    ASSERT_TRUE(
        server.Console("ban 127.0.0.1 30 wall hack", "BAN: 127.0.0.1 banned by console (wall hack) and stored"));
    server.Process().Signal(SIGKILL);
    ASSERT_TRUE(server.Process().WaitForExit());

    ASSERT_TRUE(server.Restart()) << server.Process().Output();
    EXPECT_EQ(server.TryHandshake(), BANNED);
    EXPECT_TRUE(server.Console("bans", "127.0.0.1 | wall hack | by console | since "));
    EXPECT_TRUE(server.Process().WaitForOutput("| ends: 30 min"));
}

TEST(PersistentBansTest, WithoutPersistenceBansLiveInMemoryOnly)
{
    ScriptedServer server("", "<persistentbans>false</persistentbans>");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    ASSERT_TRUE(server.Run("server.banIP('127.0.0.1')"));
    EXPECT_EQ(server.TryHandshake(), BANNED);
    ASSERT_TRUE(Quit(server));
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(server.TryHandshake(), std::nullopt);
}

// A database that cannot be opened stops the start with a message naming it, and a password never reaches the log.
TEST(PersistentBansTest, ADatabaseThatCannotBeOpenedStopsTheStart)
{
    const std::string strClosedPort = std::to_string(ServerProcess::FreePort());
    struct SCase
    {
        std::string m_strDatabase;
        std::string m_strMessage;
    };
    const SCase cases[] = {
        {"mysql://x/y", "The database must be sqlite:PATH or a postgresql:// connection URI!"},
        {"sqlite:no/such/dir/x.db", "Failed to open the database sqlite:"},
        {"postgresql://fleet:hunter2@127.0.0.1:" + strClosedPort + "/game",
         "Failed to open the database postgresql://fleet:***@127.0.0.1:" + strClosedPort + "/game: "},
    };
    for (const SCase& testCase : cases)
    {
        ServerProcess server;
        server.WriteFile("server.xml", "<server><database>" + testCase.m_strDatabase + "</database></server>");
        ASSERT_TRUE(server.Start());
        EXPECT_TRUE(server.WaitForOutput(testCase.m_strMessage)) << server.Output();
        // The failed start waits for a key before it exits.
        server.CloseInput();
        EXPECT_EQ(server.WaitForExit(), std::optional<int>(1));
        EXPECT_EQ(server.Output().find("hunter2"), std::string::npos);
        EXPECT_EQ(server.Output().find("Server is now listening"), std::string::npos);
    }
}

TEST(OperatorCommandsTest, PlayersKickAndBanFromTheConsole)
{
    ScriptedServer server("");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    auto pBot = server.Join("Bot Zero");
    ASSERT_TRUE(pBot);
    EXPECT_TRUE(server.Console("players", "1 players"));
    EXPECT_TRUE(server.Process().WaitForOutput("| Bot Zero | 127.0.0.1 | "));
    EXPECT_TRUE(server.Process().WaitForOutput(" UTC\n"));

    ASSERT_TRUE(server.Console("kick bot zero spamming", "Kicked Bot Zero (0) by console: spamming"));
    EXPECT_TRUE(
        pBot->WaitFor([&] { return pBot->GetDisconnectReason() == DISCONNECT_KICKED; }, std::chrono::seconds(20)));
    EXPECT_TRUE(server.Console("kick nobody", "No player nobody"));
    EXPECT_TRUE(server.Console("kick", "Usage: kick ID|NAME [REASON]"));

    auto pSecond = server.Join("Second");
    ASSERT_TRUE(pSecond);
    // Banning the address refuses whoever plays from it now, as well as later.
    ASSERT_TRUE(server.Console("ban 127.0.0.1", "Banned 127.0.0.1 without end"));
    EXPECT_TRUE(pSecond->WaitFor([&] { return pSecond->GetDisconnectReason() == DISCONNECT_BANNED; },
                                 std::chrono::seconds(20)));
    EXPECT_TRUE(server.Console("ban not-an-address", "Usage: ban ADDRESS [MINUTES] [REASON]"));
    EXPECT_TRUE(server.Console("unban 10.0.0.1", "10.0.0.1 is not banned"));
}
