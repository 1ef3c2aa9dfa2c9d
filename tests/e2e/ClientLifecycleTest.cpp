/*
 * End-to-end tests that start a real server process and drive it over loopback with CTestClient
 * connections. RunningServer writes a server.xml with free ports, starts the binary, and waits for
 * its listening line. Its destructor types quit on the console and waits for the process to exit.
 * The tests cover the packet order on accept and join, handshake refusals with their reason codes
 * and log lines, password and duplicate-name settings, and malformed input. They also cover ten
 * joining bots, and file verification through VerifiedServer, which places the checked files
 * beside a copied binary. Server output is read back through Process().Output() and polled with
 * WaitForLine, so the client keeps servicing its connection while the test waits.
 */
#include "Engine/OrvaneReference.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"
#include "ServerProcess.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace Orvane3D;

namespace
{
// A running server on free loopback ports with the given extra configuration; bCopyBinary runs a copy of the
// binary in the server's directory, so files written there are in the server's file system.
class RunningServer
{
public:
    // strExtra is placed inside the root element after the fixed settings, so each test adds only
    // the elements it cares about.
    explicit RunningServer(const std::string& strExtra = "", bool bMultithreaded = true, bool bCopyBinary = false)
        : m_Process(bCopyBinary), m_usPort(ServerProcess::FreePort())
    {
        // The HTTP port comes from a second FreePort call and is not kept, so Port() always
        // returns the game port.
        m_Process.WriteFile("server.xml", "<server><port>" + std::to_string(m_usPort) + "</port><httpport>" +
                                              std::to_string(ServerProcess::FreePort()) +
                                              "</httpport><servername>Test Server</servername>"
                                              "<gamemode>Testing</gamemode><multithreaded>" +
                                              (bMultithreaded ? "true" : "false") + "</multithreaded>" + strExtra +
                                              "</server>");
        // The game port is passed both in the file and on the command line. Started() is true only
        // if the process launched and printed the listening line.
        m_bStarted = m_Process.Start({"-port", std::to_string(m_usPort)}) &&
                     m_Process.WaitForOutput("Server is now listening on port");
    }
    // Also runs when an ASSERT ends a test early, because the server object goes out of scope, so
    // no server process is left running.
    ~RunningServer()
    {
        m_Process.WriteInput("quit\n");
        m_Process.WaitForExit();
    }

    bool Started() const { return m_bStarted; }
    uint16_t Port() const { return m_usPort; }
    ServerProcess& Process() { return m_Process; }

    // Returns null on any failure of CTestClient::Join, which lets callers check the result with
    // ASSERT_NE against nullptr.
    std::unique_ptr<CTestClient> Join(const std::string& strName)
    {
        auto pClient = std::make_unique<CTestClient>();
        CHandshake handshake;
        handshake.m_strName = strName;
        if (!pClient->Join("127.0.0.1", m_usPort, handshake))
            return nullptr;
        return pClient;
    }

    // Connects and hands over the request; the disconnect reason, or nothing when the server accepted it.
    std::optional<uint32_t> TryHandshake(const CHandshake& handshake)
    {
        CTestClient client;
        // A failed connect yields 0xFFFFFFFF, which differs from every reason the tests expect, so
        // a dead port can never pass as a refusal.
        if (!client.Connect("127.0.0.1", m_usPort))
            return 0xFFFFFFFFu;
        if (client.Handshake(handshake))
            return std::nullopt;
        // The temporary client is destroyed on return, so an accepted handshake here does not keep
        // holding a slot.
        return client.GetDisconnectReason();
    }

private:
    ServerProcess m_Process;
    uint16_t m_usPort;
    bool m_bStarted = false;
};

// Waits for a server line while the client keeps servicing its connection (its sends go out, it answers pings).
bool WaitForLine(CTestClient& client, ServerProcess& process, const std::string& strLine)
{
    // Gives up after 20 seconds and returns false. The predicate only searches the accumulated
    // output, so a line printed earlier also satisfies it.
    return client.WaitFor([&] { return process.Output().find(strLine) != std::string::npos; },
                          std::chrono::seconds(20));
}

// Any id but a handshake (which would be refused and end the connection) or a quit.
uint8_t RandomId(std::mt19937& random)
{
    uint8_t id = 1;
    while (id == PACKET_CONNECT || id == PACKET_QUIT)
        id = static_cast<uint8_t>(random() % 40);
    return id;
}

// Collects the ids of all packets the client has stored, in arrival order, so a whole sequence can
// be compared in one expectation.
std::vector<uint32_t> Ids(const CTestClient& client)
{
    std::vector<uint32_t> ids;
    for (const auto& packet : client.GetPackets())
        ids.push_back(packet.m_uiId);
    return ids;
}
} // namespace

