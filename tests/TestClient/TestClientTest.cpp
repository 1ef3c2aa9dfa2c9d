/*
 * Tests the test client and the bot runner against a fake server that runs in the same process.
 * CFakeServer reads each handshake, answers joins and keeps what every packet carried.
 * CServerThread keeps calling its UpdateNetwork on a thread of its own while a client blocks in
 * Join or the runner blocks in Run. The thread is joined before the test reads the recorded
 * fields, and the test then pumps the server itself to take in packets still queued. The tests
 * also pin the exact handshake bytes and how the bot runner reads its arguments.
 */
#include "TestClient/TestClient.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"
#include "TestClient/BotRunner.h"
#include "TestClient/PacketDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace Orvane3D;

namespace
{
// A server that admits any handshake whose name is not "Refused" and answers the join, recording what it got.
class CFakeServer : public CNetServerCompatibilityShim
{
public:
    // Holds the handshake fields in the order Accept reads them off the wire.
    struct SHandshakeSeen
    {
        uint32_t m_uiProtocol = 0;
        uint32_t m_Version[4] = {};
        std::string m_strPassword;
        std::string m_strName;
        uint8_t m_ucGame = 0;
    };

    // Stops the network before the recorded members are destroyed, so no late packet reaches a
    // half-destroyed object.
    ~CFakeServer() override { ShutdownNetwork(); }

    // Every id is counted before dispatch, so ids with no branch here still show up in m_Counts. A
    // quit whose reason cannot be read leaves m_uiQuitReason as it was.
    void ProcessPacket(void* pPeer, unsigned int uiId, Stream* pPayload) override
    {
        CBinaryReader reader(pPayload);
        ++m_Counts[uiId];
        if (uiId == PACKET_CONNECT)
            Accept(pPeer, reader);
        else if (uiId == PACKET_JOINED)
            Reply(pPeer, PACKET_JOIN_COMPLETE);
        else if (uiId == PACKET_CHAT)
            m_LastChat = ReadSized(reader);
        else if (uiId == PACKET_QUIT)
            reader.ReadUInt32(&m_uiQuitReason);
    }
    // Only counts disconnects; the reason is ignored.
    void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override { ++m_Disconnects; }

    std::vector<SHandshakeSeen> m_Handshakes;
    // Tests read this with operator[], which adds a zero entry for an id never seen.
    std::map<unsigned int, int> m_Counts;
    std::string m_LastChat;
    uint32_t m_uiQuitReason = 0;
    int m_Disconnects = 0;
    // Player index for the next accepted handshake: the first client gets 0, the next 1, and so
    // on.
    uint32_t m_uiNextIndex = 0;

private:
    // Reads a 32-bit length and then that many bytes; "hello" arrives as 5 followed by five bytes.
    // A failed length read or a length of 4096 or more gives an empty string.
    static std::string ReadSized(CBinaryReader& reader)
    {
        uint32_t uiLength = 0;
        std::string strText;
        if (reader.ReadUInt32(&uiLength) && uiLength < 4096)
        {
            strText.resize(uiLength);
            reader.Read(strText.data(), uiLength);
        }
        return strText;
    }

