/*
 * Drives the ENet-based transport over loopback, mostly with a parameterised fixture that runs
 * every TransportTest in three ways: single-threaded, and threaded with one or two hosts sharing
 * the port. The fixture starts a listening server that reports into a recording sink. AddClient
 * connects a client and waits until both sides have seen the connect, and Pump updates the server
 * and every client until a condition holds or ten seconds pass. A raw UDP socket sends datagrams
 * that are not ENet traffic, for the datagram hook. SharedPortTest restarts the server with peer
 * limits across two hosts, and the plain tests cover a bad bind address, a taken port, the
 * incoming size limit and compression read by a plain ENet client.
 */
#include "Engine/BinaryWriter.h"
#include "Network/DisconnectReason.h"
#include "Network/ENetServer.h"
#include "Network/NetServerCompatibilityShim.h"

#include "Network/RecordingSink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

using namespace Orvane3D;
using namespace NetTest;

namespace
{
// How the server services its network: on the main thread, or on threads with one or more hosts sharing the port.
struct STransportMode
{
    // Chooses whether Initialise gets true for threaded servicing.
    bool m_bMultithreaded;
    // The number of hosts bound to the one port; SetUp checks that the server ends up with exactly
    // this many.
    size_t m_Hosts;
};

// A server and clients on loopback.
class TransportTest : public ::testing::TestWithParam<STransportMode>
{
protected:
    void SetUp() override
    {
        // Binding to port 0 lets the system pick a free port, which GetPort must then report as
        // nonzero. ConfigureServer runs before Initialise, because the number of network threads
        // has to be known when the hosts are created.
        m_pServer = std::make_unique<CENetSystem>(&m_ServerSink);
        ConfigureServer(*m_pServer);
        ASSERT_TRUE(m_pServer->Initialise(0, "127.0.0.1", Threaded()));
        ASSERT_NE(m_pServer->GetPort(), 0);
        ASSERT_EQ(m_pServer->GetHostCount(), GetParam().m_Hosts);
    }

    // The default configuration sets one network thread per host in the parameter.
    virtual void ConfigureServer(CENetSystem& server) { server.SetNetworkThreads(GetParam().m_Hosts); }
    static bool Threaded() { return GetParam().m_bMultithreaded; }

    struct SClient
    {
        CRecordingSink m_Sink;
        std::unique_ptr<CENetSystem> m_pSystem;
        // The client's own peer towards the server, as returned by Connect.
        void* m_pPeer = nullptr;
        // The server's peer for this client.
        void* m_pServerPeer = nullptr;
    };

    SClient& AddClient()
    {
        // Clients are held by unique_ptr, so the reference returned here stays valid as m_Clients
        // grows.
        auto pClient = std::make_unique<SClient>();
        pClient->m_pSystem = std::make_unique<CENetSystem>(&pClient->m_Sink);
        EXPECT_TRUE(pClient->m_pSystem->InitialiseClient(1));
        pClient->m_pPeer = pClient->m_pSystem->Connect("127.0.0.1", m_pServer->GetPort());
        EXPECT_NE(pClient->m_pPeer, nullptr);
        // The server's connect count is taken beforehand, so the wait can recognise a new
        // server-side connect even when earlier clients already produced some.
        size_t serverConnects = m_ServerSink.m_Connects.size();
        SClient& client = *pClient;
        EXPECT_TRUE(WaitUntil(
            [&] { return !client.m_Sink.m_Connects.empty() && m_ServerSink.m_Connects.size() > serverConnects; },
            {m_pServer.get(), client.m_pSystem.get()}));
        // The newest server connect is taken as this client's server peer. If the wait timed out
        // and none arrived, m_pServerPeer stays null and the failed expectation reports it.
        if (m_ServerSink.m_Connects.size() > serverConnects)
            client.m_pServerPeer = m_ServerSink.m_Connects.back();
        m_Clients.push_back(std::move(pClient));
        return client;
    }