TEST(ClientLifecycleTest, AcceptSequenceJoinAndQuit)
{
    // The whole scenario runs twice with a fresh server each pass, so both threading modes must
    // give the same sequence and indices.
    for (bool bMultithreaded : {true, false})
    {
        SCOPED_TRACE(bMultithreaded ? "multithreaded" : "single-threaded");
        RunningServer server("", bMultithreaded);
        ASSERT_TRUE(server.Started()) << server.Process().Output();

        CTestClient first;
        ASSERT_TRUE(first.Connect("127.0.0.1", server.Port()));
        CHandshake handshake;
        handshake.m_strName = "First";
        ASSERT_TRUE(first.Handshake(handshake));
        ASSERT_TRUE(first.WaitForPacket(PACKET_CLIENT_LIST).has_value());
        // The file verification packet is expected first even though this server configures no
        // anticheat files.
        EXPECT_EQ(Ids(first),
                  (std::vector<uint32_t>{CTestClient::PACKET_FILE_VERIFICATION, PACKET_CVARS, PACKET_CONNECT_ACCEPTED,
                                         PACKET_GAME_MODE, PACKET_SERVER_NAME, PACKET_CLIENT_LIST}));
        // The first client gets index 0. No sync setting is configured, so 30 is what the server
        // uses without one.
        EXPECT_EQ(first.GetAccepted()->m_uiClientIndex, 0u);
        EXPECT_EQ(first.GetAccepted()->m_usSyncInterval, 30u);
        EXPECT_EQ(first.DecodeLast(PACKET_GAME_MODE, CPacketDecoder::Text), "Testing");
        EXPECT_EQ(first.DecodeLast(PACKET_SERVER_NAME, CPacketDecoder::Text), "Test Server");
        auto list = first.DecodeLast(PACKET_CLIENT_LIST, CPacketDecoder::ClientList);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->m_usMaxPlayers, 32u);
        // The list holds the new client plus the console entry, which sits at index 255 with flags
        // 3.
        ASSERT_EQ(list->m_Clients.size(), 2u);
        EXPECT_EQ(list->m_Clients[0].m_iIndex, 0);
        EXPECT_EQ(list->m_Clients[0].m_strName, "First");
        EXPECT_EQ(list->m_Clients[1].m_iIndex, 255);
        EXPECT_EQ(list->m_Clients[1].m_strName, "Console");
        EXPECT_EQ(list->m_Clients[1].m_ucFlags, 3u);

        // Clearing here limits the next comparison to the packets sent in answer to CompleteJoin.
        first.ClearPackets();
        ASSERT_TRUE(first.CompleteJoin());
        // The world comes between the resource list and the player: minute duration, clock, weather, timer, bridge.
        EXPECT_EQ(Ids(first), (std::vector<uint32_t>{PACKET_RESOURCE_LIST, 130, 103, 104, 109, 110, PACKET_LOCAL_PLAYER,
                                                     PACKET_JOIN_COMPLETE}));

        auto second = server.Join("Second");
        ASSERT_NE(second, nullptr);
        // The join notice reaches the first client asynchronously, so the test waits for it before
        // decoding.
        ASSERT_TRUE(first.WaitForPacket(PACKET_CLIENT_JOINED).has_value());
        auto joined = first.DecodeLast(PACKET_CLIENT_JOINED, CPacketDecoder::ClientJoined);
        ASSERT_TRUE(joined.has_value() && joined->size() == 1);
        EXPECT_EQ((*joined)[0].m_iIndex, 1);
        EXPECT_EQ((*joined)[0].m_strName, "Second");

        // A chat line from a client reaches the server's console.
        second->SendChat("hello from second");
        EXPECT_TRUE(WaitForLine(*second, server.Process(), "Second: hello from second"));

        second->SendQuit(6);
        // Update services the connection so the queued quit actually goes out. Without it the
        // first client would wait for a departure that was never sent.
        second->Update();
        ASSERT_TRUE(first.WaitForPacket(PACKET_CLIENT_LEFT).has_value());
        // The departure notice carries only the leaving index, 1.
        EXPECT_EQ(first.DecodeLast(PACKET_CLIENT_LEFT, CPacketDecoder::ClientIndices), std::vector<int32_t>{1});
        // The slot is free again.
        auto third = server.Join("Third");
        ASSERT_NE(third, nullptr);
        // The third client reuses index 1 instead of taking 2, which proves the quit released the
        // slot.
        EXPECT_EQ(third->GetAccepted()->m_uiClientIndex, 1u);
        EXPECT_NE(server.Process().Output().find("CONNECT: 127.0.0.1 is attempting to connect"), std::string::npos);
    }
}

