#include "Engine/BinaryWriter.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetObjectSender.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Orvane3D;

namespace
{
constexpr int CLIENTS = 127;
constexpr int ELEMENTS_PER_CLIENT = 100;

// Objects report their moves as the server's objects and vehicles do; players, like the server's peds, are read
// again in every pass.
class CBenchElement : public CNetObject
{
public:
    CBenchElement(CNetObjectMgr* pMgr, int32_t iType) : CNetObject(pMgr) { m_iType = iType; }
    bool ReportsStreamingState() const override { return m_iType != ELEMENT_PLAYER; }
    bool GetPosition(CVector3D& vecPosition) override
    {
        vecPosition = m_vecPosition;
        return true;
    }
    // The position, then m_uStateBytes of the rest of the element's state.
    bool WriteSyncPacket(Stream* pStream) override
    {
        static constexpr std::array<uint8_t, 256> state{};
        return CBinaryWriter(pStream).WriteVector3D(m_vecPosition) &&
               pStream->Write(state.data(), std::min(m_uStateBytes, state.size())) == m_uStateBytes;
    }

    CVector3D m_vecPosition{0.0f, 0.0f, 0.0f};
    size_t m_uStateBytes = 0;
};

class CCountingSender : public INetObjectSender
{
public:
    bool Send(CNetMachine*, Packet* pPacket, ePacketPriority, uint32_t, uint8_t) override
    {
        m_uBytes += pPacket->GetSize();
        // Each create, delete or sync packet starts with its record count.
        uint16_t usCount = 0;
        std::memcpy(&usCount, pPacket->GetData() + PACKET_HEADER_SIZE, sizeof(usCount));
        if (pPacket->GetId() == PACKET_ELEMENT_CREATE)
            m_uCreated += usCount;
        else if (pPacket->GetId() == PACKET_ELEMENT_DELETE)
            m_uDeleted += usCount;
        else if (pPacket->GetId() == PACKET_SYNC)
            m_uSynced += usCount;
        return true;
    }
    void Broadcast(Packet* pPacket, ePacketPriority, uint32_t, uint8_t) override { m_uBytes += pPacket->GetSize(); }
    size_t m_uBytes = 0;
    size_t m_uCreated = 0;
    size_t m_uDeleted = 0;
    size_t m_uSynced = 0;
};

struct World
{
    World()
    {
        m_pMgr->SetServerMode(true);
        m_pMgr->SetSender(&m_Sender);
        m_pMgr->SetMachines(&m_Machines);
    }
    ~World() { m_pMgr->DestroyAll(); }

    CNetMachine* AddClient(int iIndex, bool bJoined)
    {
        auto* pMachine = new CNetMachine(m_pMgr.get());
        pMachine->m_iIndex = iIndex;
        pMachine->m_bJoined = bJoined;
        m_Machines.SetMachine(iIndex, pMachine);
        pMachine->Release();
        return pMachine;
    }

    CBenchElement* AddElement(int32_t iType, CVector3D vecPosition)
    {
        auto* pElement = new CBenchElement(m_pMgr.get(), iType);
        pElement->m_vecPosition = vecPosition;
        m_pMgr->RegisterNetObject(pElement);
        pElement->Release();
        m_Elements.push_back(pElement);
        return pElement;
    }

