// Sync records sent by one client and relayed to 126 others: through the game server's full path (transport with
// compression, packet dispatch, element sync, sync pass, send) against a bare ENet host in the same process that
// forwards each packet to the other peers as it arrives. Both sides see the same clients, the same packets (size,
// channel, flags) and the same number of records; the figure is the sync records per second that reach the
// receivers with a newer state than they had (a state sent twice counts once).
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Game/GTAServer.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/PacketId.h"
#include "TestClient/TestClient.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane3D;

namespace
{

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr int RECEIVERS = 126;
// A transform's worth of floats, the first four bytes of which carry the sender's stamp.
constexpr size_t PAYLOAD_SIZE = 64;
constexpr Milliseconds RUN_TIME{3000};
// Time for the last packets of the run to arrive.
constexpr Milliseconds DRAIN_TIME{150};
constexpr Milliseconds POLL_INTERVAL{1};
constexpr int32_t ELEMENT_TYPE = 1;

// What the sender sends: records per packet, how often, and whether sync packets go reliable (on both sides).
struct SScenario
{
    int m_iRecords;
    Milliseconds m_Period;
    bool m_bReliable;
};

uint16_t FindFreeUdpPort()
{
    int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (iSocket < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t usPort = 0;
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        usPort = ntohs(address.sin_port);
    close(iSocket);
    return usPort;
}

// A server element whose sync payload is the stamp followed by filler.
class CBenchElement : public CNetObject
{
public:
    explicit CBenchElement(CNetObjectMgr* pMgr) : CNetObject(pMgr) { m_iType = ELEMENT_TYPE; }

    bool WriteSyncPacket(Stream* pStream) override
    {
        CBinaryWriter writer(pStream);
        return writer.WriteUInt32(m_uiStamp) && writer.Write(m_rgFiller, sizeof(m_rgFiller));
    }
    bool ReadSyncPacket(Stream* pStream) override
    {
        CBinaryReader reader(pStream);
        return reader.ReadUInt32(&m_uiStamp) && reader.Read(m_rgFiller, sizeof(m_rgFiller));
    }

private:
    uint32_t m_uiStamp = 0;
    uint8_t m_rgFiller[PAYLOAD_SIZE - sizeof(uint32_t)] = {};
};

// A minimal relay: the first peer to connect is the sender; each packet it sends goes to every other peer on the
// same channel with the flags the server's transport gives a sync packet.
class CBareRelay
{
public:
    ~CBareRelay() { Stop(); }

    bool Start(uint16_t usPort, bool bReliable)
    {
        m_uiFlags = bReliable ? ENET_PACKET_FLAG_RELIABLE : 0;
        ENetAddress address{};
        address.host = ENET_HOST_ANY;
        address.port = usPort;
        m_pHost = enet_host_create(&address, RECEIVERS + 1, 0, 0, 0);
        if (m_pHost == nullptr || enet_host_compress_with_range_coder(m_pHost) != 0)
            return false;
        m_Thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_pHost != nullptr)
            enet_host_destroy(m_pHost);
        m_pHost = nullptr;
    }

private:
    void Run()
    {
        ENetEvent event;
        while (!m_bStop)
        {
            if (enet_host_service(m_pHost, &event, 1) <= 0)
                continue;
            do
                Handle(event);
            while (enet_host_check_events(m_pHost, &event) > 0);
        }
    }

    void Handle(const ENetEvent& event)
    {
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            if (m_pSender == nullptr)
                m_pSender = event.peer;
            else
                m_Receivers.push_back(event.peer);
            return;
        }
        if (event.type != ENET_EVENT_TYPE_RECEIVE)
            return;
        if (event.peer == m_pSender && !m_Receivers.empty())
        {
            // One copy for all receivers, sent with the flags the server's transport gives a sync packet.
            ENetPacket* pForward = enet_packet_create(event.packet->data, event.packet->dataLength, m_uiFlags);
            for (ENetPeer* pPeer : m_Receivers)
                enet_peer_send(pPeer, event.channelID, pForward);
        }
        enet_packet_destroy(event.packet);
    }

    ENetHost* m_pHost = nullptr;
    uint32_t m_uiFlags = 0;
    ENetPeer* m_pSender = nullptr;
    std::vector<ENetPeer*> m_Receivers;
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
};