// Only the first game has the bridge; the clock follows the configured minute duration.
TEST(ClientLifecycleTest, WorldOnJoinFollowsTheGame)
{
    // The game element and a handshake game id of 2 have to agree; the wrong-game refusal case
    // below uses id 2 against the default game.
    RunningServer server("<game>gta:vc</game><minuteduration>0.25</minuteduration>");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Vice";
    handshake.m_ucGameId = 2;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()) && client.Handshake(handshake));
    ASSERT_TRUE(client.WaitForPacket(PACKET_CLIENT_LIST).has_value());
    client.ClearPackets();
    ASSERT_TRUE(client.CompleteJoin());
    // Compared with the default game, packet 110 is missing from the world packets.
    EXPECT_EQ(Ids(client), (std::vector<uint32_t>{PACKET_RESOURCE_LIST, 130, 103, 104, 109, PACKET_LOCAL_PLAYER,
                                                  PACKET_JOIN_COMPLETE}));
    // DecodeLast takes a decoder per payload; the lambda supplies the packet id that GamePacket
    // needs.
    auto duration = client.DecodeLast(130, [](auto payload) { return CPacketDecoder::GamePacket(130, payload); });
    ASSERT_TRUE(duration.has_value());
    // Worked number: a configured minute duration of 0.25 arrives as the integer 250, a factor of
    // 1000.
    EXPECT_EQ(duration->Int(0), 250);
}

TEST(ClientLifecycleTest, RefusalsCarryTheirReasonAndLogLine)
{
    // The version floor makes the two version cases fail. The two-player limit sets up the
    // full-server check after the table.
    RunningServer server("<minclientversion>1.2.0.0</minclientversion><maxplayers>2</maxplayers>");
    ASSERT_TRUE(server.Started()) << server.Process().Output();

    struct Case
    {
        const char* name;
        CHandshake handshake;
        std::optional<uint32_t> reason;
        const char* log;
    };
    auto make = [](auto change)
    {
        CHandshake handshake;
        handshake.m_Version = {1, 2, 0, 0};
        change(handshake);
        return handshake;
    };
    // Rows run in order against one server. "name of 31" is accepted and kept, so the
    // all-uppercase 31-character name that follows collides with it. A null log entry means no
    // line is checked. The name cases bracket the limit: 31 characters are accepted and 32 are
    // refused.
    const Case cases[] = {
        {"protocol", make([](CHandshake& h) { h.m_uiProtocolVersion = 28; }), 2u,
         "CONNECT: 127.0.0.1 (28) revoked connection [UNSUPPORTED CLIENT]"},
        {"old version",
         make(
             [](CHandshake& h) {
                 h.m_Version = {1, 1, 9, 9};
             }),
         2u, "CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]"},
        {"empty name", make([](CHandshake& h) { h.m_strName = ""; }), 9u,
         "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
        {"name of 32", make([](CHandshake& h) { h.m_strName = std::string(32, 'n'); }), 9u, nullptr},
        {"name starting with zero", make([](CHandshake& h) { h.m_strName = std::string("\0abc", 4); }), 9u, nullptr},
        {"wrong game", make([](CHandshake& h) { h.m_ucGameId = 2; }), 3u,
         "CONNECT: Player revoked connection [WRONG GAME]"},
        {"truncated", make([](CHandshake& h) { h.m_bOmitGameId = true; }), 3u, nullptr},
        {"name of 31", make([](CHandshake& h) { h.m_strName = std::string(31, 'n'); }), std::nullopt, nullptr},
        {"same name other case", make([](CHandshake& h) { h.m_strName = std::string(31, 'N'); }), 12u,
         "revoked connection [NICKNAME IN USE]"},
    };
    // Accepted clients are kept alive so their slots stay taken for the later collision and
    // full-server checks.
    std::vector<std::unique_ptr<CTestClient>> kept;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto pClient = std::make_unique<CTestClient>();
        ASSERT_TRUE(pClient->Connect("127.0.0.1", server.Port()));
        bool bAccepted = pClient->Handshake(c.handshake);
        // A case is accepted exactly when it lists no reason; a refused one must also report that
        // exact reason.
        EXPECT_EQ(bAccepted, !c.reason.has_value());
        if (c.reason)
        {
            EXPECT_EQ(pClient->GetDisconnectReason(), *c.reason);
        }
        if (c.log != nullptr)
        {
            EXPECT_TRUE(server.Process().WaitForOutput(c.log)) << server.Process().Output();
        }
        if (bAccepted)
            kept.push_back(std::move(pClient));
    }
    // One player is in; the second fills the server and a third is refused although slots are free.
    auto second = std::make_unique<CTestClient>();
    // At this point the kept 31-character client and this one make two players, reaching the
    // configured maximum.
    ASSERT_TRUE(second->Connect("127.0.0.1", server.Port()));
    CHandshake secondHandshake = make([](CHandshake& h) { h.m_strName = "Second"; });
    ASSERT_TRUE(second->Handshake(secondHandshake));
    // The third handshake is refused with reason 1, and the log names it by its nickname.
    EXPECT_EQ(server.TryHandshake(make([](CHandshake& h) { h.m_strName = "Third"; })), 1u);
    EXPECT_TRUE(server.Process().WaitForOutput("CONNECT: Third revoked connection [SERVER FULL]"));
}

