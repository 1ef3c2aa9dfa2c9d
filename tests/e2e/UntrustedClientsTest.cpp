/*
 * End-to-end checks that client input cannot forge server output or overload scripts: control
 * characters in names, escaped chat in the log, repeated join notices, a chat limit of one line a
 * second, deeply nested network event arguments, and short sync records. The fixture's counting
 * script answers "mark", which serves as a barrier: one client's packets are handled in order, so
 * the answer shows everything sent before it has been processed. Rate-limited warnings are checked
 * by counting them in the output.
 */
#include "Multiplayer/NetObjectFlags.h"
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "ResourceServer.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{
// Returns null when the join fails, so callers can assert on the pointer.
std::unique_ptr<CTestClient> JoinAs(ResourceServer& server, const std::string& strName)
{
    auto pClient = std::make_unique<CTestClient>();
    CHandshake handshake;
    handshake.m_strName = strName;
    return pClient->Join("127.0.0.1", server.Port(), handshake) ? std::move(pClient) : nullptr;
}

// Counts what scripts see and answers the command "mark" with a numbered line, so a test knows when the server has
// worked through everything a client sent before it.
constexpr const char* COUNTING_SCRIPT = R"(
    local joins, chats = 0, 0
    addEventHandler('OnPlayerJoined', function(event, client) joins = joins + 1 end)
    addEventHandler('OnPlayerChat', function(event, client, text) chats = chats + 1 end)
    addCommandHandler('mark', function(command, text, client)
        print('mark ' .. text .. ': joins ' .. joins .. ' chats ' .. chats)
    end)
)";

class UntrustedClientsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Server.AddLuaResource("count", COUNTING_SCRIPT);
        ASSERT_TRUE(m_Server.Start("<resource src=\"count\"/>", "<chatlimit>1</chatlimit>"));
        ASSERT_TRUE(m_Server.Process().WaitForOutput("1/1 Resources loaded, 0 failed"));
    }

    // Sends the command "mark" and waits for the script's answer; the text after "joins".
    std::string Mark(CTestClient& client, const std::string& strLabel)
    {
        // For example, "1 chats 0". Returns an empty string when the command cannot be sent or no
        // answer arrives.
        std::string strPrefix = "mark " + strLabel + ": joins ";
        if (!client.SendCommand("mark", strLabel) ||
            !client.WaitFor([&] { return Output().find(strPrefix) != std::string::npos; }))
            return "";
        std::string strOutput = Output();
        // find cannot miss here because WaitFor has just seen the prefix; the substring runs to
        // the next newline.
        size_t at = strOutput.find(strPrefix) + strPrefix.size();
        return strOutput.substr(at, strOutput.find('\n', at) - at);
    }

    std::string Output() { return m_Server.Process().Output(); }

    ResourceServer m_Server;
};

TEST_F(UntrustedClientsTest, NamesWithControlCharactersAreRefusedAndChatIsLoggedEscapedButRelayedAsTyped)
{
    // The names hold a newline, an escape sequence and a tab. All three must be refused for an
    // invalid nickname and never printed raw, so neither the forged CONNECT line nor the
    // screen-clear sequence reaches the output.
    for (const std::string& strName : {std::string("x\nCONNECT: 10.0.0.1 revoked connection [BANNED]"),
                                       std::string("\x1b[2Jwiped"), std::string("tab\tname")})
    {
        CTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_Server.Port()));
        CHandshake handshake;
        handshake.m_strName = strName;
        EXPECT_FALSE(client.Handshake(handshake));
        EXPECT_EQ(client.GetDisconnectReason(), static_cast<uint32_t>(DISCONNECT_INVALIDNICKNAME));
    }
    EXPECT_EQ(m_Server.Process().CountInOutput("[INVALID NICKNAME]"), 3u);
    EXPECT_EQ(Output().find("10.0.0.1 revoked"), std::string::npos);
    EXPECT_EQ(Output().find("wiped"), std::string::npos);

    auto pSpeaker = JoinAs(m_Server, "Speaker");
    auto pListener = JoinAs(m_Server, "Listener");
    ASSERT_TRUE(pSpeaker && pListener);
    // The listener must get the text byte for byte, while the server output shows \n and \x1B
    // escaped, with no raw newline before the forged CONNECT.
    ASSERT_TRUE(pSpeaker->SendChat("hi\nCONNECT: 10.0.0.2 revoked connection [BANNED]\x1b[2J"));
    EXPECT_TRUE(pListener->WaitFor(
        [&]
        {
            pSpeaker->Update();
            auto chat = pListener->GetChat();
            return std::any_of(
                chat.begin(), chat.end(),
                [](const SChatMessage& message)
                { return message.m_strText == "Speaker: hi\nCONNECT: 10.0.0.2 revoked connection [BANNED]\x1b[2J"; });
        }));
    EXPECT_NE(Output().find("Speaker: hi\\nCONNECT: 10.0.0.2 revoked connection [BANNED]\\x1B[2J"), std::string::npos);
    EXPECT_EQ(Output().find("\nCONNECT: 10.0.0.2"), std::string::npos);
}