    CCountingSender m_Sender;
    CNetMachines m_Machines;
    std::unique_ptr<CNetObjectMgr> m_pMgr = std::make_unique<CNetObjectMgr>();
    std::vector<CBenchElement*> m_Elements;
};

// 127 joined clients, each with 100 elements created for it, among the given number of registered elements.
void BM_SyncPass(benchmark::State& state)
{
    const auto uRegistered = static_cast<size_t>(state.range(0));
    World world;
    CNetMachine* pSyncer = world.AddClient(200, false);
    std::vector<CNetMachine*> clients;
    for (int i = 0; i < CLIENTS; ++i)
        clients.push_back(world.AddClient(i, true));
    // The clients see the same 200 elements in every case, spread over the whole pool and placed alike, so that
    // only the number registered differs: each client has 100 of them, and each is in view of about half the clients.
    constexpr size_t IN_VIEW = 200;
    const size_t uStride = uRegistered / IN_VIEW;
    for (size_t i = 0; i < uRegistered; ++i)
    {
        CBenchElement* pElement = world.AddElement(ELEMENT_OBJECT, {static_cast<float>(i / uStride), 0.0f, 0.0f});
        pElement->SetSyncer(pSyncer, false);
    }
    for (int c = 0; c < CLIENTS; ++c)
    {
        for (int k = 0; k < ELEMENTS_PER_CLIENT; ++k)
        {
            size_t uPick = (static_cast<size_t>(k) * 2 + static_cast<size_t>(c)) % IN_VIEW;
            world.m_Elements[uPick * uStride]->SetCreatedFor(clients[static_cast<size_t>(c)], true);
        }
    }
    for (auto _ : state)
        world.m_pMgr->SendAllSync();
    benchmark::DoNotOptimize(world.m_Sender.m_uBytes);
    state.counters["bytes_per_pass"] =
        static_cast<double>(world.m_Sender.m_uBytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SyncPass)->Arg(200)->Arg(16384)->Unit(benchmark::kMicrosecond);

// N players together, each synced by its own client and in view of every other one, as with a crowd at one spot: the
// sync pass alone, once per iteration, with every player moving between passes (the second argument 1) or one in ten
// (0). A player's record is about the size of the server's (128 bytes).
void BM_CrowdSyncPass(benchmark::State& state)
{
    const auto iPlayers = static_cast<int>(state.range(0));
    const int iMovingEvery = state.range(1) != 0 ? 1 : 10;
    World world;
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> spot(-40.0f, 40.0f);
    std::vector<CNetMachine*> clients;
    for (int c = 0; c < iPlayers; ++c)
    {
        CNetMachine* pClient = world.AddClient(c, true);
        CBenchElement* pPlayer = world.AddElement(ELEMENT_PLAYER, {spot(random), spot(random), 0.0f});
        pPlayer->m_uStateBytes = 116;
        pClient->SetPlayer(pPlayer);
        pPlayer->SetSyncer(pClient, false);
        clients.push_back(pClient);
    }
    for (CBenchElement* pPlayer : world.m_Elements)
        for (CNetMachine* pClient : clients)
            pPlayer->SetCreatedFor(pClient, true);
    world.m_pMgr->SendAllSync();
    world.m_Sender.m_uSynced = 0;
    world.m_Sender.m_uBytes = 0;
    std::uniform_real_distribution<float> step(-0.5f, 0.5f);
    for (auto _ : state)
    {
        for (size_t i = 0; i < world.m_Elements.size(); i += static_cast<size_t>(iMovingEvery))
            world.m_Elements[i]->m_vecPosition.x += step(random);
        world.m_pMgr->SendAllSync();
    }
    const auto dPasses = static_cast<double>(state.iterations());
    state.counters["records_per_pass"] = static_cast<double>(world.m_Sender.m_uSynced) / dPasses;
    state.counters["bytes_per_pass"] = static_cast<double>(world.m_Sender.m_uBytes) / dPasses;
    // Per second of processor time: records per second per core.
    state.counters["records_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(world.m_Sender.m_uSynced), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CrowdSyncPass)
    ->ArgNames({"players", "all_moving"})
    ->ArgsProduct({{25, 50, 100, 127}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// 127 clients moving about among distance-streamed elements over a game-sized map; one streaming pass per iteration.
// The players stream to each other as the elements do.
// Of the registered elements (the first argument, players included) the first ones (the second argument) are on the
// players' map, the rest in another dimension. The third argument is how far a player may move along each axis between
// two passes: with 0 the players stand still, and a pass has nothing to create or delete. The last two are the
// elements' stream-in and stream-out distances: 100 and 200 are the server's defaults for entities.
void BM_StreamingPass(benchmark::State& state)
{
    const auto uRegistered = static_cast<size_t>(state.range(0));
    const auto uOnMap = static_cast<size_t>(state.range(1));
    const auto fStep = static_cast<float>(state.range(2));
    const auto fStreamIn = static_cast<float>(state.range(3));
    const auto fStreamOut = static_cast<float>(state.range(4));
    World world;
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> area(-3000.0f, 3000.0f);
    std::uniform_real_distribution<float> step(-fStep, fStep);
    std::vector<CBenchElement*> players;
    for (int c = 0; c < CLIENTS; ++c)
    {
        CNetMachine* pClient = world.AddClient(c, true);
        CBenchElement* pPlayer = world.AddElement(ELEMENT_PLAYER, {area(random), area(random), 0.0f});
        pClient->SetPlayer(pPlayer);
        // As the server's players: streamed by distance to the others, always there for their own client.
        pPlayer->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
        pPlayer->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
        pPlayer->SetStreamInDistance(fStreamIn);
        pPlayer->SetStreamOutDistance(fStreamOut);
        pPlayer->SetSyncer(pClient, false);
        players.push_back(pPlayer);
    }
    while (world.m_pMgr->GetCount() < uRegistered)
    {
        CBenchElement* pElement = world.AddElement(ELEMENT_OBJECT, {area(random), area(random), 0.0f});
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
        pElement->SetStreamInDistance(fStreamIn);
        pElement->SetStreamOutDistance(fStreamOut);
        if (world.m_pMgr->GetCount() > uOnMap)
            pElement->SetDimension(1);
    }
    world.m_pMgr->UpdateStreaming();
    world.m_Sender.m_uCreated = 0;
    world.m_Sender.m_uDeleted = 0;
    for (auto _ : state)
    {
        // The players bounce off the map's edges, so that the work of a pass does not depend on how many passes
        // the benchmark runs.
        auto walk = [&](float& fCoordinate)
        {
            fCoordinate += step(random);
            if (std::fabs(fCoordinate) > 3000.0f)
                fCoordinate = std::copysign(6000.0f, fCoordinate) - fCoordinate;
        };
        for (CBenchElement* pPlayer : players)
        {
            walk(pPlayer->m_vecPosition.x);
            walk(pPlayer->m_vecPosition.y);
        }
        world.m_pMgr->UpdateStreaming();
    }
    benchmark::DoNotOptimize(world.m_Sender.m_uBytes);
    // The work every streaming design must do: the elements that came into or went out of reach in a pass.
    const auto dPasses = static_cast<double>(state.iterations());
    state.counters["created_per_pass"] = static_cast<double>(world.m_Sender.m_uCreated) / dPasses;
    state.counters["deleted_per_pass"] = static_cast<double>(world.m_Sender.m_uDeleted) / dPasses;
    // How many of the other elements and of the players each client has at the end (its own player included):
    // what is near it.
    size_t uObjects = 0;
    size_t uPlayers = 0;
    for (CBenchElement* pElement : world.m_Elements)
        for (int c = 0; c < CLIENTS; ++c)
            (pElement->GetType() == ELEMENT_PLAYER ? uPlayers : uObjects) += pElement->IsCreatedFor(c) ? 1 : 0;
    state.counters["objects_per_client"] = static_cast<double>(uObjects) / CLIENTS;
    state.counters["players_per_client"] = static_cast<double>(uPlayers) / CLIENTS;
}
BENCHMARK(BM_StreamingPass)
    ->ArgNames({"registered", "on_map", "step", "in", "out"})
    ->Args({1000, 1000, 40, 300, 350})
    ->Args({NET_OBJECT_POOL_SIZE, NET_OBJECT_POOL_SIZE, 40, 300, 350})
    ->Args({NET_OBJECT_POOL_SIZE, 1000, 40, 300, 350})
    ->Args({1000, 1000, 0, 300, 350})
    ->Args({NET_OBJECT_POOL_SIZE, NET_OBJECT_POOL_SIZE, 0, 300, 350})
    ->Args({1000, 1000, 40, 100, 200})
    ->Args({NET_OBJECT_POOL_SIZE, NET_OBJECT_POOL_SIZE, 40, 100, 200})
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