TEST(ClientLifecycleTest, PasswordAndDuplicateNames)
{
    RunningServer server("<password>s3cret</password><duplicatenames>true</duplicatenames>");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    CHandshake none;
    // A handshake without a password is refused with reason 4, and so is each wrong variant below.
    EXPECT_EQ(server.TryHandshake(none), 4u);
    EXPECT_TRUE(server.Process().WaitForOutput("CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"));
    CHandshake wrong;
    // This value differs from the configured password only in letter case, so the comparison is
    // case-sensitive.
    wrong.m_strPassword = "S3cret";
    EXPECT_EQ(server.TryHandshake(wrong), 4u);
    CHandshake lying;
    lying.m_strPassword = "s3cret";
    // The password text is right, but its length field claims 500 bytes; the mismatch is refused
    // with the same reason.
    lying.m_uiPasswordLength = 500;
    EXPECT_EQ(server.TryHandshake(lying), 4u);

    CHandshake right;
    right.m_strPassword = "s3cret";
    CTestClient a, b;
    ASSERT_TRUE(a.Connect("127.0.0.1", server.Port()) && a.Handshake(right));
    right.m_strName = "PLAYER";
    // The second client reuses the same handshake with only the name changed, and the server
    // admits both.
    ASSERT_TRUE(b.Connect("127.0.0.1", server.Port()) && b.Handshake(right));
}