    // Each round updates the server, then every client, checks the condition and sleeps 1 ms. It
    // gives up with false after ten seconds, so a lost packet fails the test instead of hanging
    // it.
    bool Pump(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            m_pServer->Update();
            for (auto& pClient : m_Clients)
                pClient->m_pSystem->Update();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    CRecordingSink m_ServerSink;
    std::unique_ptr<CENetSystem> m_pServer;
    std::vector<std::unique_ptr<SClient>> m_Clients;
};

std::vector<uint8_t> MakePayload(size_t size)
{
    std::vector<uint8_t> payload(size);
    // Runs of seven equal bytes cycle through the values 0 to 12: bytes 0–6 are 0, bytes 7–13 are
    // 1, and byte 91 starts again at 0. This repetition is what makes the payload compress well.
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<uint8_t>((i / 7) % 13);
    return payload;
}
} // namespace

// The thread runs from Initialise to Shutdown, whatever the number of connections: before any
// client, after connects and after a disconnect. Shutdown stops it in every mode.
TEST_P(TransportTest, AMultithreadedServerServesItsSocketFromStartUpToShutdown)
{
    // Nobody has to be connected for the socket to be read promptly.
    EXPECT_EQ(m_pServer->IsThreadRunning(), Threaded());
    SClient& first = AddClient();
    EXPECT_EQ(m_pServer->IsThreadRunning(), Threaded());
    AddClient();
    EXPECT_EQ(m_pServer->GetConnectedCount(), 2u);
    first.m_pSystem->Disconnect(first.m_pPeer, 6);
    ASSERT_TRUE(Pump([&] { return m_ServerSink.m_Disconnects.size() == 1; }));
    EXPECT_EQ(m_pServer->IsThreadRunning(), Threaded());
    EXPECT_EQ(m_pServer->GetConnectedCount(), 1u);
    m_pServer->Shutdown();
    EXPECT_FALSE(m_pServer->IsThreadRunning());
}

TEST_P(TransportTest, LargeCompressedPacketsRoundTripInBothDirections)
{
    SClient& client = AddClient();
    // The packet is sent as raw bytes, while the sinks record whole packets; expected is what the
    // receiving sink must hold for this packet.
    Strong<Packet> pPacket(new Packet(42));
    std::vector<uint8_t> payload = MakePayload(20000);
    CBinaryWriter(pPacket).Write(payload.data(), payload.size());
    std::vector<uint8_t> expected = PacketBytes(*pPacket);

    ASSERT_TRUE(client.m_pSystem->Send(client.m_pPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW,
                                       PACKET_RELIABLE, 0));
    ASSERT_TRUE(Pump([&] { return !m_ServerSink.m_Packets.empty(); }));
    EXPECT_EQ(m_ServerSink.m_Packets[0].m_pPeer, client.m_pServerPeer);
    EXPECT_EQ(m_ServerSink.m_Packets[0].m_Bytes, expected);

    // The same 20000-byte packet goes back on channel 1, once with each of the extra flag values
    // 0, 1 and 2 added to reliable, and all three copies must arrive unchanged.
    for (uint32_t uiFlags : {0u, 1u, 2u})
        ASSERT_TRUE(m_pServer->Send(client.m_pServerPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_IMMEDIATE,
                                    uiFlags | PACKET_RELIABLE, 1));
    ASSERT_TRUE(Pump([&] { return client.m_Sink.m_Packets.size() == 3; }));
    for (const auto& received : client.m_Sink.m_Packets)
        EXPECT_EQ(received.m_Bytes, expected);
}

TEST_P(TransportTest, LargeUnreliablePacketsStayOutOfTheReliableSequence)
{
    SClient& client = AddClient();
    Strong<Packet> pPacket(new Packet(42));
    std::vector<uint8_t> payload = MakePayload(20000);
    CBinaryWriter(pPacket).Write(payload.data(), payload.size());
    std::vector<uint8_t> expected = PacketBytes(*pPacket);
    constexpr uint8_t CHANNEL = 1;
    // A reference into the client's ENet peer, read again after delivery to see whether the
    // channel's reliable sequence moved.
    const ENetChannel& channel = static_cast<ENetPeer*>(client.m_pPeer)->channels[CHANNEL];
    const uint16_t usReliableBefore = channel.incomingReliableSequenceNumber;

    // The large packet is sent once with no flags and once unsequenced. Both must arrive intact,
    // and the incoming reliable sequence number on channel 1 must be the same as before.
    for (uint32_t uiFlags : {0u, unsigned(PACKET_UNSEQUENCED)})
        ASSERT_TRUE(m_pServer->Send(client.m_pServerPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW,
                                    uiFlags, CHANNEL));
    ASSERT_TRUE(Pump([&] { return client.m_Sink.m_Packets.size() == 2; }));
    for (const auto& received : client.m_Sink.m_Packets)
        EXPECT_EQ(received.m_Bytes, expected);
    EXPECT_EQ(channel.incomingReliableSequenceNumber, usReliableBefore);
}

TEST_P(TransportTest, UnreliableAndUnsequencedSmallPacketsArrive)
{
    SClient& client = AddClient();
    Strong<Packet> pPacket(new Packet(3));
    // A small packet that is neither reliable nor large, sent plain and unsequenced, still reaches
    // the client.
    for (uint32_t uiFlags : {0u, unsigned(PACKET_UNSEQUENCED)})
        ASSERT_TRUE(
            m_pServer->Send(client.m_pServerPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW, uiFlags, 0));
    ASSERT_TRUE(Pump([&] { return client.m_Sink.m_Packets.size() == 2; }));
}

TEST_P(TransportTest, BroadcastReachesOnlyConnectedPeers)
{
    SClient& staying = AddClient();
    SClient& leaving = AddClient();
    // The server starts the disconnect; until the client acknowledges it, its peer is no longer connected.
    m_pServer->Disconnect(leaving.m_pServerPeer, 13);
    Strong<Packet> pPacket(new Packet(9));
    // A broadcast with a null peer and one naming a peer both reach the staying client, which
    // therefore receives two packets; the leaving client receives none and gets reason 13.
    m_pServer->Send(nullptr, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW, PACKET_RELIABLE | PACKET_BROADCAST,
                    0);
    // The peer argument is ignored for a broadcast.
    m_pServer->Send(staying.m_pServerPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW,
                    PACKET_RELIABLE | PACKET_BROADCAST, 0);
    ASSERT_TRUE(Pump([&] { return staying.m_Sink.m_Packets.size() == 2 && !leaving.m_Sink.m_Disconnects.empty(); }));
    EXPECT_TRUE(leaving.m_Sink.m_Packets.empty());
    EXPECT_EQ(leaving.m_Sink.m_Disconnects[0].m_uiReason, 13u);
}

TEST_P(TransportTest, DisconnectReasonsTravelBothWays)
{
    SClient& client = AddClient();
    // A client leaving with reason 12 is still reported, so the server can remove it.
    client.m_pSystem->Disconnect(client.m_pPeer, 12);
    ASSERT_TRUE(Pump([&] { return !m_ServerSink.m_Disconnects.empty(); }));
    EXPECT_EQ(m_ServerSink.m_Disconnects[0].m_pPeer, client.m_pServerPeer);
    EXPECT_EQ(m_ServerSink.m_Disconnects[0].m_uiReason, 12u);

    SClient& refused = AddClient();
    m_pServer->Disconnect(refused.m_pServerPeer, 4);
    ASSERT_TRUE(Pump([&] { return !refused.m_Sink.m_Disconnects.empty() && m_ServerSink.m_Disconnects.size() == 2; }));
    EXPECT_EQ(refused.m_Sink.m_Disconnects[0].m_uiReason, 4u);
}

TEST_P(TransportTest, PacketsQueuedBeforeADisconnectAreSentFirst)
{
    SClient& client = AddClient();
    Strong<Packet> pPacket(new Packet(17));
    // The reliable packet queued just before the disconnect must arrive first, so the client's
    // sink holds exactly that packet when its disconnect is reported.
    m_pServer->Send(client.m_pServerPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    m_pServer->Disconnect(client.m_pServerPeer, 1);
    ASSERT_TRUE(Pump([&] { return !client.m_Sink.m_Disconnects.empty(); }));
    ASSERT_EQ(client.m_Sink.m_Packets.size(), 1u);
    EXPECT_EQ(client.m_Sink.m_Packets[0].m_Bytes, PacketBytes(*pPacket));
}

TEST_P(TransportTest, BadMagicNeverReachesTheHandler)
{
    struct CShim : CNetServerCompatibilityShim
    {
        // Records the id of every packet the shim passes on to its handler.
        void ProcessPacket(void* pPeer, unsigned int uiId, Stream* pPayload) override { m_Ids.push_back(uiId); }
        std::vector<unsigned int> m_Ids;
    } shim;
    ASSERT_TRUE(shim.InitAsServer(0, "", Threaded()));
    CRecordingSink clientSink;
    CENetSystem client(&clientSink);
    ASSERT_TRUE(client.InitialiseClient(1));
    void* pPeer = client.Connect("127.0.0.1", shim.GetNetServer()->GetPort());
    // The shim is updated through UpdateNetwork and the client directly; pump runs these updates
    // inside its own condition and passes WaitUntil an empty list.
    auto update = [&]
    {
        shim.UpdateNetwork();
        client.Update();
    };
    auto pump = [&](const std::function<bool()>& condition)
    {
        return WaitUntil(
            [&]
            {
                update();
                return condition();
            },
            {});
    };
    ASSERT_TRUE(pump([&] { return !clientSink.m_Connects.empty(); }));
    const uint8_t bad[] = {0x02, 0x34, 0x52, 0x53, 0x07, 0, 0, 0};
    // The malformed datagram goes first, on the same reliable channel. Only id 8 may reach the
    // handler, so the bad one is dropped without holding up the packet behind it.
    client.Send(pPeer, bad, sizeof(bad), PRIORITY_LOW, PACKET_RELIABLE, 0);
    Strong<Packet> pGood(new Packet(8));
    client.Send(pPeer, pGood->GetBytes(), pGood->GetSize(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    ASSERT_TRUE(pump([&] { return !shim.m_Ids.empty(); }));
    EXPECT_EQ(shim.m_Ids, std::vector<unsigned int>{8});
}

namespace
{
// A plain UDP socket on loopback, for datagrams that are not ENet traffic.
class CRawSocket
{
public:
    CRawSocket()
    {
        m_iSocket = socket(AF_INET, SOCK_DGRAM, 0);
        // The receive timeout is 100 ms, but Receive also passes MSG_DONTWAIT, so a call with
        // nothing pending returns at once.
        timeval timeout{0, 100000};
        setsockopt(m_iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~CRawSocket() { close(m_iSocket); }
    void SendTo(uint16_t usPort, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(usPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_iSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    std::vector<uint8_t> Receive()
    {
        uint8_t buffer[2048];
        // Nothing pending and errors both return an empty vector, which callers read as "no reply
        // yet". A datagram longer than 2048 bytes is cut short.
        ssize_t received = recv(m_iSocket, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (received <= 0)
            return {};
        return std::vector<uint8_t>(buffer, buffer + received);
    }

private:
    int m_iSocket;
};
} // namespace

TEST_P(TransportTest, DatagramsStartingWithFFFFReachTheDatagramHook)
{
    // With a client connected the multithreaded server services the host on its thread.
    AddClient();
    Strong<Packet> pReply(new Packet(77));
    // The sink answers each datagram it takes with this packet, and the raw socket should read
    // exactly that reply.
    m_ServerSink.m_pReply = pReply;
    CRawSocket raw;
    // A single 0xFF and a 0xFF 0xFE start are not handed to the hook; only the datagram that
    // starts 0xFF 0xFF is, so the hook counts one datagram.
    raw.SendTo(m_pServer->GetPort(), {0xFF});
    raw.SendTo(m_pServer->GetPort(), {0xFF, 0xFE, 1, 2});
    raw.SendTo(m_pServer->GetPort(), {0xFF, 0xFF, 'R', 'G', 'P'});
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Pump(
        [&]
        {
            if (reply.empty())
                reply = raw.Receive();
            return !reply.empty();
        }));
    EXPECT_EQ(reply, PacketBytes(*pReply));
    ASSERT_EQ(m_ServerSink.GetDatagramCount(), 1u);
    EXPECT_EQ(m_ServerSink.GetDatagram(0), (std::vector<uint8_t>{0xFF, 0xFF, 'R', 'G', 'P'}));
    // The server goes on serving its ENet peers.
    EXPECT_EQ(m_pServer->GetConnectedCount(), 1u);
}

TEST_P(TransportTest, DatagramsTheHookDeclinesGoToENet)
{
    // With the hook declining, the datagram is counted once and then left to ENet. It does not
    // become a connection, and a real client can still connect afterwards.
    m_ServerSink.m_bConsumeDatagrams = false;
    CRawSocket raw;
    raw.SendTo(m_pServer->GetPort(), {0xFF, 0xFF});
    ASSERT_TRUE(Pump([&] { return m_ServerSink.GetDatagramCount() == 1; }));
    EXPECT_TRUE(m_ServerSink.m_Connects.empty());
    AddClient();
}

TEST_P(TransportTest, ShutdownStopsTheThreadAndLaterSendsFail)
{
    SClient& client = AddClient();
    m_pServer->Shutdown();
    // After Shutdown the server is back in STATE_NONE with no thread, and Send returns false.
    // Update and a second Shutdown are called afterwards as well.
    EXPECT_FALSE(m_pServer->IsThreadRunning());
    EXPECT_EQ(m_pServer->GetState(), CENetSystem::STATE_NONE);
    EXPECT_FALSE(m_pServer->Send(client.m_pServerPeer, "x", 1, PRIORITY_LOW, PACKET_RELIABLE, 0));
    m_pServer->Update();
    m_pServer->Shutdown();
    // The peers were not told.
    EXPECT_TRUE(client.m_Sink.m_Disconnects.empty());
}

TEST_P(TransportTest, AFullReceiveQueueHoldsPacketsBackInOrder)
{
    // With room for only one received packet, the rest must wait, but none may be lost or
    // reordered.
    m_pServer->SetReceiveQueueLimit(1);
    SClient& client = AddClient();
    constexpr uint32_t COUNT = 6;
    for (uint32_t i = 0; i < COUNT; ++i)
    {
        Strong<Packet> pPacket(new Packet(i));
        client.m_pSystem->Send(client.m_pPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW, PACKET_RELIABLE,
                               0);
    }
    // One client update flushes all six sends at once, so they reach the server close together.
    client.m_pSystem->Update();
    size_t mostInOneUpdate = 0;
    size_t seen = 0;
    auto allArrived = [&]
    {
        // Records the largest number of packets that reached the sink between two checks of the
        // condition, that is, within one Pump round.
        mostInOneUpdate = std::max(mostInOneUpdate, m_ServerSink.m_Packets.size() - seen);
        seen = m_ServerSink.m_Packets.size();
        return seen == COUNT;
    };
    ASSERT_TRUE(Pump(allArrived));
    for (uint32_t i = 0; i < COUNT; ++i)
        EXPECT_EQ(m_ServerSink.m_Packets[i].m_Bytes[4], i);
    // The network thread hands over one packet at a time; the main thread alone takes what ENet has.
    if (Threaded())
    {
        EXPECT_EQ(mostInOneUpdate, 1u);
    }
}

TEST_P(TransportTest, ClientsTakeTheServersThrottleInterval)
{
    // The server's interval must be shorter than ENet's default, so a client still on the default
    // would fail the wait below.
    static_assert(CENetSystem::THROTTLE_INTERVAL_MILLISECONDS < ENET_PEER_PACKET_THROTTLE_INTERVAL);
    SClient& client = AddClient();
    auto* pPeer = static_cast<ENetPeer*>(client.m_pPeer);
    EXPECT_TRUE(Pump([&] { return pPeer->packetThrottleInterval == CENetSystem::THROTTLE_INTERVAL_MILLISECONDS; }));
    // Only the interval is taken over; acceleration and deceleration stay at ENet's defaults.
    EXPECT_EQ(pPeer->packetThrottleAcceleration, static_cast<uint32_t>(ENET_PEER_PACKET_THROTTLE_ACCELERATION));
    EXPECT_EQ(pPeer->packetThrottleDeceleration, static_cast<uint32_t>(ENET_PEER_PACKET_THROTTLE_DECELERATION));
}

TEST_P(TransportTest, WaitingBetweenFramesEndsWhenAPacketArrives)
{
    SClient& client = AddClient();
    Strong<Packet> pPacket(new Packet(7));
    client.m_pSystem->Send(client.m_pPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    client.m_pSystem->Update();
    // Woken by the packet, long before the time is up.
    EXPECT_TRUE(m_pServer->WaitForEvents(60000));
    ASSERT_TRUE(Pump([&] { return m_ServerSink.m_Packets.size() == 1; }));
    // A wait with nothing left to deliver runs its time.
    m_pServer->Update();
    if (Threaded())
    {
        // With everything delivered, a 1 ms wait on a threaded server times out and returns false;
        // the single-threaded case is not checked here.
        EXPECT_FALSE(m_pServer->WaitForEvents(1));
    }
}

TEST_P(TransportTest, DeferredUnreliablePacketsWaitForTheNextUpdateAndReliableOnesStillWake)
{
    if (!Threaded())
        GTEST_SKIP() << "a host serviced on the main thread is waited on through its socket";
    // With deferral on, an unreliable packet does not end a wait, while a reliable one still does.
    m_pServer->SetDeferUnreliable(true);
    SClient& client = AddClient();
    m_pServer->Update();
    Strong<Packet> pState(new Packet(7));
    // A flags value of 0 makes this packet unreliable, so the wait below runs its full 300 ms and
    // returns false.
    client.m_pSystem->Send(client.m_pPeer, pState->GetBytes(), pState->GetSize(), PRIORITY_LOW, 0, 0);
    client.m_pSystem->Update();
    // The state arrives within the wait but does not end it; the update after it delivers the state.
    EXPECT_FALSE(m_pServer->WaitForEvents(300));
    m_pServer->Update();
    EXPECT_EQ(m_ServerSink.m_Packets.size(), 1u);

    Strong<Packet> pCommand(new Packet(8));
    client.m_pSystem->Send(client.m_pPeer, pCommand->GetBytes(), pCommand->GetSize(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    client.m_pSystem->Update();
    EXPECT_TRUE(m_pServer->WaitForEvents(60000));
    ASSERT_TRUE(Pump([&] { return m_ServerSink.m_Packets.size() == 2; }));
}

// What the server holds for a client that has stopped reading (its host is no longer serviced): reliable data up to
// the budget, then the client is disconnected and the memory given back; unreliable data is dropped once it is behind.
TEST_P(TransportTest, AClientThatStopsReadingCostsTheServerAtMostItsBudget)
{
    // 512 KiB, that is 524288 bytes, about 65 of the 8000-byte chunks sent below.
    constexpr size_t BUDGET = size_t{512} << 10;
    m_pServer->SetSendBudget(BUDGET);
    // The stalled client takes a place that was freed behind one in use, where the server had stopped looking.
    SClient& first = AddClient();
    SClient& leaving = AddClient();
    leaving.m_pSystem->Disconnect(leaving.m_pPeer, 0);
    ASSERT_TRUE(Pump([&] { return m_ServerSink.m_Disconnects.size() == 1; }));
    m_ServerSink.m_Disconnects.clear();
    SClient& stalled = AddClient();
    SClient& reading = AddClient();
    EXPECT_NE(first.m_pServerPeer, stalled.m_pServerPeer);
    std::vector<uint8_t> chunk = MakePayload(8000);
    size_t mostQueued = 0;
    // Only the server is updated here, never the stalled client's system, so the stalled client
    // stops reading while the server keeps queueing reliable chunks for it.
    auto sendUntilDisconnected = [&]
    {
        m_pServer->Send(stalled.m_pServerPeer, chunk.data(), chunk.size(), PRIORITY_LOW, PACKET_RELIABLE, 0);
        mostQueued = std::max(mostQueued, m_pServer->GetQueuedSendBytes(stalled.m_pServerPeer));
        m_pServer->Update();
        return !m_ServerSink.m_Disconnects.empty();
    };
    ASSERT_TRUE(WaitUntil(sendUntilDisconnected, {}));
    // The queue as read after each send never exceeds the budget, while the over-budget report
    // carries more than the budget; the client is dropped with DISCONNECT_TIMEOUT.
    EXPECT_LE(mostQueued, BUDGET);
    EXPECT_EQ(m_ServerSink.m_Disconnects[0].m_pPeer, stalled.m_pServerPeer);
    EXPECT_EQ(m_ServerSink.m_Disconnects[0].m_uiReason, static_cast<unsigned>(DISCONNECT_TIMEOUT));
    ASSERT_EQ(m_ServerSink.m_OverBudget.size(), 1u);
    EXPECT_EQ(m_ServerSink.m_OverBudget[0].m_pPeer, stalled.m_pServerPeer);
    EXPECT_GT(m_ServerSink.m_OverBudget[0].m_QueuedBytes, BUDGET);
    // After the disconnect, the server's updates must bring the bytes queued for that peer back to
    // zero.
    EXPECT_TRUE(
        WaitUntil([&] { return m_pServer->GetQueuedSendBytes(stalled.m_pServerPeer) == 0; }, {m_pServer.get()}));

    // The other client was never held up.
    m_pServer->Send(reading.m_pServerPeer, chunk.data(), chunk.size(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    ASSERT_TRUE(Pump([&] { return reading.m_Sink.m_Packets.size() == 1; }));
    EXPECT_EQ(m_ServerSink.m_Disconnects.size(), 1u);
}

TEST_P(TransportTest, UnreliablePacketsForAClientThatIsBehindAreDropped)
{
    SClient& client = AddClient();
    void* pPeer = client.m_pServerPeer;
    std::vector<uint8_t> chunk = MakePayload(8000);
    // The client does not read while the server queues more reliable data than the unreliable drop point.
    for (int i = 0; i < 1000 && m_pServer->GetQueuedSendBytes(pPeer) < CENetSystem::UNRELIABLE_DROP_BYTES; ++i)
    {
        m_pServer->Send(pPeer, chunk.data(), chunk.size(), PRIORITY_LOW, PACKET_RELIABLE, 0);
        m_pServer->Update();
    }
    size_t queued = m_pServer->GetQueuedSendBytes(pPeer);
    ASSERT_GE(queued, CENetSystem::UNRELIABLE_DROP_BYTES);
    uint64_t ullDropped = m_pServer->GetStatistics().m_ullPacketsDropped;
    // Each unreliable send is dropped at once: the dropped count rises by exactly two, and the
    // queued byte count does not change.
    for (uint32_t uiFlags : {0u, unsigned(PACKET_UNSEQUENCED)})
        m_pServer->Send(pPeer, chunk.data(), chunk.size(), PRIORITY_LOW, uiFlags, 0);
    EXPECT_EQ(m_pServer->GetStatistics().m_ullPacketsDropped, ullDropped + 2);
    EXPECT_EQ(m_pServer->GetQueuedSendBytes(pPeer), queued);

    // Once the client reads again, everything reliable arrives and every queued byte is given back.
    size_t reliableCount = 0;
    ASSERT_TRUE(Pump(
        [&]
        {
            reliableCount = client.m_Sink.m_Packets.size();
            return m_pServer->GetQueuedSendBytes(pPeer) == 0;
        }));
    // Once the client reads again, the reliable packets it received, each counted with its packet
    // overhead, must add up to at least the drop point.
    EXPECT_GE(reliableCount * (chunk.size() + CENetSystem::PACKET_OVERHEAD_BYTES), CENetSystem::UNRELIABLE_DROP_BYTES);
    // Unreliable packets are queued again; ENet's throttle may still drop some while the round trip recovers.
    ASSERT_TRUE(Pump(
        [&]
        {
            m_pServer->Send(pPeer, chunk.data(), chunk.size(), PRIORITY_LOW, 0, 0);
            return client.m_Sink.m_Packets.size() > reliableCount;
        }));
    // The drop counter has not moved since the two refused sends, so whatever ENet's throttle
    // drops while the round trip recovers is not counted here.
    EXPECT_EQ(m_pServer->GetStatistics().m_ullPacketsDropped, ullDropped + 2);
    EXPECT_TRUE(m_ServerSink.m_Disconnects.empty());
}

// Names the three modes SingleThreaded, Multithreaded1Hosts and Multithreaded2Hosts.
INSTANTIATE_TEST_SUITE_P(Threading, TransportTest,
                         ::testing::Values(STransportMode{false, 1}, STransportMode{true, 1}, STransportMode{true, 2}),
                         [](const auto& info)
                         {
                             if (!info.param.m_bMultithreaded)
                                 return std::string("SingleThreaded");
                             return "Multithreaded" + std::to_string(info.param.m_Hosts) + "Hosts";
                         });

namespace
{
// Two hosts share the server's port; the kernel gives each client's source port to one of them.
class SharedPortTest : public TransportTest
{
protected:
    // A server with these limits in place of the fixture's.
    void Restart(size_t peers, size_t perAddress)
    {
        // Assigning a new server destroys the one SetUp made. The limits and two threads are set
        // before Initialise so that they apply to both hosts.
        m_pServer = std::make_unique<CENetSystem>(&m_ServerSink);
        m_pServer->SetPeerLimits(peers, perAddress);
        m_pServer->SetNetworkThreads(2);
        ASSERT_TRUE(m_pServer->Initialise(0, "127.0.0.1", true));
    }

    // Clients that start connecting at once, from their own ports, and give up after a second without an answer (a
    // client is not told of a connection that never came about: its peer just returns to disconnected).
    void StartClients(size_t count, const char* szLocalAddress)
    {
        for (size_t i = 0; i < count; ++i)
        {
            auto pClient = std::make_unique<SClient>();
            pClient->m_pSystem = std::make_unique<CENetSystem>(&pClient->m_Sink);
            // A null address lets the client bind as usual; a given address fixes the source,
            // which the per-address test uses.
            ASSERT_TRUE(pClient->m_pSystem->InitialiseClient(1, szLocalAddress));
            pClient->m_pPeer = pClient->m_pSystem->Connect("127.0.0.1", m_pServer->GetPort());
            ASSERT_NE(pClient->m_pPeer, nullptr);
            // ENet's timeout limit of 32 with a 200 ms minimum and a 1000 ms maximum, which gives
            // the one-second give-up described above.
            enet_peer_timeout(static_cast<ENetPeer*>(pClient->m_pPeer), 32, 200, 1000);
            m_Clients.push_back(std::move(pClient));
        }
    }

    // Waits until every client either connected or gave up; returns how many connected.
    size_t SettleClients()
    {
        size_t connected = 0;
        EXPECT_TRUE(Pump(
            [&]
            {
                // The count is rebuilt on every round. Any client that has neither connected nor
                // fallen back to DISCONNECTED keeps the wait going, and the server must also have
                // reported at least as many connects.
                connected = 0;
                for (const auto& pClient : m_Clients)
                {
                    if (!pClient->m_Sink.m_Connects.empty())
                        connected++;
                    else if (static_cast<ENetPeer*>(pClient->m_pPeer)->state != ENET_PEER_STATE_DISCONNECTED)
                        return false;
                }
                return m_ServerSink.m_Connects.size() >= connected;
            }));
        return connected;
    }

    size_t ConnectedOnHosts() const
    {
        // Hosts 0 and 1, the two created by SetNetworkThreads(2).
        return m_pServer->GetConnectedCountOnHost(0) + m_pServer->GetConnectedCountOnHost(1);
    }
};
} // namespace

TEST_P(SharedPortTest, ClientsSpreadOverBothHostsAndEachGetsItsOwnRepliesAndTheBroadcasts)
{
    constexpr size_t COUNT = 16;
    for (size_t i = 0; i < COUNT; ++i)
        AddClient();
    ASSERT_EQ(m_pServer->GetConnectedCount(), COUNT);
    // Sixteen source ports all hashed to one socket would be a one in 2^15 chance.
    EXPECT_GT(m_pServer->GetConnectedCountOnHost(0), 0u);
    EXPECT_GT(m_pServer->GetConnectedCountOnHost(1), 0u);
    EXPECT_EQ(ConnectedOnHosts(), COUNT);

    for (size_t i = 0; i < COUNT; ++i)
    {
        Strong<Packet> pPacket(new Packet(static_cast<uint32_t>(i)));
        m_Clients[i]->m_pSystem->Send(m_Clients[i]->m_pPeer, pPacket->GetBytes(), pPacket->GetSize(), PRIORITY_LOW,
                                      PACKET_RELIABLE, 0);
    }
    ASSERT_TRUE(Pump([&] { return m_ServerSink.m_Packets.size() == COUNT; }));
    // Each packet came from the peer the client was reported as, and goes back to it through its own host.
    for (const auto& received : m_ServerSink.m_Packets)
        m_pServer->Send(received.m_pPeer, received.m_Bytes.data(), received.m_Bytes.size(), PRIORITY_LOW,
                        PACKET_RELIABLE, 0);
    Strong<Packet> pBroadcast(new Packet(99));
    m_pServer->Send(nullptr, pBroadcast->GetBytes(), pBroadcast->GetSize(), PRIORITY_LOW,
                    PACKET_RELIABLE | PACKET_BROADCAST, 0);
    ASSERT_TRUE(Pump(
        [&]
        {
            return std::all_of(m_Clients.begin(), m_Clients.end(),
                               [](const auto& pClient) { return pClient->m_Sink.m_Packets.size() == 2; });
        }));
    for (size_t i = 0; i < COUNT; ++i)
    {
        Strong<Packet> pExpected(new Packet(static_cast<uint32_t>(i)));
        EXPECT_EQ(m_Clients[i]->m_Sink.m_Packets[0].m_Bytes, PacketBytes(*pExpected));
        EXPECT_EQ(m_Clients[i]->m_Sink.m_Packets[1].m_Bytes, PacketBytes(*pBroadcast));
        EXPECT_NE(m_pServer->GetLastPing(m_Clients[i]->m_pServerPeer), UINT32_MAX);
    }
    // The broadcast counts once per peer in the outgoing total, so 16 echoes and 16 broadcast
    // copies make 32.
    EXPECT_EQ(m_pServer->GetStatistics().m_ullPacketsIn, COUNT);
    EXPECT_EQ(m_pServer->GetStatistics().m_ullPacketsOut, 2 * COUNT);
}

TEST_P(SharedPortTest, QueriesFromManySourcesAreAnsweredThroughTheSocketThatTookThem)
{
    Strong<Packet> pReply(new Packet(77));
    m_ServerSink.m_pReply = pReply;
    std::vector<std::unique_ptr<CRawSocket>> sockets(8);
    for (auto& pSocket : sockets)
    {
        pSocket = std::make_unique<CRawSocket>();
        // Each socket has its own source port, so the queries can land on either host, and every
        // reply must still come back to the socket that asked.
        pSocket->SendTo(m_pServer->GetPort(), {0xFF, 0xFF, 'R', 'G', 'P'});
    }
    std::vector<std::vector<uint8_t>> replies(sockets.size());
    ASSERT_TRUE(Pump(
        [&]
        {
            for (size_t i = 0; i < sockets.size(); ++i)
            {
                if (replies[i].empty())
                    replies[i] = sockets[i]->Receive();
            }
            return std::none_of(replies.begin(), replies.end(), [](const auto& reply) { return reply.empty(); });
        }));
    for (const auto& reply : replies)
        EXPECT_EQ(reply, PacketBytes(*pReply));
    EXPECT_EQ(m_ServerSink.GetDatagramCount(), sockets.size());
}

TEST_P(SharedPortTest, ThePeerTableLimitCoversBothHosts)
{
    // A peer limit of 4 is shared by both hosts: ten clients try, and exactly four connect in all.
    Restart(4, 0);
    StartClients(10, nullptr);
    EXPECT_EQ(SettleClients(), 4u);
    EXPECT_EQ(m_ServerSink.m_Connects.size(), 4u);
    EXPECT_EQ(ConnectedOnHosts(), 4u);
}

TEST_P(SharedPortTest, ThePerAddressLimitCoversBothHosts)
{
    Restart(64, 3);
    StartClients(8, "127.0.0.2");
    EXPECT_EQ(SettleClients(), 3u);
    EXPECT_EQ(m_ServerSink.m_Connects.size(), 3u);
    // The exempt local address is not held back by the others' share.
    StartClients(2, "127.0.0.1");
    EXPECT_EQ(SettleClients(), 5u);
}

// Only the threaded two-host mode makes sense for a shared port.
INSTANTIATE_TEST_SUITE_P(TwoHosts, SharedPortTest, ::testing::Values(STransportMode{true, 2}),
                         [](const auto&) { return std::string("Multithreaded2Hosts"); });

TEST(ENetSystem, InitialiseFailsForAnUnusableBindAddress)
{
    CRecordingSink sink;
    CENetSystem system(&sink);
    // A bind address that cannot be resolved fails Initialise and leaves the system idle. Send
    // then fails and GetLastPing returns UINT32_MAX.
    EXPECT_FALSE(system.Initialise(0, "not a host name!", false));
    EXPECT_EQ(system.GetState(), CENetSystem::STATE_NONE);
    EXPECT_FALSE(system.Send(nullptr, "x", 1, PRIORITY_LOW, PACKET_RELIABLE, 0));
    EXPECT_EQ(system.GetLastPing(nullptr), UINT32_MAX);
}

TEST(ENetSystem, ABoundPortCannotBeTakenTwice)
{
    // Hosts that share a port must not let a second server join their group, nor join another's.
    for (size_t firstHosts : {1u, 2u})
    {
        for (size_t secondHosts : {1u, 2u})
        {
            SCOPED_TRACE(std::to_string(firstHosts) + " then " + std::to_string(secondHosts));
            CRecordingSink sink;
            CENetSystem first(&sink);
            first.SetNetworkThreads(firstHosts);
            ASSERT_TRUE(first.Initialise(0, "127.0.0.1", true));
            EXPECT_EQ(first.GetState(), CENetSystem::STATE_LISTENING);
            CENetSystem second(&sink);
            second.SetNetworkThreads(secondHosts);
            // The second server asks for the first one's port explicitly and must get no hosts at
            // all, in all four combinations of one or two hosts.
            EXPECT_FALSE(second.Initialise(first.GetPort(), "127.0.0.1", true));
            EXPECT_EQ(second.GetHostCount(), 0u);
            // Nor on every address.
            EXPECT_FALSE(second.Initialise(first.GetPort(), "", true));
        }
    }
}

TEST(ENetSystem, ServerPeersCannotSendMoreThanTheIncomingLimit)
{
    CRecordingSink serverSink;
    CENetSystem server(&serverSink);
    // A single-threaded server, updated only through the systems passed to WaitUntil.
    ASSERT_TRUE(server.Initialise(0, "127.0.0.1", false));
    CRecordingSink clientSink;
    CENetSystem client(&clientSink);
    ASSERT_TRUE(client.InitialiseClient(1));
    void* pPeer = client.Connect("127.0.0.1", server.GetPort());
    ASSERT_TRUE(WaitUntil([&] { return !serverSink.m_Connects.empty() && !clientSink.m_Connects.empty(); },
                          {&server, &client}));
    // The server may send more than it accepts.
    std::vector<uint8_t> big(CENetSystem::MAX_INCOMING_PACKET_SIZE + 1, 1);
    ASSERT_TRUE(server.Send(serverSink.m_Connects[0], big.data(), big.size(), PRIORITY_LOW, PACKET_RELIABLE, 0));
    ASSERT_TRUE(WaitUntil([&] { return !clientSink.m_Packets.empty(); }, {&server, &client}));
    EXPECT_EQ(clientSink.m_Packets[0].m_Bytes.size(), big.size());
    // A client's oversized packet is refused, never buffered: the server does not acknowledge it, so the client's
    // peer times out (shortened here) and nothing reaches the server's sink.
    enet_peer_timeout(static_cast<ENetPeer*>(pPeer), 32, 200, 1000);
    client.Send(pPeer, big.data(), big.size(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !clientSink.m_Disconnects.empty(); }, {&server, &client}));
    EXPECT_TRUE(serverSink.m_Packets.empty());
}

TEST(ENetSystem, APlainENetClientReadsWhatTheServerCompresses)
{
    // The server compresses with its own encoder; a client with nothing but ENet's range coder must read it, and
    // what crosses the wire must be smaller for it. With compression off the same packet goes out as it is.
    for (bool bCompression : {true, false})
    {
        SCOPED_TRACE(bCompression);
        CRecordingSink serverSink;
        CENetSystem server(&serverSink);
        server.SetCompression(bCompression);
        ASSERT_TRUE(server.Initialise(0, "127.0.0.1", true));
        std::unique_ptr<ENetHost, void (*)(ENetHost*)> pClient(enet_host_create(nullptr, 1, 1, 0, 0),
                                                               &enet_host_destroy);
        ASSERT_NE(pClient, nullptr);
        // ENet's built-in range coder; a return of 0 means it was installed.
        ASSERT_EQ(enet_host_compress_with_range_coder(pClient.get()), 0);
        ENetAddress address{};
        address.host = htonl(INADDR_LOOPBACK);
        address.port = server.GetPort();
        // One channel, with 0 as the connect data.
        ASSERT_NE(enet_host_connect(pClient.get(), &address, 1, 0), nullptr);
        std::vector<uint8_t> received;
        auto serviceClient = [&]
        {
            ENetEvent event;
            // Drains every pending event without blocking and keeps only the last payload
            // received. Each packet is destroyed after copying, since ENet hands received packets
            // over to the caller.
            while (enet_host_service(pClient.get(), &event, 0) > 0)
            {
                if (event.type != ENET_EVENT_TYPE_RECEIVE)
                    continue;
                received.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        };
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                serviceClient();
                return !serverSink.m_Connects.empty();
            },
            {&server}));
        // The same repeating pattern as MakePayload, 20000 bytes long.
        std::vector<uint8_t> payload(20000);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>((i / 7) % 13);
        // totalReceivedData counts bytes off the wire, so the difference measures the transfer
        // after any compression.
        size_t receivedBefore = pClient->totalReceivedData;
        ASSERT_TRUE(
            server.Send(serverSink.m_Connects[0], payload.data(), payload.size(), PRIORITY_LOW, PACKET_RELIABLE, 0));
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                serviceClient();
                return !received.empty();
            },
            {&server}));
        EXPECT_EQ(received, payload);
        size_t wireBytes = pClient->totalReceivedData - receivedBefore;
        // Compressed, the transfer must stay under a quarter of the payload, 5000 bytes.
        // Uncompressed, headers make it larger than the 20000-byte payload.
        if (bCompression)
            EXPECT_LT(wireBytes, payload.size() / 4);
        else
            EXPECT_GT(wireBytes, payload.size());
    }
}
