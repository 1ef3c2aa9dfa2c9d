/*
 * Runs a real server with a Lua script through ScriptedServer and joins TestClient players to
 * check chat relay, script messages, IP bans and server settings. Chat checks look for an exact
 * text and value pair in the client's received chat. Waits poll through the client's WaitFor for
 * up to WAIT, either for chat or for a server output line. ChatRoomTest gives each test Alice and
 * Bob already joined to a script that logs every chat, cancels one line and answers the "whisper"
 * command.
 */
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "ScriptedServer.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{
// Upper limit for each wait on chat, output or a ban running out.
constexpr auto WAIT = std::chrono::seconds(20);
// Player chat arrives with 1 in the colour field, which HasChat compares.
constexpr uint32_t CHAT_TYPE_CHAT = 1;
// The value script messages carry when no colour is given.
constexpr uint32_t LIME = 0xFF00FF00;

// Takes a copy of the chat received so far and needs both text and value to match exactly.
bool HasChat(const CTestClient& client, const std::string& strText, uint32_t uiValue)
{
    std::vector<SChatMessage> chat = client.GetChat();
    return std::any_of(chat.begin(), chat.end(),
                       [&](const SChatMessage& message)
                       { return message.m_strText == strText && message.m_uiColour == uiValue; });
}

// Polls until the chat shows up or WAIT runs out.
bool WaitForChat(CTestClient& client, const std::string& strText, uint32_t uiValue)
{
    return client.WaitFor([&] { return HasChat(client, strText, uiValue); }, WAIT);
}

// Uses the client's WaitFor only to poll the server's output for the line.
bool WaitForLine(CTestClient& client, ServerProcess& process, const std::string& strLine)
{
    return client.WaitFor([&] { return process.Output().find(strLine) != std::string::npos; }, WAIT);
}

// Alice and Bob joined to a server whose script cancels the chat line "secret" and answers the command "whisper".
class ChatRoomTest : public ::testing::Test
{
protected:
    // The script prints every chat line it sees and cancels the line "secret". "whisper" sends one
    // line to everyone but its caller and another to the caller alone, with its own colour.
    ChatRoomTest()
        : m_Server(R"(
            addEventHandler('OnPlayerChat', function(event, client, text)
                print('chat seen: ' .. text)
                if text == 'secret' then event:preventDefault() end
            end)
            addCommandHandler('whisper', function(command, parameters, client)
                messageAllExcept('not you', client)
                messageClient('just you', client, 0xFF112233)
            end)
        )")
    {
    }

    // An ASSERT failure in SetUp skips the test body, so both clients are joined whenever a test
    // runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.Started()) << m_Server.Process().Output();
        m_pAlice = m_Server.Join("Alice");
        m_pBob = m_Server.Join("Bob");
        ASSERT_TRUE(m_pAlice && m_pBob);
    }

    ScriptedServer m_Server;
    std::unique_ptr<CTestClient> m_pAlice;
    std::unique_ptr<CTestClient> m_pBob;
};
} // namespace

// Chat goes to every client, is printed by the server, and can be cancelled by a script handler.
TEST_F(ChatRoomTest, ChatReachesEveryClientUnlessAHandlerCancelsIt)
{
    CTestClient& alice = *m_pAlice;
    CTestClient& bob = *m_pBob;
    alice.SendChat("hello all");
    EXPECT_TRUE(WaitForChat(alice, "Alice: hello all", CHAT_TYPE_CHAT));
    EXPECT_TRUE(WaitForChat(bob, "Alice: hello all", CHAT_TYPE_CHAT));
    EXPECT_TRUE(m_Server.Process().WaitForOutput("Alice: hello all\n"));

    alice.SendChat("secret");
    // Waiting for the handler's own line proves the secret was handled before the absence checks
    // below.
    EXPECT_TRUE(WaitForLine(alice, m_Server.Process(), "chat seen: secret"));
    alice.SendChat("after");
    EXPECT_TRUE(WaitForChat(alice, "Alice: after", CHAT_TYPE_CHAT));
    // The relay is ordered, so a relayed secret would have come before this line.
    EXPECT_TRUE(WaitForChat(bob, "Alice: after", CHAT_TYPE_CHAT));
    EXPECT_FALSE(HasChat(bob, "Alice: secret", CHAT_TYPE_CHAT));
    // A cancelled line is not printed by the server either.
    EXPECT_EQ(m_Server.Process().Output().find("Alice: secret"), std::string::npos);

    // "say" typed on the console reaches clients with "Console" as the sender.
    m_Server.Process().WriteInput("say from the console\n");
    EXPECT_TRUE(WaitForChat(alice, "Console: from the console", CHAT_TYPE_CHAT));
    EXPECT_TRUE(WaitForChat(bob, "Console: from the console", CHAT_TYPE_CHAT));
}