TEST(ClientLifecycleTest, HostileInputLeavesOtherClientsUnaffected)
{
    // Default configuration; the bystander joins first so its connection can be checked after the
    // garbage.
    RunningServer server;
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    auto bystander = server.Join("Bystander");
    ASSERT_NE(bystander, nullptr);

    CTestClient attacker;
    ASSERT_TRUE(attacker.Connect("127.0.0.1", server.Port()));
    // The fixed seed makes every run send the same bytes, so a failure reproduces.
    std::mt19937 random(1234);
    // Packets before the handshake, random bytes with and without the magic, absurd lengths.
    for (int i = 0; i < 200; i++)
    {
        // Each junk datagram is 1 to 64 bytes long.
        std::vector<uint8_t> bytes(1 + random() % 64);
        for (auto& byte : bytes)
            byte = static_cast<uint8_t>(random());
        // Even rounds of at least 8 bytes get the fixed 8-byte header, with a random id at offset
        // 4 and zeros after it. Odd rounds stay entirely random.
        if (i % 2 == 0 && bytes.size() >= 8)
        {
            const uint8_t header[8] = {0x02, 0x34, 0x52, 0x54, RandomId(random), 0, 0, 0};
            std::copy(std::begin(header), std::end(header), bytes.begin());
        }
        attacker.SendRaw(bytes);
    }
    CHandshake handshake;
    handshake.m_strName = "Attacker";
    ASSERT_TRUE(attacker.Handshake(handshake));
    // The declared chat lengths are zero, larger than the payload, and the largest 32-bit value.
    attacker.SendChatWithLength(0, "");
    attacker.SendChatWithLength(5000, "short");
    attacker.SendChatWithLength(0xFFFFFFFFu, "x");
    attacker.SendCommand(std::string(5000, 'c'), "");
    // Adopt takes ownership of the packet built by CreatePacket; resending a handshake after being
    // accepted is one more malformed case.
    Strong<Packet> pSecondHandshake = Strong<Packet>::Adopt(handshake.CreatePacket());
    attacker.SendPacket(pSecondHandshake);
    attacker.SendStreamingState(std::nullopt);
    for (int i = 0; i < 200; i++)
    {
        // These datagrams are 8 to 71 bytes, so the header always fits.
        std::vector<uint8_t> bytes(8 + random() % 64);
        for (auto& byte : bytes)
            byte = static_cast<uint8_t>(random());
        const uint8_t header[8] = {0x02, 0x34, 0x52, 0x54, RandomId(random), 0, 0, 0};
        std::copy(std::begin(header), std::end(header), bytes.begin());
        attacker.SendRaw(bytes);
    }
    // Both connections must still carry chat to the console afterwards, proving neither was
    // dropped.
    attacker.SendChat("still here");
    EXPECT_TRUE(WaitForLine(attacker, server.Process(), "Attacker: still here"));
    bystander->SendChat("me too");
    EXPECT_TRUE(WaitForLine(*bystander, server.Process(), "Bystander: me too"));
}

TEST(ClientLifecycleTest, TenBotsJoinAndQuitInBothModes)
{
    for (bool bMultithreaded : {true, false})
    {
        SCOPED_TRACE(bMultithreaded ? "multithreaded" : "single-threaded");
        RunningServer server("", bMultithreaded);
        ASSERT_TRUE(server.Started()) << server.Process().Output();
        std::vector<std::unique_ptr<CTestClient>> bots;
        // Bots join one after another and must receive indices 0 to 9 in order.
        for (int i = 0; i < 10; i++)
        {
            auto bot = server.Join("Bot" + std::to_string(i));
            ASSERT_NE(bot, nullptr) << i;
            EXPECT_EQ(bot->GetAccepted()->m_uiClientIndex, static_cast<uint32_t>(i));
            bots.push_back(std::move(bot));
        }
        for (auto& bot : bots)
            bot->Disconnect(6);
        // Every slot is free again: a new client takes slot 0.
        auto again = server.Join("Again");
        ASSERT_NE(again, nullptr);
        // All ten slots were released, so the new client gets index 0.
        EXPECT_EQ(again->GetAccepted()->m_uiClientIndex, 0u);
    }
}

namespace
{
// The server's copies of the files a client must prove it has; the client is told the paths.
const char* const VERIFIED_FILES = "<anticheat><file path=\"data/one.dat\" src=\"/one.dat\"/>"
                                   "<file path=\"data/two.dat\" src=\"/two.dat\"/></anticheat>";

// bCopyBinary is set so the two files written here land where the server reads them. The second
// file is 70000 bytes.
struct VerifiedServer : RunningServer
{
    explicit VerifiedServer(const std::string& strExtra = "") : RunningServer(VERIFIED_FILES + strExtra, true, true)
    {
        Process().WriteFile("one.dat", "first file");
        Process().WriteFile("two.dat", std::string(70000, 'x'));
    }

    // A client holding the same files as the server, connected and handed over, not yet joined.
    std::unique_ptr<CTestClient> Connect(const std::string& strName, CTestClient::EVerificationAnswer eAnswer)
    {
        auto pClient = std::make_unique<CTestClient>();
        pClient->SetVerificationFile("data/one.dat", Bytes("first file"));
        pClient->SetVerificationFile("data/two.dat", Bytes(std::string(70000, 'x')));
        pClient->SetVerificationAnswer(eAnswer);
        CHandshake handshake;
        handshake.m_strName = strName;
        if (!pClient->Connect("127.0.0.1", Port()) || !pClient->Handshake(handshake))
            return nullptr;
        return pClient;
    }