    // The name has a 16-bit length read by hand rather than ReadString, matching what the client
    // writes. The handshake is recorded before the name check, so refused handshakes are counted
    // too.
    void Accept(void* pPeer, CBinaryReader& reader)
    {
        SHandshakeSeen seen;
        uint16_t usNameLength = 0;
        reader.ReadUInt32(&seen.m_uiProtocol);
        reader.ReadUInt32(seen.m_Version, 4);
        reader.ReadString(seen.m_strPassword);
        reader.ReadUInt16(&usNameLength);
        seen.m_strName.resize(usNameLength);
        reader.Read(seen.m_strName.data(), usNameLength);
        reader.ReadUInt8(&seen.m_ucGame);
        m_Handshakes.push_back(seen);
        // Reason 12 is what the refusal test expects from GetDisconnectReason.
        if (seen.m_strName == "Refused")
        {
            DisconnectPeer(pPeer, 12);
            return;
        }
        // The client reads these fields back in the same order: 22001 shows up as m_usHttpPort and
        // 30 as m_usSyncInterval in JoinsSendsAndQuits.
        Strong<Packet> pPacket(new Packet(PACKET_CONNECT_ACCEPTED));
        CBinaryWriter writer(pPacket);
        writer.WriteUInt32(m_uiNextIndex++);
        writer.WriteUInt16(22001);
        writer.WriteString("");
        writer.WriteUInt16(30);
        writer.WriteUInt8(0);
        writer.WriteUInt8(1);
        SendPacket(pPeer, pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
    }

    // Sends a packet with an empty body; it answers PACKET_JOINED with PACKET_JOIN_COMPLETE.
    void Reply(void* pPeer, uint32_t uiId)
    {
        Strong<Packet> pPacket(new Packet(uiId));
        SendPacket(pPeer, pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
    }
};

// Runs the fake server's frames on a thread of its own while a test drives clients.
class CServerThread
{
public:
    // The lambda captures this, so the object must not move while the thread runs. Every member is
    // already constructed when the thread starts, because m_Thread is assigned in the body.
    explicit CServerThread(CFakeServer& server) : m_Server(server)
    {
        m_Thread = std::thread(
            [this]
            {
                // A 1 ms sleep between updates stops the loop from spinning a core while the
                // client waits.
                while (!m_bStop)
                {
                    m_Server.UpdateNetwork();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    // Stop is set before join, so the loop ends after at most one more update. After this only the
    // test's own thread touches the server.
    ~CServerThread()
    {
        m_bStop = true;
        m_Thread.join();
    }

private:
    CFakeServer& m_Server;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};
} // namespace

// The inner block ends the server thread before the checks, so the recorded fields are no longer
// being written while they are read.
TEST(TestClient, JoinsSendsAndQuits)
{
    CFakeServer server;
    ASSERT_TRUE(server.InitAsServer(0, "127.0.0.1", false));
    uint16_t usPort = server.GetNetServer()->GetPort();
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Tester";
    handshake.m_strPassword = "secret";
    handshake.m_Version = {1, 2, 3, 4};
    handshake.m_ucGameId = 3;
    {
        // The thread must be running before Join, because Join blocks until the server answers.
        CServerThread thread(server);
        ASSERT_TRUE(client.Join("127.0.0.1", usPort, handshake));
        EXPECT_EQ(client.GetAccepted()->m_usSyncInterval, 30);
        auto accepted = client.DecodeLast(PACKET_CONNECT_ACCEPTED, CPacketDecoder::ConnectAccepted);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->m_usHttpPort, 22001);
        // No chat has arrived, so DecodeLast finds nothing to decode and yields an empty result.
        EXPECT_FALSE(client.DecodeLast(PACKET_CHAT, CPacketDecoder::Chat));
        client.SendChat("hello");
        client.SendQuit(6);
        client.Disconnect(6);
    }
    // Quit and chat may have arrived after the thread's last update; this single update takes them
    // in.
    server.UpdateNetwork();
    ASSERT_EQ(server.m_Handshakes.size(), 1u);
    const auto& seen = server.m_Handshakes[0];
    // The client sends protocol 29 on its own; the test never sets it.
    EXPECT_EQ(seen.m_uiProtocol, 29u);
    EXPECT_EQ(seen.m_Version[3], 4u);
    EXPECT_EQ(seen.m_strPassword, "secret");
    EXPECT_EQ(seen.m_strName, "Tester");
    EXPECT_EQ(seen.m_ucGame, 3);
    EXPECT_EQ(server.m_LastChat, "hello");
    EXPECT_EQ(server.m_uiQuitReason, 6u);
    // Exactly one JOIN_COMPLETE arrived, sent by Reply in answer to the PACKET_JOINED that Join
    // sent.
    EXPECT_EQ(client.CountPackets(PACKET_JOIN_COMPLETE), 1u);
}

// Connect and Handshake are called separately here, so the failure comes from the handshake step,
// not the connection.
TEST(TestClient, ReportsARefusalWithItsReason)
{
    CFakeServer server;
    ASSERT_TRUE(server.InitAsServer(0, "127.0.0.1", true));
    CServerThread thread(server);
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Refused";
    ASSERT_TRUE(client.Connect("127.0.0.1", server.GetNetServer()->GetPort()));
    // The fake server disconnects the name "Refused", so Handshake returns false and the client
    // keeps the reason.
    EXPECT_FALSE(client.Handshake(handshake));
    EXPECT_TRUE(client.IsDisconnected());
    EXPECT_EQ(client.GetDisconnectReason(), 12u);
}

// Declared lengths are written as given, not as measured. The password length goes out as one
// byte, 10, followed by only "pw". The name length goes out as the 16-bit 40, 0 followed by only
// 'N'. The game id byte is left off, so the body ends at 'N'.
TEST(TestClient, HandshakeFieldsCanBeBent)
{
    CHandshake handshake;
    handshake.m_strPassword = "pw";
    handshake.m_uiPasswordLength = 10;
    handshake.m_strName = "N";
    handshake.m_usNameLength = 40;
    handshake.m_bOmitGameId = true;
    Strong<Packet> pPacket(handshake.CreatePacket());
    // The first 8 bytes of the packet are skipped, so only the handshake body is compared.
    std::vector<uint8_t> bytes(pPacket->GetBytes() + 8, pPacket->GetBytes() + pPacket->GetSize());
    // 29 as four little-endian bytes, then the four 32-bit version fields (1, 0, 0, 0), then the
    // bent password and name; 26 bytes in all.
    std::vector<uint8_t> expected = {29, 0, 0, 0, 1, 0, 0, 0,  0,   0,   0,  0, 0,
                                     0,  0, 0, 0, 0, 0, 0, 10, 'p', 'w', 40, 0, 'N'};
    EXPECT_EQ(bytes, expected);
}

// "--server host:port" is split into m_strHost and m_usPort. "--no-sync" clears m_bSync.
TEST(BotRunner, ParsesItsCommandLine)
{
    std::string strError;
    auto options = CBotRunner::ParseArguments(
        {"--server",  "127.0.0.1:22000", "--name",   "Load",      "--bots",
         "10",        "--duration",      "5",        "--chat",    "hi",
         "--version", "1.2.3.4",         "--bind",   "127.0.0.2", "--quiet",
         "--move",    "spread",          "--area",   "800.5",     "--threads",
         "3",         "--sync-interval", "50",       "--metrics", "http://127.0.0.1:22005/metrics",
         "--json",    "out.json",        "--no-sync"},
        strError);
    ASSERT_TRUE(options) << strError;
    EXPECT_EQ(options->m_strHost, "127.0.0.1");
    EXPECT_EQ(options->m_usPort, 22000);
    EXPECT_EQ(options->m_uiBots, 10u);
    EXPECT_EQ(options->m_uiDurationSeconds, 5u);
    EXPECT_EQ(options->m_strChat, "hi");
    EXPECT_EQ(options->m_eMove, SBotOptions::EMove::SPREAD);
    EXPECT_FLOAT_EQ(options->m_fArea, 800.5f);
    EXPECT_EQ(options->m_uiThreads, 3u);
    EXPECT_EQ(options->m_uiSyncIntervalMs, 50u);
    EXPECT_EQ(options->m_strMetricsUrl, "http://127.0.0.1:22005/metrics");
    EXPECT_EQ(options->m_strJsonPath, "out.json");
    EXPECT_FALSE(options->m_bSync);
    EXPECT_EQ(options->m_Version[2], 3u);
    EXPECT_EQ(options->m_strLocalAddress, "127.0.0.2");
    EXPECT_TRUE(options->m_bQuiet);
    // Bot names count from one: index 9 gives the name plus 10.
    EXPECT_EQ(CBotRunner(*options).GetBotName(9), "Load10");

    // Each list must be rejected. They cover no server, a server without a port or host, ports 0
    // and 70000, bot counts 0 and 255, durations 0 and 99999, a version with three parts, a chat
    // interval of 1, an unknown flag, a flag with no value, an empty bind address, an unknown
    // move, a negative or nan radius, zero threads or sync interval, and an https metrics address.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--bots", "3"},
        {"--server", "127.0.0.1"},
        {"--server", "127.0.0.1:0"},
        {"--server", "127.0.0.1:70000"},
        {"--server", ":22000"},
        {"--server", "127.0.0.1:22000", "--bots", "0"},
        {"--server", "127.0.0.1:22000", "--bots", "255"},
        {"--server", "127.0.0.1:22000", "--duration", "0"},
        {"--server", "127.0.0.1:22000", "--duration", "99999"},
        {"--server", "127.0.0.1:22000", "--version", "1.2.3"},
        {"--server", "127.0.0.1:22000", "--chat-interval", "1"},
        {"--server", "127.0.0.1:22000", "--frobnicate", "1"},
        {"--server", "127.0.0.1:22000", "--name"},
        {"--server", "127.0.0.1:22000", "--bind", ""},
        {"--server", "127.0.0.1:22000", "--move", "walk"},
        {"--server", "127.0.0.1:22000", "--radius", "-1"},
        {"--server", "127.0.0.1:22000", "--radius", "nan"},
        {"--server", "127.0.0.1:22000", "--threads", "0"},
        {"--server", "127.0.0.1:22000", "--sync-interval", "0"},
        {"--server", "127.0.0.1:22000", "--metrics", "https://127.0.0.1/metrics"},
    };
    for (const auto& arguments : bad)
        EXPECT_FALSE(CBotRunner::ParseArguments(arguments, strError)) << testing::PrintToString(arguments);
    // "--help" alone parses even without "--server".
    EXPECT_TRUE(CBotRunner::ParseArguments({"--help"}, strError)->m_bHelp);
}

// Three bots run for one second against the fake server and must each join, chat and quit.
TEST(BotRunner, BotsJoinChatAndQuitWithinTheirTime)
{
    CFakeServer server;
    ASSERT_TRUE(server.InitAsServer(0, "127.0.0.1", true));
    SBotOptions options;
    options.m_strHost = "127.0.0.1";
    options.m_usPort = server.GetNetServer()->GetPort();
    options.m_uiBots = 3;
    options.m_uiDurationSeconds = 1;
    options.m_strChat = "load";
    options.m_uiChatIntervalMs = 100;
    // This server gives no player.
    options.m_uiSpawnTimeoutSeconds = 0;
    std::ostringstream out;
    int iResult = 0;
    {
        CServerThread thread(server);
        // Run returns only when the bots are done; the server thread is then stopped by leaving
        // the block.
        iResult = CBotRunner(options).Run(out);
    }
    // The network thread may have taken in the last quits after the server's final update: they wait in its queue.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Pumps the server for up to 5 seconds until all three quits are counted.
    while (server.m_Counts[PACKET_QUIT] < 3 && std::chrono::steady_clock::now() < deadline)
    {
        server.UpdateNetwork();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(iResult, 0) << out.str();
    EXPECT_NE(out.str().find("Bots: 3, joined: 3, refused: 0"), std::string::npos) << out.str();
    // The bots run on several threads, so their handshakes may come in any order.
    std::set<std::string> names;
    for (const auto& handshake : server.m_Handshakes)
        names.insert(handshake.m_strName);
    // Default bot names are "Bot" followed by the index plus one.
    EXPECT_EQ(names, (std::set<std::string>{"Bot1", "Bot2", "Bot3"}));
    // At least one chat per bot; with a 100 ms interval over one second there may be more.
    EXPECT_GE(server.m_Counts[PACKET_CHAT], 3);
    EXPECT_EQ(server.m_Counts[PACKET_QUIT], 3);
}
