/*
 * Tests how the server reports to a server listing service over a connection it opens itself. A
 * script on a free port prints each message it receives as "MSG" plus hex, so expected messages
 * are built with the same encoders: Hex, Base128 and length-prefixed Text. A second listing
 * service accepts connections and never sends anything, to test timeouts and retries. The tests
 * cover the first description and later changes, a restart of the service, a service that never
 * answers, and a service that sends without pause.
 */
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane3D;

namespace
{
std::string Hex(const std::string& strBytes)
{
    // Each byte becomes two lower-case hex digits, high nibble first.
    static const char DIGITS[] = "0123456789abcdef";
    std::string strHex;
    for (unsigned char c : strBytes)
    {
        strHex += DIGITS[c >> 4];
        strHex += DIGITS[c & 15];
    }
    return strHex;
}

// Seven bits per byte, lowest first, with the high bit set while more follow; 300 becomes 0xAC
// 0x02, and the do-while makes 0 a single zero byte.
std::string Base128(uint32_t uiValue)
{
    std::string strBytes;
    do
    {
        uint8_t ucByte = uiValue & 0x7F;
        uiValue >>= 7;
        strBytes += static_cast<char>(ucByte | (uiValue != 0 ? 0x80 : 0));
    } while (uiValue != 0);
    return strBytes;
}

std::string Text(const std::string& strText)
{
    // A Base128 length comes before the text, so "Tag" becomes 0x03 followed by its three letters.
    return Base128(static_cast<uint32_t>(strText.size())) + strText;
}

// The service's view of the stand-in, started on a port of its own.
class FakeServerList
{
public:
    // The port is picked before the script starts and is passed to it on its command line.
    FakeServerList() : m_Process(std::filesystem::path("/usr/bin/python3")), m_usPort(ServerProcess::FreePort()) {}
    ~FakeServerList()
    {
        // Closes the child's input, then waits for it to exit.
        m_Process.CloseInput();
        m_Process.WaitForExit();
    }
    bool Start()
    {
        // Start succeeds only once the script has printed "LISTENING", so the server is never
        // pointed at a port that is not yet open.
        return m_Process.Start({E2E_DIR "/fake_server_list.py", std::to_string(m_usPort)}) &&
               m_Process.WaitForOutput("LISTENING");
    }
    ServerProcess& Process() { return m_Process; }
    uint16_t Port() const { return m_usPort; }

private:
    ServerProcess m_Process;
    uint16_t m_usPort;
};

// A listing service that takes connections and never says a word, not even to the upgrade request.
class SilentServerList
{
public:
    SilentServerList() : m_usPort(ServerProcess::FreePort())
    {
        m_iListener = socket(AF_INET, SOCK_STREAM, 0);
        int iYes = 1;
        setsockopt(m_iListener, SOL_SOCKET, SO_REUSEADDR, &iYes, sizeof(iYes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_usPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Records whether the port could be taken; the accept thread runs either way.
        m_bListening = bind(m_iListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       listen(m_iListener, 16) == 0;
        m_Thread = std::thread(
            [this]
            {
                while (!m_bStop)
                {
                    pollfd entry{m_iListener, POLLIN, 0};
                    // 100 ms polls let the loop see m_bStop soon after the destructor sets it.
                    if (poll(&entry, 1, 100) != 1)
                        continue;
                    int iConnection = accept(m_iListener, nullptr, nullptr);
                    if (iConnection < 0)
                        continue;
                    // Connections are kept open and never written to; m_Held is touched only by
                    // this thread until the destructor has joined it.
                    m_Held.push_back(iConnection);
                    m_iAccepted++;
                }
            });
    }
    ~SilentServerList()
    {
        m_bStop = true;
        // The thread is joined before its sockets are closed, so none is added or closed twice.
        m_Thread.join();
        for (int iConnection : m_Held)
            close(iConnection);
        close(m_iListener);
    }
    bool Listening() const { return m_bListening; }
    uint16_t Port() const { return m_usPort; }
    int Accepted() const { return m_iAccepted; }

private:
    uint16_t m_usPort;
    int m_iListener = -1;
    bool m_bListening = false;
    std::atomic<bool> m_bStop{false};
    // Atomic because the test thread reads the count while the accept thread raises it.
    std::atomic<int> m_iAccepted{0};
    std::vector<int> m_Held;
    std::thread m_Thread;
};

std::string ListingSettings(uint16_t usPort)
{
    // Turns on the server browser and points the listing at the given loopback port.
    return "<serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" + std::to_string(usPort) +
           "</serverlistingurl>";
}

} // namespace

TEST(MasterlistTest, TheServerListHearsTheDescriptionEachChangeAndAgainAfterItRestarts)
{
    FakeServerList list;
    ASSERT_TRUE(list.Start()) << list.Process().Output() << list.Process().Errors();

    ResourceServer server;
    // On each join the handler changes server.name and server.gameMode, so the service should hear
    // both changes.
    server.AddLuaResource("renamer", "addEventHandler('OnPlayerJoined', function(event, client) "
                                     "server.name = 'Renamed' server.gameMode = 'Tag' end)");
    ASSERT_TRUE(
        server.Start("<resource src=\"renamer\"/>", "<serverbrowser>true</serverbrowser><servername>Listed</servername>"
                                                    "<gamemode>Racing</gamemode><serverlistingurl>127.0.0.1:" +
                                                        std::to_string(list.Port()) + "</serverlistingurl>"));

    // With no players only the console is listed.
    const std::string strDescription = std::string("\x00\x0D\x01", 3) + Text("gta:iii") + Base128(29) +
                                       Base128(server.Port()) + Base128(32) + Base128(0) + Base128(255) +
                                       Text("Console") + Text("gta:iii") + Text("Listed") + Text("Racing") +
                                       std::string("\x01\x00\x00", 3);
    ASSERT_TRUE(list.Process().WaitForOutput("CONNECTED ws_serverlisting3 ")) << server.Process().Output();
    EXPECT_TRUE(list.Process().WaitForOutput("MSG " + Hex(strDescription) + "\n")) << list.Process().Output();
    EXPECT_TRUE(server.Process().WaitForOutput("Connected to the server listing"));
    EXPECT_TRUE(server.Process().WaitForOutput("hello from the list"));

    {
        CTestClient client;
        CHandshake handshake;
        handshake.m_strName = "Announced";
        ASSERT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));
        // Sending joined runs the Lua handler, which makes the two rename messages below follow
        // the join message.
        client.SendJoined();
        EXPECT_TRUE(
            list.Process().WaitForOutput("MSG " + Hex("\x01" + Base128(0) + Text("Announced") + Text("gta:iii"))));
        EXPECT_TRUE(list.Process().WaitForOutput("MSG " + Hex("\x04" + Text("Renamed"))));
        EXPECT_TRUE(list.Process().WaitForOutput("MSG " + Hex("\x03" + Text("Tag"))));
        client.Disconnect(0);
        // Leaving is reported as a message of its own once the client disconnects.
        EXPECT_TRUE(list.Process().WaitForOutput("MSG " + Hex(std::string("\x02\x00", 2)) + "\n"));
    }