    // Copies the characters unchanged, byte for byte.
    static std::vector<uint8_t> Bytes(const std::string& strText) { return {strText.begin(), strText.end()}; }
};

// Returns nullopt if the challenge never arrives or fails to decode.
std::optional<SFileChallenge> Challenge(CTestClient& client)
{
    if (!client.WaitForPacket(CTestClient::PACKET_FILE_VERIFICATION))
        return std::nullopt;
    return client.DecodeLast(CTestClient::PACKET_FILE_VERIFICATION, CPacketDecoder::FileChallenge);
}
} // namespace

TEST(FileVerificationTest, AClientWithTheServersFilesIsVerifiedAndJoins)
{
    VerifiedServer server;
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    auto pClient = server.Connect("Honest", CTestClient::EVerificationAnswer::CORRECT);
    ASSERT_NE(pClient, nullptr);
    auto challenge = Challenge(*pClient);
    ASSERT_TRUE(challenge);
    // The paths come back in configuration order, as written in the anticheat element.
    EXPECT_EQ(challenge->m_ucVersion, 1);
    EXPECT_EQ(challenge->m_Paths, (std::vector<std::string>{"data/one.dat", "data/two.dat"}));
    ASSERT_TRUE(pClient->CompleteJoin()) << server.Process().Output();
    EXPECT_FALSE(pClient->IsDisconnected());
}

TEST(FileVerificationTest, BadAnswersAreDisconnectedWithTheAntiCheatReason)
{
    VerifiedServer server;
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    auto pHonest = server.Connect("Honest", CTestClient::EVerificationAnswer::CORRECT);
    ASSERT_NE(pHonest, nullptr);
    ASSERT_TRUE(pHonest->CompleteJoin());
    // The honest client's answer is kept for the replay case, where it is sent back against a new
    // challenge and fails on the first file.
    const std::vector<uint8_t> recorded = pHonest->GetLastVerificationAnswer();

    struct Case
    {
        const char* szName;
        CTestClient::EVerificationAnswer eAnswer;
        // Builds the answer sent by hand from the challenge; null when the client answers on its own.
        std::function<std::vector<uint8_t>(CTestClient&, const SFileChallenge&)> answer;
        const char* szFailed;
    };
    // Each row names the first item the server's log must blame. Dropping the last byte fails on
    // the second file, and answering one path short fails on the count.
    const Case cases[] = {
        {"WrongDigest", CTestClient::EVerificationAnswer::WRONG_DIGEST, nullptr, "[data/one.dat]"},
        {"Replayed", CTestClient::EVerificationAnswer::NONE,
         [&](CTestClient&, const SFileChallenge&) { return recorded; }, "[data/one.dat]"},
        {"Truncated", CTestClient::EVerificationAnswer::NONE,
         [](CTestClient& client, const SFileChallenge& challenge)
         {
             std::vector<uint8_t> answer = client.MakeVerificationAnswer(challenge);
             answer.pop_back();
             return answer;
         },
         "[data/two.dat]"},
        {"WrongCount", CTestClient::EVerificationAnswer::NONE,
         [](CTestClient& client, const SFileChallenge& challenge)
         {
             SFileChallenge fewer = challenge;
             fewer.m_Paths.pop_back();
             return client.MakeVerificationAnswer(fewer);
         },
         "[wrong file count]"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.szName);
        auto pClient = server.Connect(test.szName, test.eAnswer);
        ASSERT_NE(pClient, nullptr);
        // Rows with a builder answer by hand after reading the challenge; the others rely on the
        // client's automatic behaviour.
        if (test.answer)
        {
            auto challenge = Challenge(*pClient);
            ASSERT_TRUE(challenge);
            pClient->SendFileVerification(test.answer(*pClient, *challenge));
        }
        ASSERT_TRUE(pClient->WaitFor([&] { return pClient->IsDisconnected(); }));
        // Every bad answer ends with reason 14.
        EXPECT_EQ(pClient->GetDisconnectReason(), 14u);
        // The log line names the client and what failed first.
        const std::string strLine = std::string("ANTICHEAT: ") + test.szName + " (";
        // The honest client is serviced while waiting, and its survival is checked after the loop.
        ASSERT_TRUE(WaitForLine(*pHonest, server.Process(), strLine));
        const std::string output = server.Process().Output();
        size_t uiLine = output.find(strLine);
        ASSERT_NE(uiLine, std::string::npos);
        // The failure is searched for only from the start of this client's line onward, so an
        // earlier client's line cannot match.
        EXPECT_NE(output.find(test.szFailed, uiLine), std::string::npos) << output.substr(uiLine, 200);
    }
    EXPECT_FALSE(pHonest->IsDisconnected());
}