TEST_F(ChatRoomTest, ScriptMessagesReachTheirClientsWithTheirColour)
{
    CTestClient& alice = *m_pAlice;
    CTestClient& bob = *m_pBob;
    // The second call gives an empty text with an explicit colour; both must be delivered.
    ASSERT_TRUE(m_Server.Run("message('to all')"));
    ASSERT_TRUE(m_Server.Run("message('', 0x11223344)"));
    EXPECT_TRUE(WaitForChat(alice, "to all", LIME));
    EXPECT_TRUE(WaitForChat(bob, "", 0x11223344));

    // The whisper handler must send each client only its own line.
    ASSERT_TRUE(alice.SendCommand("whisper", ""));
    EXPECT_TRUE(WaitForChat(alice, "just you", 0xFF112233));
    EXPECT_TRUE(WaitForChat(bob, "not you", LIME));
    EXPECT_FALSE(HasChat(bob, "just you", 0xFF112233));
    // Alice's copy would have come before the one meant for her alone.
    EXPECT_FALSE(HasChat(alice, "not you", LIME));

    // A client argument must be a client.
    ASSERT_TRUE(m_Server.Run("return pcall(messageClient, 'x', thisResource)", "false"));
}

// TryHandshake gives the disconnect reason when the handshake is refused and nullopt when it is
// admitted.
TEST(ChatAndBansTest, BannedAddressIsRefusedUntilTheBanEnds)
{
    ScriptedServer server("");
    ASSERT_TRUE(server.Started()) << server.Process().Output();

    ASSERT_TRUE(server.Run("server.banIP('127.0.0.1', 1500)"));
    EXPECT_EQ(server.TryHandshake(), std::optional<uint32_t>(DISCONNECT_BANNED));
    EXPECT_TRUE(server.Process().WaitForOutput("CONNECT: 127.0.0.1 revoked connection [BANNED]"));
    // The ban runs out on its own.
    std::optional<uint32_t> result = DISCONNECT_BANNED;
    // Keeps trying until the handshake is no longer refused as banned or WAIT runs out.
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (result == std::optional<uint32_t>(DISCONNECT_BANNED) && std::chrono::steady_clock::now() < deadline)
        result = server.TryHandshake();
    EXPECT_EQ(result, std::nullopt);
    ASSERT_TRUE(server.Run("return server.isIPBanned('127.0.0.1')", "false"));

    // Without a duration the ban has no end, until it is lifted.
    ASSERT_TRUE(server.Run("server.banIP('127.0.0.1')"));
    ASSERT_TRUE(server.Run("return server.isIPBanned('127.0.0.1')", "true"));
    EXPECT_EQ(server.TryHandshake(), std::optional<uint32_t>(DISCONNECT_BANNED));
    // The first unban returns true because a ban was lifted; the second finds none and returns
    // false.
    ASSERT_TRUE(server.Run("return server.unbanIP('127.0.0.1')", "true"));
    ASSERT_TRUE(server.Run("return server.unbanIP('127.0.0.1')", "false"));
    EXPECT_EQ(server.TryHandshake(), std::nullopt);

    // A ban with duration 0 followed by unbanAllIPs leaves the address free to join.
    ASSERT_TRUE(server.Run("server.banIP('127.0.0.1', 0) server.unbanAllIPs()"));
    EXPECT_EQ(server.TryHandshake(), std::nullopt);
}

// Covers server settings read and written from the script, including those pushed to an already
// joined client.
TEST(ChatAndBansTest, ServerSettingsReachJoinedClients)
{
    ScriptedServer server("");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    auto bot = server.Join("Bot");
    ASSERT_TRUE(bot);
    // A name set to 100 characters is cut to these 63.
    const std::string strCut(63, 'n');

    ASSERT_TRUE(server.Run("return server.name", ""));
    ASSERT_TRUE(server.Run("server.name = string.rep('n', 100) return server.name", strCut));
    // The cut name must reach the client as a PACKET_SERVER_NAME carrying the same text.
    EXPECT_TRUE(bot->WaitFor(
        [&] { return bot->DecodeLast(PACKET_SERVER_NAME, CPacketDecoder::Text) == std::optional(strCut); }, WAIT));
    ASSERT_TRUE(server.Run("server.gameMode = 'Racing' return server.gameMode", "Racing"));
    EXPECT_TRUE(bot->WaitFor(
        [&] { return bot->DecodeLast(PACKET_GAME_MODE, CPacketDecoder::Text) == std::optional<std::string>("Racing"); },
        WAIT));

    ASSERT_TRUE(server.Run("return server.port", std::to_string(server.Port())));
    ASSERT_TRUE(server.Run("return server.maxClients", "32"));
    ASSERT_TRUE(server.Run("return server.game", "1"));
    // Setting a rule twice keeps the last value.
    ASSERT_TRUE(server.Run(
        "server.setRule('mode', 'race') server.setRule('mode', 'derby') return server.getRule('mode')", "derby"));
    ASSERT_TRUE(server.Run("return server.getRule('none')", "nil"));

    // The script's shutdown must end the process with exit code 0.
    ASSERT_TRUE(server.Run("server.shutdown()"));
    EXPECT_TRUE(server.Process().WaitForOutput("Script requested server shutdown!"));
    EXPECT_EQ(server.Process().WaitForExit(), std::optional<int>(0));
}