// Counts the records that brought a receiver a newer stamp for an element than it had.
class CReceiverTally
{
public:
    size_t Take(CTestClient& client, std::vector<uint32_t>& lastStamps)
    {
        size_t fresh = 0;
        for (const CTestClient::SReceivedPacket& packet : client.GetPackets())
        {
            if (!packet.m_bBadFraming && packet.m_uiId == PACKET_SYNC)
                fresh += CountFresh(packet.m_Payload, lastStamps);
        }
        client.ClearPackets();
        return fresh;
    }

private:
    template <typename T> static bool ReadAt(const std::vector<uint8_t>& bytes, size_t offset, T& value)
    {
        if (offset + sizeof(T) > bytes.size())
            return false;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return true;
    }

    static size_t CountFresh(const std::vector<uint8_t>& payload, std::vector<uint32_t>& lastStamps)
    {
        uint16_t usCount = 0;
        size_t offset = 0;
        size_t fresh = 0;
        if (!ReadAt(payload, offset, usCount))
            return 0;
        offset += sizeof(uint16_t);
        for (uint16_t i = 0; i < usCount; ++i)
        {
            uint16_t usSize = 0;
            int32_t iId = 0;
            uint32_t uiStamp = 0;
            if (!ReadAt(payload, offset, usSize) || !ReadAt(payload, offset + 6, iId) ||
                !ReadAt(payload, offset + 10, uiStamp) || iId < 0 || static_cast<size_t>(iId) >= lastStamps.size())
                return fresh;
            offset += sizeof(uint16_t) + usSize;
            if (uiStamp > lastStamps[static_cast<size_t>(iId)])
            {
                lastStamps[static_cast<size_t>(iId)] = uiStamp;
                ++fresh;
            }
        }
        return fresh;
    }
};

// One sender and the receivers, all serviced from the benchmark's thread.
class CClients
{
public:
    CClients()
    {
        m_pSender = std::make_unique<CTestClient>();
        for (int i = 0; i < RECEIVERS; ++i)
            m_Receivers.push_back(std::make_unique<CTestClient>());
    }

    // Connects the sender, then the receivers, to a host on the loopback interface.
    bool Connect(uint16_t usPort)
    {
        if (!m_pSender->Connect("127.0.0.1", usPort))
            return false;
        for (auto& pReceiver : m_Receivers)
        {
            if (!pReceiver->Connect("127.0.0.1", usPort))
                return false;
        }
        return true;
    }

    // Joins every client to the game server, servicing all of them meanwhile: a client left waiting would answer
    // late and make the server's transport hold back what it sends it. The sender comes first, so the elements are
    // created for it first and it becomes their syncer.
    bool Join()
    {
        CHandshake handshake;
        handshake.m_strName = "Sender";
        if (!m_pSender->SendHandshake(handshake) ||
            !WaitForAll([](CTestClient& client) { return client.IsAccepted(); }, true))
            return false;
        if (!m_pSender->SendJoined() ||
            !WaitForAll([](CTestClient& client) { return client.CountPackets(PACKET_ELEMENT_CREATE) > 0; }, true))
            return false;
        for (size_t i = 0; i < m_Receivers.size(); ++i)
        {
            handshake.m_strName = "Receiver" + std::to_string(i);
            if (!m_Receivers[i]->SendHandshake(handshake))
                return false;
        }
        if (!WaitForAll([](CTestClient& client) { return client.IsAccepted(); }))
            return false;
        for (auto& pReceiver : m_Receivers)
        {
            if (!pReceiver->SendJoined())
                return false;
        }
        return WaitForAll([](CTestClient& client) { return client.CountPackets(PACKET_ELEMENT_CREATE) > 0; });
    }