    // The service goes away and comes back: the server notices, and 5 s later announces itself afresh.
    list.Process().WriteInput("stop\n");
    EXPECT_TRUE(server.Process().WaitForOutput("Disconnected from server listing"));
    list.Process().WriteInput("start\n");
    // The same layout as the first description, now with the names the handler set, so the changes
    // outlive the reconnect.
    const std::string strAgain = std::string("\x00\x0D\x01", 3) + Text("gta:iii") + Base128(29) +
                                 Base128(server.Port()) + Base128(32) + Base128(0) + Base128(255) + Text("Console") +
                                 Text("gta:iii") + Text("Renamed") + Text("Tag") + std::string("\x01\x00\x00", 3);
    EXPECT_TRUE(list.Process().WaitForOutput("MSG " + Hex(strAgain) + "\n")) << list.Process().Output();
}

TEST(MasterlistTest, AListThatNeverAnswersTheUpgradeIsGivenUpOnAndTriedAgain)
{
    SilentServerList list;
    ASSERT_TRUE(list.Listening());
    ResourceServer server;
    ASSERT_TRUE(server.Start("", ListingSettings(list.Port())));
    // Up to 40 s is allowed for the server to give up on the silent upgrade.
    EXPECT_TRUE(server.Process().WaitForOutput("Timed out connecting to the server listing", std::chrono::seconds(40)))
        << server.Process().Output();
    CTestClient client;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // A second accepted connection shows the server tried again after its first attempt timed out.
    while (list.Accepted() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(list.Accepted(), 2) << "a second attempt after the first timed out";
    // The game goes on meanwhile.
    CHandshake handshake;
    handshake.m_strName = "Player";
    // A player can still join while the listing connection is failing.
    EXPECT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));
}

TEST(MasterlistTest, AListThatTalksWithoutPauseIsHeardAFewTimesAndStillTold)
{
    FakeServerList list;
    ASSERT_TRUE(list.Start()) << list.Process().Output() << list.Process().Errors();
    ResourceServer server;
    ASSERT_TRUE(server.Start("", ListingSettings(list.Port())));
    ASSERT_TRUE(server.Process().WaitForOutput("hello from the list")) << server.Process().Output();
    // The fake service is told to chatter 20000, and the test waits up to 60 s for it to report
    // "CHATTERED".
    list.Process().WriteInput("chatter 20000\n");
    ASSERT_TRUE(list.Process().WaitForOutput("CHATTERED", std::chrono::seconds(60)));

    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Announced";
    ASSERT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));
    EXPECT_TRUE(list.Process().WaitForOutput("MSG " + Hex("\x01" + Base128(0) + Text("Announced") + Text("gta:iii"))));
    // The server logs "chatter " at most five times, however much the service sends.
    EXPECT_LE(server.Process().CountInOutput("chatter "), 5u);
}