TEST_F(UntrustedClientsTest, ARepeatedJoinedNoticeIsIgnored)
{
    auto pClient = JoinAs(m_Server, "Joiner");
    ASSERT_TRUE(pClient);
    // Fifty join notices must still count as one join and draw one join-complete packet and one
    // resource list.
    for (int i = 0; i < 50; i++)
        ASSERT_TRUE(pClient->SendJoined());
    EXPECT_EQ(Mark(*pClient, "after"), "1 chats 0");
    EXPECT_EQ(pClient->CountPackets(PACKET_JOIN_COMPLETE), 1u);
    EXPECT_EQ(pClient->CountPackets(PACKET_RESOURCE_LIST), 1u);
}

TEST_F(UntrustedClientsTest, ChatBeyondTheLimitIsDroppedWithOneWarningAndScriptsSeeWhatWasRelayed)
{
    auto pSpammer = JoinAs(m_Server, "Spammer");
    auto pListener = JoinAs(m_Server, "Listener");
    ASSERT_TRUE(pSpammer && pListener);
    constexpr int SENT = 40;
    for (int i = 0; i < SENT; i++)
        ASSERT_TRUE(pSpammer->SendChat("spam " + std::to_string(i)));
    std::string strCounts = Mark(*pSpammer, "spam");
    ASSERT_FALSE(strCounts.empty());
    // Reads the number after "chats " from the mark answer.
    int iSeen = std::stoi(strCounts.substr(strCounts.find("chats ") + 6));
    // One a second with a burst of two: a few get through however slowly the lines are worked off, never all.
    EXPECT_GE(iSeen, 2);
    EXPECT_LE(iSeen, 10);
    EXPECT_TRUE(pListener->WaitFor(
        [&]
        {
            auto chat = pListener->GetChat();
            return std::count_if(chat.begin(), chat.end(),
                                 [](const SChatMessage& message)
                                 { return message.m_strText.starts_with("Spammer: spam"); }) == iSeen;
        }));
    // Only one warning is printed, however many lines were dropped.
    EXPECT_EQ(m_Server.Process().CountInOutput("sends more than 1 chat lines a second"), 1u);
    // The other client is not held back by the spammer's bucket.
    ASSERT_TRUE(pListener->SendChat("still here"));
    EXPECT_TRUE(pListener->WaitFor([&] { return Output().find("Listener: still here") != std::string::npos; }));
}

TEST_F(UntrustedClientsTest, MalformedInputIsReportedOnceInTenSecondsWithoutTheParsersOwnLines)
{
    auto pClient = JoinAs(m_Server, "Garbler");
    ASSERT_TRUE(pClient);
    // Wraps the integer in 40 levels of single-item arrays. Sent twenty times, this must give one
    // failure line with the event name escaped and none of the parser's own lines such as
    // CArgument::Create.
    CWireValue nested = CWireValue::Integer(1);
    for (int i = 0; i < 40; ++i)
    {
        CWireValue outer;
        outer.m_ucKind = CWireValue::KIND_ARRAY;
        outer.m_Items = {nested};
        nested = outer;
    }
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(pClient->SendNetworkEvent("deep\n[forged]", {nested}));
    ASSERT_FALSE(Mark(*pClient, "garbled").empty());
    std::string strOutput = Output();
    EXPECT_EQ(m_Server.Process().CountInOutput("Failed to read network arguments for network event deep\\n[forged]."),
              1u);
    EXPECT_EQ(strOutput.find("CArgument::Create"), std::string::npos);
    EXPECT_EQ(strOutput.find("\n[forged]"), std::string::npos);
}

// Three reliable sync packets, each with 2000 header-only records naming the client's own player,
// must give one "too short" line and leave the client connected.
TEST(UntrustedSyncTest, ShortRecordsForTheClientsOwnPlayerAreReportedOnceInTenSeconds)
{
    ResourceServer server;
    server.AddLuaResource("spawn", R"(
        addEventHandler('OnPlayerJoined', function(event, client) spawnPlayer(client, Vec3(0.0, 0.0, 3.0), 0.0, 0) end)
        addCommandHandler('mark', function(command, text, client) print('marked ' .. text) end)
    )");
    ASSERT_TRUE(server.Start("<resource src=\"spawn\"/>"));
    auto pClient = JoinAs(server, "Syncer");
    ASSERT_TRUE(pClient);
    ASSERT_TRUE(pClient->WaitFor(
        [&]
        {
            // INVALID_NETWORK_ID covers both cases, no such packet yet and an invalid id, so the
            // wait ends only when a real player id has arrived.
            return pClient->DecodeLast(PACKET_LOCAL_PLAYER, CPacketDecoder::LocalPlayer).value_or(INVALID_NETWORK_ID) !=
                   INVALID_NETWORK_ID;
        }))
        << server.Process().Output();
    const int32_t iPlayer = *pClient->DecodeLast(PACKET_LOCAL_PLAYER, CPacketDecoder::LocalPlayer);
    // Records with a header and nothing after it: each is too short for the player it names.
    const std::vector<SElementRecord> records(2000, SElementRecord{ELEMENT_PLAYER, iPlayer, {}});
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(pClient->SendSync(records, PACKET_RELIABLE));
    ASSERT_TRUE(pClient->WaitFor([&] { return server.Process().Output().find("is too short") != std::string::npos; }));
    // A command round trip later, every record the first packet held has been read.
    ASSERT_TRUE(pClient->SendCommand("mark", "done"));
    ASSERT_TRUE(pClient->WaitFor([&] { return server.Process().Output().find("marked done") != std::string::npos; }));
    EXPECT_EQ(server.Process().CountInOutput("is too short; skipped"), 1u);
    EXPECT_FALSE(pClient->IsDisconnected());
}
} // namespace