    // Sends one packet with a record per element every period for the run time, then drains; returns the fresh
    // records the receivers got.
    size_t Run(const std::vector<int32_t>& ids, const SScenario& scenario)
    {
        for (auto& pReceiver : m_Receivers)
            pReceiver->ClearPackets();
        std::vector<SElementRecord> records(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            records[i].m_iType = ELEMENT_TYPE;
            records[i].m_iId = ids[i];
            records[i].m_Payload.assign(PAYLOAD_SIZE, 0);
        }
        int32_t iHighestId = 0;
        for (int32_t iId : ids)
            iHighestId = std::max(iHighestId, iId);
        std::vector<std::vector<uint32_t>> lastStamps(m_Receivers.size(),
                                                      std::vector<uint32_t>(static_cast<size_t>(iHighestId) + 1, 0));
        CReceiverTally tally;
        size_t fresh = 0;
        uint32_t uiStamp = 0;
        const Clock::time_point start = Clock::now();
        Clock::time_point nextSend = start;
        // The sender keeps its period the way a game client does: it sends as soon as its time comes, also between
        // two receivers being serviced, and the loop wakes for it. Otherwise the time this one thread spends on 126
        // receivers would bunch two sends into one sync interval now and then.
        auto sendWhenDue = [&]
        {
            if (Clock::now() < nextSend || Clock::now() >= start + RUN_TIME)
                return;
            ++uiStamp;
            for (SElementRecord& record : records)
                std::memcpy(record.m_Payload.data(), &uiStamp, sizeof(uiStamp));
            m_pSender->SendSync(records, scenario.m_bReliable ? PACKET_RELIABLE : 0);
            m_pSender->Update();
            nextSend += scenario.m_Period;
        };
        while (Clock::now() < start + RUN_TIME + DRAIN_TIME)
        {
            sendWhenDue();
            m_pSender->Update();
            m_pSender->ClearPackets();
            for (size_t i = 0; i < m_Receivers.size(); ++i)
            {
                m_Receivers[i]->Update();
                fresh += tally.Take(*m_Receivers[i], lastStamps[i]);
                sendWhenDue();
            }
            Clock::time_point wake = Clock::now() + POLL_INTERVAL;
            if (nextSend < start + RUN_TIME)
                wake = std::min(wake, nextSend);
            std::this_thread::sleep_until(wake);
        }
        return fresh;
    }

private:
    void ServiceAll()
    {
        m_pSender->Update();
        for (auto& pReceiver : m_Receivers)
            pReceiver->Update();
    }

