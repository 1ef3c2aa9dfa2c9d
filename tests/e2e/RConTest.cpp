#include "ResourceServer.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const std::string PASSWORD = "correct horse";

// Debian's interpreter, which has the WebSocket package the client script uses.
int RunClient(uint16_t usPort, const std::string& strScenario, std::string& strOutput)
{
    std::string strCommand = "/usr/bin/python3 " E2E_DIR "/rcon_client.py " + std::to_string(usPort) + " '" + PASSWORD +
                             "' " + strScenario + " 2>&1";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return -1;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pPipe) != nullptr)
        strOutput += buffer.data();
    int iStatus = pclose(pPipe);
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

std::string RConSettings(uint16_t usPort)
{
    return "<rcon>true</rcon><rconport>" + std::to_string(usPort) + "</rconport><rconpassword>" + PASSWORD +
           "</rconpassword>";
}
} // namespace

TEST(RConTest, LoggedInClientsRunConsoleLinesAndEachReadsOnlyItsOwnOutput)
{
    ResourceServer server;
    server.AddLuaResource("hello", "");
    const uint16_t usPort = ServerProcess::FreePort();
    ASSERT_TRUE(server.Start("", RConSettings(usPort)));
    ASSERT_TRUE(server.Process().WaitForOutput("Remote console is listening on port"));

    std::string strOutput;
    EXPECT_EQ(RunClient(usPort, "session", strOutput), 0) << strOutput;
    // Failed logins are logged with the address, never with what was tried; command output went to the client.
    EXPECT_TRUE(server.Process().WaitForOutput("Failed remote console login from 127.0.0.1"))
        << server.Process().Output();
    EXPECT_EQ(server.Process().Output().find(PASSWORD + "x"), std::string::npos);
    EXPECT_EQ(server.Process().Output().find("Started resource hello"), std::string::npos);
}

TEST(RConTest, OperatorCommandsAnswerTheRemoteConsole)
{
    ResourceServer server;
    const uint16_t usRConPort = ServerProcess::FreePort();
    std::string strOutput;
    ASSERT_TRUE(server.Start("", RConSettings(usRConPort)) &&
                server.Process().WaitForOutput("Remote console is listening on port"));
    EXPECT_EQ(RunClient(usRConPort, "operators", strOutput), 0) << strOutput;
    EXPECT_TRUE(server.Process().WaitForOutput("BAN: 10.1.2.3 banned by remote console (from afar) and stored"));
}

TEST(RConTest, RepeatedFailuresLockTheAddressOutAndOversizedMessagesCloseOnlyTheirConnection)
{
    ResourceServer server;
    const uint16_t usPort = ServerProcess::FreePort();
    ASSERT_TRUE(server.Start("", RConSettings(usPort)));
    ASSERT_TRUE(server.Process().WaitForOutput("Remote console is listening on port"));

    std::string strOutput;
    EXPECT_EQ(RunClient(usPort, "oversized", strOutput), 0) << strOutput;
    EXPECT_EQ(RunClient(usPort, "lockout", strOutput), 0) << strOutput;
    EXPECT_TRUE(server.Process().WaitForOutput("Remote console login from 127.0.0.1 refused"));
    EXPECT_EQ(server.Process().Output().find("guess-"), std::string::npos);
}

TEST(RConTest, APortInUseEndsTheStartUp)
{
    int iHolder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(iHolder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(iHolder, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(iHolder, reinterpret_cast<sockaddr*>(&address), &length);

    ResourceServer server;
    server.Start("", RConSettings(ntohs(address.sin_port)));
    EXPECT_TRUE(server.Process().WaitForOutput("Failed to start the RCon server!"));
    server.Process().WriteInput("k");
    EXPECT_EQ(server.Process().WaitForExit(), 1);
    close(iHolder);
}
