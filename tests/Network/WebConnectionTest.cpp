/*
 * Tests WebConnection's framing and its client-server exchange over loopback. CRecorder overrides
 * the callbacks to count connects, disconnects and parsed packets. With m_bRawMessages set, it
 * keeps each raw message instead of passing it to the base parser, and it can call StopServer from
 * inside that callback. PollUntil drives both ends' UpdateNetwork until a condition holds or ten
 * seconds pass.
 */
#include "Network/WebConnection.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Network/Packet.h"
#include "support/FreePort.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
// Records what reaches the overridable operations; can stop itself from inside a callback.
class CRecorder : public WebConnection
{
public:
    CRecorder() : WebConnection("test") {}

    void Feed(const std::string& strBytes)
    {
        // Goes through the overridden ProcessMessage, so the base parser handles the bytes unless
        // m_bRawMessages is set.
        ProcessMessage(7, reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size());
    }

    std::vector<std::pair<uint32_t, size_t>> m_Packets;
    std::vector<std::string> m_Messages;
    int m_iConnects = 0;
    int m_iDisconnects = 0;
    bool m_bStopOnMessage = false;
    bool m_bRawMessages = false;
    bool m_bActiveAfterStop = false;

protected:
    void ProcessMessage(ConnectionId connection, const uint8_t* pData, size_t length) override
    {
        if (!m_bRawMessages)
            return WebConnection::ProcessMessage(connection, pData, length);
        m_Messages.emplace_back(reinterpret_cast<const char*>(pData), length);
        if (m_bStopOnMessage)
        {
            // IsActive is read right after StopServer, so the test can see whether the stop took
            // effect while still inside the poll.
            StopServer();
            m_bActiveAfterStop = IsActive();
        }
    }
    void ProcessPacket(ConnectionId, uint32_t uiId, Stream* pStream) override
    {
        // Records the packet id together with the bytes left unread after the header, for example
        // 3 for a frame ending in "abc".
        m_Packets.emplace_back(uiId, static_cast<size_t>(pStream->GetLength() - pStream->Tell()));
    }
    void OnPlayerConnect(ConnectionId) override { m_iConnects++; }
    void OnPlayerDisconnect(ConnectionId) override { m_iDisconnects++; }
};

template <typename TCondition> bool PollUntil(CRecorder& a, CRecorder& b, TCondition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is checked before each round, so a condition that already holds returns at
    // once without polling.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        a.UpdateNetwork();
        b.UpdateNetwork();
    }
    return true;
}

const std::string MAGIC_AND_ID("\x02\x34\x52\x54\x05\x00\x00\x00", 8);
} // namespace

TEST(WebConnectionTest, OnlyFramesWithMarkerMagicAndIdReachProcessPacket)
{
    CRecorder recorder;
    recorder.Feed("\x86" + MAGIC_AND_ID);
    recorder.Feed("\x86" + MAGIC_AND_ID + "abc");
    recorder.Feed("\x86" + MAGIC_AND_ID.substr(0, 7));
    recorder.Feed(MAGIC_AND_ID + "x");
    recorder.Feed("\x86\x02\x34\x52\x55\x05\x00\x00\x00");
    recorder.Feed("");
    // Only the complete header, with or without a payload, is accepted. The truncated header, the
    // frame without the leading byte, the altered header and the empty frame are all dropped
    // before ProcessPacket.
    EXPECT_EQ(recorder.m_Packets, (std::vector<std::pair<uint32_t, size_t>>{{5, 0}, {5, 3}}));
    // Nothing started: polling and stopping do nothing.
    recorder.UpdateNetwork();
    recorder.StopServer();
    EXPECT_FALSE(recorder.IsActive());
}

TEST(WebConnectionTest, AClientAndAServerExchangeFramesAndAStopInsideACallbackWaitsForThePollToEnd)
{
    CRecorder server;
    CRecorder client;
    server.m_bRawMessages = client.m_bRawMessages = true;
    const uint16_t usPort = FindFreeLoopbackPort();
    ASSERT_TRUE(server.StartServer(usPort, "127.0.0.1"));
    // A second listener on the same port fails at once.
    CRecorder other;
    EXPECT_FALSE(other.StartServer(usPort, "127.0.0.1"));

    // A URL that does not use the ws scheme is refused at once.
    EXPECT_FALSE(client.Connect("http://127.0.0.1/", "p", ""));
    ASSERT_TRUE(client.Connect(("ws://127.0.0.1:" + std::to_string(usPort) + "/").c_str(), nullptr, "X-Test: 1\r\n"));
    ASSERT_TRUE(PollUntil(server, client, [&] { return server.m_iConnects == 1 && client.m_iConnects == 1; }));

    Packet packet(9);
    CBinaryWriter(&packet).WriteString("payload");
    server.SendPacket(&packet);
    client.SendPacket(&packet);
    ASSERT_TRUE(PollUntil(server, client, [&] { return !server.m_Messages.empty() && !client.m_Messages.empty(); }));
    // Raw mode bypasses parsing, so each side must receive exactly the bytes of the packet the
    // other side sent.
    const std::string strExpected(reinterpret_cast<const char*>(packet.GetBytes()), packet.GetSize());
    EXPECT_EQ(server.m_Messages[0], strExpected);
    EXPECT_EQ(client.m_Messages[0], strExpected);

    // A message larger than the limit closes that connection.
    std::string strHuge(WebConnection::MAX_MESSAGE_SIZE + 1, 'x');
    Packet huge(1, false);
    huge.Write(strHuge.data(), strHuge.size());
    client.SendPacket(&huge);
    // The oversized frame never reaches the server's raw callback: its message count stays at one,
    // and the connection is gone from both ends.
    ASSERT_TRUE(PollUntil(server, client, [&] { return server.m_iDisconnects == 1 && client.m_iDisconnects == 1; }));
    EXPECT_EQ(server.m_Messages.size(), 1u);
    EXPECT_TRUE(server.GetConnections().empty());

    // Reconnect, then stop the client from inside its own message callback.
    client.StopServer();
    // The client was stopped first so the same object can connect again.
    ASSERT_TRUE(client.Connect(("ws://127.0.0.1:" + std::to_string(usPort) + "/").c_str(), nullptr, ""));
    ASSERT_TRUE(PollUntil(server, client, [&] { return server.m_iConnects == 2 && client.m_iConnects == 2; }));
    client.m_bStopOnMessage = true;
    server.SendPacket(&packet);
    ASSERT_TRUE(PollUntil(server, client, [&] { return client.m_Messages.size() == 2; }));
    // The client is still active right after StopServer inside the callback, but inactive once the
    // poll returns, so the stop is carried out after the poll ends.
    EXPECT_TRUE(client.m_bActiveAfterStop);
    EXPECT_FALSE(client.IsActive());
    ASSERT_TRUE(PollUntil(server, client, [&] { return server.m_iDisconnects == 2; }));
}