TEST(FileVerificationTest, OnlyTheAnswerPassesBeforeVerificationAndOnlyOnce)
{
    VerifiedServer server;
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    auto pClient = server.Connect("Gated", CTestClient::EVerificationAnswer::NONE);
    ASSERT_NE(pClient, nullptr);
    auto challenge = Challenge(*pClient);
    ASSERT_TRUE(challenge);
    // Dropped: the client is not verified yet.
    pClient->SendJoined();
    pClient->SendChat("before");
    pClient->SendFileVerification(pClient->MakeVerificationAnswer(*challenge));
    pClient->SendChat("after");
    // The server's replies arrive in order: had the join notice counted, its completion would precede this line.
    ASSERT_TRUE(pClient->WaitFor(
        [&]
        {
            for (const SChatMessage& message : pClient->GetChat())
                if (message.m_strText == "Gated: after")
                    return true;
            return false;
        }));
    // The early join notice did not count, and the early chat never reached the console.
    EXPECT_FALSE(pClient->IsJoined());
    EXPECT_EQ(server.Process().Output().find("Gated: before"), std::string::npos);
    ASSERT_TRUE(pClient->CompleteJoin());

    // A second answer, even a wrong one, is dropped once verified.
    pClient->SendFileVerification(pClient->MakeVerificationAnswer(*challenge, false));
    pClient->SendChat("still here");
    ASSERT_TRUE(WaitForLine(*pClient, server.Process(), "Gated: still here"));
    EXPECT_FALSE(pClient->IsDisconnected());
    EXPECT_EQ(server.Process().Output().find("ANTICHEAT"), std::string::npos);
}

TEST(FileVerificationTest, AClientThatNeverAnswersIsDisconnectedInTimeAndGivesItsSlotBack)
{
    // A limit of two lets the two silent clients fill the server.
    VerifiedServer server("<maxplayers>2</maxplayers>");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    std::vector<std::unique_ptr<CTestClient>> silent;
    for (const char* szName : {"Silent1", "Silent2"})
    {
        silent.push_back(server.Connect(szName, CTestClient::EVerificationAnswer::NONE));
        ASSERT_NE(silent.back(), nullptr);
        ASSERT_TRUE(Challenge(*silent.back()));
    }
    // While both clients await verification they still hold their slots, so a third connection is
    // refused.
    EXPECT_EQ(server.Connect("TooEarly", CTestClient::EVerificationAnswer::CORRECT), nullptr) << "the server is full";

    // Both are dropped with the verification's reason once their answer is overdue, each with a line.
    ASSERT_TRUE(silent.front()->WaitFor(
        [&]
        {
            // The predicate runs on the first client's wait, so the second client is serviced by
            // hand here.
            silent.back()->Update();
            return silent.front()->IsDisconnected() && silent.back()->IsDisconnected();
        },
        std::chrono::seconds(30)))
        << server.Process().Output();
    for (const auto& pClient : silent)
        EXPECT_EQ(pClient->GetDisconnectReason(), 14u);
    const std::string strOutput = server.Process().Output();
    // Each log line carries the client's index in parentheses, 0 and 1 here, and states the
    // 10-second limit.
    EXPECT_NE(strOutput.find("ANTICHEAT: Silent1 (0) failed the file verification [no answer within 10 seconds]"),
              std::string::npos)
        << strOutput;
    EXPECT_NE(strOutput.find("ANTICHEAT: Silent2 (1) failed"), std::string::npos);

    auto pPlayer = server.Connect("Player", CTestClient::EVerificationAnswer::CORRECT);
    ASSERT_NE(pPlayer, nullptr);
    ASSERT_TRUE(pPlayer->CompleteJoin());
    // A client that answered in time keeps its place past the deadline.
    pPlayer->WaitFor([] { return false; }, std::chrono::seconds(12));
    EXPECT_FALSE(pPlayer->IsDisconnected());
}