    // Services every client until the condition holds for the sender alone or for every client.
    bool WaitForAll(const std::function<bool(CTestClient&)>& condition, bool bSenderOnly = false)
    {
        const Clock::time_point deadline = Clock::now() + CTestClient::DEFAULT_TIMEOUT;
        while (Clock::now() < deadline)
        {
            ServiceAll();
            bool bAll = condition(*m_pSender);
            for (size_t i = 0; bAll && !bSenderOnly && i < m_Receivers.size(); ++i)
                bAll = condition(*m_Receivers[i]);
            if (bAll)
                return true;
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
        return false;
    }

    std::unique_ptr<CTestClient> m_pSender;
    std::vector<std::unique_ptr<CTestClient>> m_Receivers;
};

// Fresh records per second through the bare relay, or a negative value when it could not be set up.
double RunBareRelay(const SScenario& scenario)
{
    uint16_t usPort = FindFreeUdpPort();
    CBareRelay relay;
    CClients clients;
    if (usPort == 0 || !relay.Start(usPort, scenario.m_bReliable) || !clients.Connect(usPort))
        return -1.0;
    std::vector<int32_t> ids;
    for (int i = 1; i <= scenario.m_iRecords; ++i)
        ids.push_back(i);
    size_t fresh = clients.Run(ids, scenario);
    return static_cast<double>(fresh) * 1000.0 / static_cast<double>(RUN_TIME.count());
}

// Fresh records per second through the game server, or a negative value when it could not be set up.
double RunServer(const SScenario& scenario)
{
    CGTAServer server;
    server.m_usPort = FindFreeUdpPort();
    server.m_bHTTPServer = false;
    server.m_iMaxPlayers = RECEIVERS + 1;
    server.m_usSyncInterval = static_cast<uint16_t>(scenario.m_Period.count());
    server.m_uiSyncPacketFlags = scenario.m_bReliable ? PACKET_RELIABLE : 0;
    if (server.m_usPort == 0 || !server.StartServer())
        return -1.0;
    std::vector<int32_t> ids;
    for (int i = 0; i < scenario.m_iRecords; ++i)
    {
        auto* pElement = new CBenchElement(&server.GetObjectMgr());
        pElement->SetDimension(-1);
        bool bRegistered = server.GetObjectMgr().RegisterNetObject(pElement);
        ids.push_back(pElement->GetId());
        pElement->Release();
        if (!bRegistered)
            return -1.0;
    }
    std::thread loop([&server] { server.MainLoop(); });
    CClients clients;
    bool bReady = clients.Connect(server.m_usPort) && clients.Join();
    double dRate = -1.0;
    if (bReady)
        dRate = static_cast<double>(clients.Run(ids, scenario)) * 1000.0 / static_cast<double>(RUN_TIME.count());
    server.RequestQuit();
    loop.join();
    // The elements go before the server: its destructor crashes on elements still registered while clients are
    // connected.
    for (int32_t iId : ids)
        server.GetObjectMgr().DestroyObject(server.GetObjectMgr().FromId(iId), true, false);
    return dRate;
}

// How long one chat line takes from one client to another, through the relay a host runs: one sample per line,
// lines a few milliseconds apart, both clients serviced without pause while a line is on its way.
constexpr int CHAT_SAMPLES = 300;
constexpr Milliseconds CHAT_GAP{3};

std::vector<double> TimeChatLines(CTestClient& from, CTestClient& to)
{
    std::vector<double> samples;
    for (int i = 0; i < CHAT_SAMPLES; ++i)
    {
        to.ClearPackets();
        from.ClearPackets();
        const Clock::time_point sent = Clock::now();
        if (!from.SendChat("ping"))
            break;
        const Clock::time_point deadline = sent + std::chrono::seconds(1);
        while (to.CountPackets(PACKET_CHAT) == 0 && Clock::now() < deadline)
        {
            from.Update();
            to.Update();
        }
        if (to.CountPackets(PACKET_CHAT) == 0)
            break;
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        const Clock::time_point next = Clock::now() + CHAT_GAP;
        while (Clock::now() < next)
        {
            from.Update();
            to.Update();
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
    }
    return samples;
}

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return -1.0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The bare relay forwards what its first peer sends to the other one, reliably as chat goes.
double BareChatMedian()
{
    uint16_t usPort = FindFreeUdpPort();
    CBareRelay relay;
    CTestClient from;
    CTestClient to;
    if (usPort == 0 || !relay.Start(usPort, true) || !from.Connect("127.0.0.1", usPort) ||
        !to.Connect("127.0.0.1", usPort))
        return -1.0;
    std::vector<double> samples = TimeChatLines(from, to);
    return samples.size() == static_cast<size_t>(CHAT_SAMPLES) ? Median(samples) : -1.0;
}

double ServerChatMedian()
{
    CGTAServer server;
    server.m_usPort = FindFreeUdpPort();
    server.m_bHTTPServer = false;
    // Every line of the run goes through.
    server.m_Limits.m_iChatPerSecond = 0;
    if (server.m_usPort == 0 || !server.StartServer())
        return -1.0;
    std::thread loop([&server] { server.MainLoop(); });
    CTestClient from;
    CTestClient to;
    CHandshake handshake;
    handshake.m_strName = "From";
    bool bJoined = from.Join("127.0.0.1", server.m_usPort, handshake);
    handshake.m_strName = "To";
    bJoined = bJoined && to.Join("127.0.0.1", server.m_usPort, handshake);
    std::vector<double> samples;
    if (bJoined)
        samples = TimeChatLines(from, to);
    server.RequestQuit();
    loop.join();
    return samples.size() == static_cast<size_t>(CHAT_SAMPLES) ? Median(samples) : -1.0;
}

void BM_ChatLine(benchmark::State& state)
{
    double dBare = 0.0;
    double dServer = 0.0;
    for (auto _ : state)
    {
        dBare = BareChatMedian();
        dServer = ServerChatMedian();
        if (dBare < 0.0 || dServer < 0.0)
        {
            state.SkipWithError("chat could not be relayed");
            return;
        }
    }
    state.counters["bare_median_ms"] = dBare;
    state.counters["server_median_ms"] = dServer;
    state.counters["added_ms"] = dServer - dBare;
}
BENCHMARK(BM_ChatLine)->Iterations(1)->Unit(benchmark::kSecond);

// Arguments: records per packet, send period in milliseconds (also the server's sync interval), reliable sync.
void BM_SyncRelay(benchmark::State& state)
{
    const SScenario scenario{static_cast<int>(state.range(0)), Milliseconds(state.range(1)), state.range(2) != 0};
    double dBare = 0.0;
    double dServer = 0.0;
    for (auto _ : state)
    {
        dBare = RunBareRelay(scenario);
        dServer = RunServer(scenario);
        if (dBare <= 0.0 || dServer < 0.0)
        {
            state.SkipWithError("relay could not be set up");
            return;
        }
    }
    state.counters["offered/s"] =
        static_cast<double>(scenario.m_iRecords) * RECEIVERS * 1000.0 / static_cast<double>(scenario.m_Period.count());
    state.counters["bare/s"] = dBare;
    state.counters["server/s"] = dServer;
    state.counters["server/bare"] = dServer / dBare;
}

// The server's default sync interval and flags first, then a five times higher rate, each also with reliable sync.
BENCHMARK(BM_SyncRelay)
    ->ArgNames({"records", "period_ms", "reliable"})
    ->Args({16, 30, 0})
    ->Args({16, 30, 1})
    ->Args({16, 5, 0})
    ->Args({16, 5, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
