/*
 * End-to-end tests of the server's remote console, which is switched on in server.xml at a free
 * port and driven by an external Python client script run once per scenario name. Each result is
 * judged by the script's exit code and by lines in the server's output. StartWithConsole has to
 * succeed before any client runs, and each test's ResourceServer stops the server when it goes out
 * of scope. One test also joins a game client and times its chat round trips while the script runs
 * on another thread. The last test holds a port itself to check that start-up fails.
 */
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
const std::string PASSWORD = "correct horse";

// Debian's interpreter, which has the WebSocket package the client script uses.
int RunClient(uint16_t usPort, const std::string& strScenario, std::string& strOutput)
{
    // The password sits in single quotes so the shell keeps its space inside one argument.
    // Standard error is merged into the pipe, so the script's own errors also land in strOutput,
    // which is appended to and never cleared.
    std::string strCommand = "/usr/bin/python3 " E2E_DIR "/rcon_client.py " + std::to_string(usPort) + " '" + PASSWORD +
                             "' " + strScenario + " 2>&1";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return -1;
    std::array<char, 512> buffer{};
    // Each fgets reads at most 511 characters, so a longer line arrives in several pieces, and
    // since each piece is appended the output still comes out whole.
    while (fgets(buffer.data(), buffer.size(), pPipe) != nullptr)
        strOutput += buffer.data();
    int iStatus = pclose(pPipe);
    // Gives the script's exit status (0 to 255), or -1 when popen failed or the script ended
    // without exiting normally, as on a signal; no test accepts -1.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

std::string RConSettings(uint16_t usPort)
{
    // This fragment is placed after the resources element inside the server element that
    // ResourceServer::Start writes.
    return "<rcon>true</rcon><rconport>" + std::to_string(usPort) + "</rconport><rconpassword>" + PASSWORD +
           "</rconpassword>";
}

// Starts the server with the remote console on a free port; the port, or 0 when it did not come up.
uint16_t StartWithConsole(ResourceServer& server)
{
    const uint16_t usPort = ServerProcess::FreePort();
    // Start already waits for the game port, and this extra wait makes sure the console listens
    // before any client connects. Returning 0 lets callers stop at ASSERT_NE.
    if (!server.Start("", RConSettings(usPort)) ||
        !server.Process().WaitForOutput("Remote console is listening on port"))
        return 0;
    return usPort;
}
} // namespace

TEST(RConTest, LoggedInClientsRunConsoleLinesAndEachReadsOnlyItsOwnOutput)
{
    ResourceServer server;
    server.AddLuaResource("hello", "");
    const uint16_t usPort = StartWithConsole(server);
    ASSERT_NE(usPort, 0);

    std::string strOutput;
    EXPECT_EQ(RunClient(usPort, "session", strOutput), 0) << strOutput;
    // Failed logins are logged with the address, never with what was tried; command output went to the client.
    EXPECT_TRUE(server.Process().WaitForOutput("Failed remote console login from 127.0.0.1"))
        << server.Process().Output();
    // The output is read only after the failed-login line has appeared, so the wrong password had
    // its chance to be logged.
    EXPECT_EQ(server.Process().Output().find(PASSWORD + "x"), std::string::npos);
    EXPECT_EQ(server.Process().Output().find("Started resource hello"), std::string::npos);
}

TEST(RConTest, OperatorCommandsAnswerTheRemoteConsole)
{
    ResourceServer server;
    const uint16_t usRConPort = StartWithConsole(server);
    ASSERT_NE(usRConPort, 0);
    std::string strOutput;
    EXPECT_EQ(RunClient(usRConPort, "operators", strOutput), 0) << strOutput;
    EXPECT_TRUE(server.Process().WaitForOutput("BAN: 10.1.2.3 banned by remote console (from afar) and stored"));
}

TEST(RConTest, RepeatedFailuresLockTheAddressOutAndOversizedMessagesOrSilenceCloseOnlyTheirConnection)
{
    ResourceServer server;
    const uint16_t usPort = StartWithConsole(server);
    ASSERT_NE(usPort, 0);

    std::string strOutput;
    EXPECT_EQ(RunClient(usPort, "oversized", strOutput), 0) << strOutput;
    // A connection that never logs in is closed in time; the logged-in one beside it stays.
    EXPECT_EQ(RunClient(usPort, "idle", strOutput), 0) << strOutput;
    EXPECT_EQ(RunClient(usPort, "lockout", strOutput), 0) << strOutput;
    EXPECT_TRUE(server.Process().WaitForOutput("Remote console login from 127.0.0.1 refused"));
    EXPECT_EQ(server.Process().Output().find("guess-"), std::string::npos);
}

TEST(RConTest, GuessersFromManyAddressesNeitherStallThePlayersNorFloodTheLog)
{
    ResourceServer server;
    const uint16_t usPort = StartWithConsole(server);
    ASSERT_NE(usPort, 0);
    Orvane3D::CTestClient player;
    Orvane3D::CHandshake handshake;
    handshake.m_strName = "Player";
    // The player joins the game port before the guessing starts, so every round trip below
    // overlaps it.
    ASSERT_TRUE(player.Join("127.0.0.1", server.Port(), handshake));

    // Only bDone is read while the thread runs; iResult and strOutput are read only after join.
    std::atomic<bool> bDone{false};
    int iResult = -1;
    std::string strOutput;
    std::thread guessers(
        [&]
        {
            iResult = RunClient(usPort, "guessers", strOutput);
            bDone = true;
        });
    // The player's chat comes back to it in about a frame while ten addresses guess.
    std::chrono::steady_clock::duration longest{};
    // Each round sends a numbered text, so an echo from an earlier round cannot satisfy this
    // round's wait.
    for (int i = 0; !bDone; i++)
    {
        const std::string strText = "ping " + std::to_string(i);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(player.SendChat(strText));
        ASSERT_TRUE(player.WaitFor(
            [&]
            {
                auto chat = player.GetChat();
                return std::any_of(chat.begin(), chat.end(),
                                   [&](const auto& message) { return message.m_strText == "Player: " + strText; });
            },
            std::chrono::seconds(60)));
        longest = std::max(longest, std::chrono::steady_clock::now() - sent);
        // The condition never holds, so this waits out the full 100 ms between pings.
        player.WaitFor([] { return false; }, std::chrono::milliseconds(100));
    }
    guessers.join();
    EXPECT_EQ(iResult, 0) << strOutput;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 1500);
    // The locked address's 2,000 tries cost a few lines, not one each.
    EXPECT_LE(server.Process().CountInOutput("Remote console login from 127.0.3.1 refused"), 5u);
    EXPECT_TRUE(server.Process().WaitForOutput("Remote console login from 127.0.0.1\n"));
}

TEST(RConTest, APortInUseEndsTheStartUp)
{
    // The zeroed address leaves sin_port at 0, so bind takes a free port chosen by the system, and
    // getsockname reads that port back.
    int iHolder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(iHolder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(iHolder, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(iHolder, reinterpret_cast<sockaddr*>(&address), &length);

    ResourceServer server;
    // Start's result is not asserted; the test relies on the error line instead.
    server.Start("", RConSettings(ntohs(address.sin_port)));
    EXPECT_TRUE(server.Process().WaitForOutput("Failed to start the RCon server!"));
    server.Process().WriteInput("k");
    // The holder socket is closed only after the exit, so the port stays taken for the whole
    // start-up.
    EXPECT_EQ(server.Process().WaitForExit(), 1);
    close(iHolder);
}
