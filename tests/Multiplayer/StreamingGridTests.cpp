/*
 * Checks the manager's streaming pass, which narrows the elements it looks at through a grid,
 * against a plain scan of every element. TwinWorlds builds two fixtures from one seeded generator
 * and applies identical random changes to both. Each round, the first manager runs UpdateStreaming
 * and its creates and deletes are read back from the recording sender. LinearReference then runs
 * on the second world, and the per-client sequences and chosen syncers must match. Further tests
 * drive CStreamingGrid directly: Update reads positions from a live-slot set and a pool array,
 * Collect returns candidate slots near a point, and reporting elements and empty cells are handled
 * separately.
 */
#include "Multiplayer/StreamingGrid.h"
#include "NetObjectTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
// What one client was told during a pass, in the order it was told.
using Sequence = std::map<int, std::vector<std::string>>;

// The streaming pass as a plain scan of every registered element for every client, kept here as the reference the
// manager's narrowed pass must match exactly.
class LinearReference
{
public:
    explicit LinearReference(NetObjectFixture& world) : m_World(world) {}

    // Walks clients 0 to 255 in index order. For each joined client it creates vehicles first,
    // then every other matching element (already created ones are skipped), then deletes. Clients
    // told nothing are erased, matching Told, which adds only clients with packets. Syncers are
    // chosen after the pass.
    Sequence Run()
    {
        m_World.m_Sender.m_Sent.clear();
        Sequence told;
        for (int i = 0; i < 256; ++i)
        {
            CNetMachine* pMachine = m_World.m_Machines.GetMachine(i);
            if (pMachine == nullptr || !pMachine->m_bJoined)
                continue;
            Create(pMachine, ELEMENT_VEHICLE, told[i]);
            Create(pMachine, ELEMENT_ELEMENT, told[i]);
            Delete(pMachine, told[i]);
            if (told[i].empty())
                told.erase(i);
        }
        m_World.m_pMgr->SelectSyncers();
        return told;
    }

private:
    // A snapshot: Delete can destroy elements while it walks.
    std::vector<CNetObject*> Elements()
    {
        std::vector<CNetObject*> elements;
        m_World.m_pMgr->ForEachElement([&](CNetObject* pObject) { elements.push_back(pObject); });
        return elements;
    }

    // An element is created only if it is not yet created for the client, not local, of the mask's
    // type and accepted by the stream-in check. The first client to get an element with no syncer
    // becomes its syncer, unless the element's syncer is forced.
    void Create(CNetMachine* pMachine, int32_t iMask, std::vector<std::string>& told)
    {
        if (!pMachine->m_bStreamingEnabled)
            return;
        for (CNetObject* pObject : Elements())
        {
            if (pObject->IsCreatedFor(pMachine) || pObject->IsLocal() || !pObject->IsType(iMask) ||
                !m_World.m_pMgr->OnStreamObjectInForClient(pObject, pMachine))
                continue;
            if (pObject->GetSyncer() == nullptr && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
                pObject->SetSyncer(pMachine, false);
            pObject->SetCreatedFor(pMachine, true);
            told.push_back("+" + std::to_string(pObject->GetId()));
        }
    }

    static bool SameDimension(CNetObject* pObject, CNetMachine* pMachine)
    {
        CNetObject* pPlayer = pMachine->GetPlayerElement();
        // A client without a player element counts as dimension -1, so it only shares elements
        // that are on all dimensions.
        int32_t iClient = pPlayer != nullptr ? pPlayer->GetEffectiveDimension() : -1;
        return pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) || pObject->GetEffectiveDimension() == iClient;
    }

    // An element stays if it is in the client's dimension, networked and allowed for the machine.
    // It also needs to be either not distance streamed, kept for this syncer, at an unknown
    // distance, or within its stream-out distance. The check is inclusive: at 100 units with a
    // stream-out of 100 it stays.
    static bool Stays(CNetObject* pObject, CNetMachine* pMachine)
    {
        if (!SameDimension(pObject, pMachine) || !pObject->HasFlag(NETOBJECT_NETWORKED) ||
            !pObject->CanExistForMachine(pMachine))
            return false;
        if (!pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) ||
            (pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine))
            return true;
        float fDistance = 0.0f;
        return !pObject->GetDistanceToMachine(pMachine, fDistance) || fDistance <= pObject->GetStreamOutDistance();
    }

    void Delete(CNetMachine* pMachine, std::vector<std::string>& told)
    {
        for (CNetObject* pObject : Elements())
        {
            if (!pObject->IsCreatedFor(pMachine) || Stays(pObject, pMachine))
                continue;
            // Read before destroying, since a destroyed element no longer has its id.
            int32_t iId = pObject->GetId();
            pObject->SetCreatedFor(pMachine, false);
            if (pObject->GetSyncer() == pMachine)
                pObject->SetSyncer(nullptr, false);
            // A transient element nobody has any more is destroyed. Its delete goes out as a
            // broadcast, which Told ignores, so no "-id" is recorded here.
            if (pObject->HasFlag(NETOBJECT_TRANSIENT) && !pObject->IsCreatedForAnyone() &&
                m_World.m_pMgr->DestroyObject(pObject, true, false))
                continue;
            told.push_back("-" + std::to_string(iId));
        }
    }

    NetObjectFixture& m_World;
};

// The creates and deletes the manager sent to each client.
Sequence Told(CRecordingSender& sender)
{
    Sequence told;
    for (const SentPacket& sent : sender.m_Sent)
    {
        if (sent.iMachine < 0 || (sent.uiId != PACKET_ELEMENT_CREATE && sent.uiId != PACKET_ELEMENT_DELETE))
            continue;
        for (int32_t iId : RecordIds(sent))
            told[sent.iMachine].push_back((sent.uiId == PACKET_ELEMENT_CREATE ? "+" : "-") + std::to_string(iId));
    }
    sender.m_Sent.clear();
    return told;
}

// Coordinates on a 10-unit lattice put many elements at exactly the stream-in and stream-out distances (100 is
// 60 and 80 apart on the two axes, for instance).
float Lattice(std::mt19937& random, int iHalfSpan)
{
    // A multiple of 10 between -10·iHalfSpan and 10·iHalfSpan; a half span of 60 gives -600 to
    // 600.
    return 10.0f * static_cast<float>(std::uniform_int_distribution<int>(-iHalfSpan, iHalfSpan)(random));
}

// An element with an existence rule of its own that changes between passes: only the clients whose index has the
// chosen parity may have it.
class CPickyElement : public CTestElement
{
public:
    using CTestElement::CTestElement;
    bool CanExistForMachine(CNetMachine* pMachine) override
    {
        // Index 3 with parity 1 passes; index 6 does not.
        return pMachine != nullptr && pMachine->m_iIndex % 2 == m_iParity && CTestElement::CanExistForMachine(pMachine);
    }
    bool IsExistenceUniform() const override { return false; }

    int m_iParity = 0;
};

// An element that reports its moves, as the server's objects and vehicles do: the grid reads it again only then.
class CReportingElement : public CTestElement
{
public:
    using CTestElement::CTestElement;
    bool ReportsStreamingState() const override { return true; }
    // Tells the grid to read this element again.
    void Report() { OnStreamingStateChanged(); }
};

// Applies the same random world and the same random moves to two managers.
class TwinWorlds
{
public:
    // Clients take indices 0, 3, … 117, spreading them over several eight-slot groups.
    static constexpr int CLIENTS = 40;
    static constexpr int ELEMENTS = 3000;

    // Every random value is drawn once, outside Both, and then used for both worlds. Drawing
    // inside a Both callback would advance the generator between the worlds and make them differ.
    explicit TwinWorlds(unsigned uSeed) : m_Random(uSeed)
    {
        for (int c = 0; c < CLIENTS; ++c)
        {
            // Some clients have no player element, some have not joined yet.
            bool bPlayer = Chance(0.9);
            bool bJoined = Chance(0.95);
            CVector3D vecAt = RandomPosition(60);
            int iDimension = Pick(0, 2);
            Both(
                [&](NetObjectFixture& world, int)
                {
                    CNetMachine* pClient =
                        bPlayer ? world.AddPlayerClient(c * 3, vecAt) : world.AddClient(c * 3, bJoined);
                    // AddPlayerClient always joins, so the drawn joined state is applied
                    // afterwards.
                    pClient->m_bJoined = bJoined;
                    if (bPlayer)
                        pClient->GetPlayerElement()->SetDimension(iDimension);
                });
        }
        for (int e = 0; e < ELEMENTS; ++e)
            AddRandomElement();
    }

    // Each element may step, change dimension, existence, networking, parity, parent, syncer or
    // stream-out distance. Then every player steps or teleports, and 20 elements are destroyed and
    // 20 added. Choices are made once and replayed on both worlds.
    void MoveAtRandom()
    {
        for (int i = 0; i < static_cast<int>(m_Elements[0].size()); ++i)
        {
            if (Chance(0.3))
            {
                // Steps of up to 80 units per axis, on the 10-unit lattice.
                CVector3D vecStep{Lattice(m_Random, 8), Lattice(m_Random, 8), 0.0f};
                Both([&](NetObjectFixture&, int w) { Step(m_Elements[w][i].Get(), vecStep); });
            }
            if (Chance(0.02))
            {
                int iDimension = Pick(0, 2);
                Both([&](NetObjectFixture&, int w) { m_Elements[w][i]->SetDimension(iDimension); });
            }
            // Scripts hide elements from some clients, stop networking them and change how far they reach.
            if (Chance(0.03))
            {
                // Multiplied by 3 so the index names an existing client.
                int iClient = Pick(0, CLIENTS - 1) * 3;
                bool bExists = Chance(0.5);
                Both([&](NetObjectFixture&, int w) { m_Elements[w][i]->SetExistsFor(iClient, bExists); });
            }
            if (Chance(0.005))
            {
                bool bNetworked = Chance(0.5);
                Both([&](NetObjectFixture&, int w) { m_Elements[w][i]->SetFlag(NETOBJECT_NETWORKED, bNetworked); });
            }
            if (Chance(0.1))
            {
                Both(
                    [&](NetObjectFixture&, int w)
                    {
                        if (auto* pPicky = dynamic_cast<CPickyElement*>(m_Elements[w][i].Get()))
                            pPicky->m_iParity = 1 - pPicky->m_iParity;
                    });
            }
            // Attached elements stand in their parent's dimension.
            if (Chance(0.01))
            {
                // -1 detaches the element.
                int iParent = Chance(0.3) ? -1 : Pick(0, static_cast<int>(m_Elements[0].size()) - 1);
                Both(
                    [&](NetObjectFixture&, int w)
                    {
                        CNetObject* pParent =
                            iParent >= 0 ? m_Elements[w][static_cast<size_t>(iParent)].Get() : nullptr;
                        // Destroyed elements stay in m_Elements, so only registered elements and
                        // parents are linked.
                        if (m_Elements[w][i]->HasFlag(NETOBJECT_REGISTERED) &&
                            (pParent == nullptr || pParent->HasFlag(NETOBJECT_REGISTERED)))
                            m_Elements[w][i]->SetParent(pParent);
                    });
            }
            // A script hands the element to another client, wherever it stands, or takes it from its syncer.
            if (Chance(0.02))
            {
                // -1 takes the element from its syncer.
                int iClient = Chance(0.2) ? -1 : Pick(0, CLIENTS - 1) * 3;
                bool bForced = Chance(0.5);
                Both(
                    [&](NetObjectFixture& world, int w)
                    {
                        if (m_Elements[w][i]->HasFlag(NETOBJECT_REGISTERED))
                            m_Elements[w][i]->SetSyncer(iClient >= 0 ? world.m_Machines.GetMachine(iClient) : nullptr,
                                                        bForced);
                    });
            }
            if (Chance(0.01))
            {
                // 50 to 300 in steps of 10.
                float fOut = 10.0f * static_cast<float>(Pick(5, 30));
                Both([&](NetObjectFixture&, int w) { m_Elements[w][i]->SetStreamOutDistance(fOut); });
            }
        }
        for (int c = 0; c < CLIENTS; ++c)
        {
            CVector3D vecStep{Lattice(m_Random, 10), Lattice(m_Random, 10), 0.0f};
            bool bTeleport = Chance(0.05);
            CVector3D vecTo = RandomPosition(60);
            Both(
                [&](NetObjectFixture& world, int)
                {
                    // Every client index was added by the constructor, so the lookup finds a
                    // machine; only the player may be missing.
                    CNetObject* pPlayer = world.m_Machines.GetMachine(c * 3)->GetPlayerElement();
                    if (pPlayer == nullptr)
                        return;
                    auto* pElement = static_cast<CTestElement*>(pPlayer);
                    if (bTeleport)
                        pElement->m_vecPosition = vecTo;
                    else
                        Step(pElement, vecStep);
                });
        }
        // Elements come and go between passes.
        for (int k = 0; k < 20; ++k)
        {
            // The victim may already be destroyed, so each world checks registration first.
            size_t uVictim = std::uniform_int_distribution<size_t>(0, m_Elements[0].size() - 1)(m_Random);
            Both(
                [&](NetObjectFixture& world, int w)
                {
                    if (m_Elements[w][uVictim]->HasFlag(NETOBJECT_REGISTERED))
                        world.m_pMgr->DestroyObject(m_Elements[w][uVictim].Get(), true, false);
                });
            AddRandomElement();
        }
    }

    bool Chance(double dProbability) { return std::bernoulli_distribution(dProbability)(m_Random); }
    int Pick(int iLow, int iHigh) { return std::uniform_int_distribution<int>(iLow, iHigh)(m_Random); }

    // The indexed manager first, the reference second.
    NetObjectFixture m_Worlds[2];

private:
    // Calls fn on the indexed world (w 0), then the reference world (w 1).
    template <typename Fn> void Both(Fn&& fn)
    {
        for (int w = 0; w < 2; ++w)
            fn(m_Worlds[w], w);
    }

    // Only x and y move. A reporting element is told of the move; the others are noticed only when
    // positions are read.
    static void Step(CTestElement* pElement, const CVector3D& vecStep)
    {
        pElement->m_vecPosition.x += vecStep.x;
        pElement->m_vecPosition.y += vecStep.y;
        if (auto* pReporting = dynamic_cast<CReportingElement*>(pElement))
            pReporting->Report();
    }

    CVector3D RandomPosition(int iHalfSpan)
    {
        float fX = Lattice(m_Random, iHalfSpan);
        float fY = Lattice(m_Random, iHalfSpan);
        // One position in five is lifted off the ground by up to 50 units.
        return {fX, fY, Chance(0.2) ? Lattice(m_Random, 5) : 0.0f};
    }

    void AddRandomElement()
    {
        static const int32_t types[] = {ELEMENT_OBJECT, ELEMENT_VEHICLE, ELEMENT_PED};
        int32_t iType = types[Pick(0, 2)];
        CVector3D vecAt = RandomPosition(60);
        // Rare non-finite and very large positions exercise elements the grid cannot place
        // normally.
        if (Chance(0.005))
            vecAt.x = std::numeric_limits<float>::quiet_NaN();
        if (Chance(0.005))
            vecAt.y = 1.0e20f;
        static const float distances[] = {50.0f, 100.0f, 300.0f, 2000.0f};
        float fIn = distances[Pick(0, 3)];
        // Stream-out equals stream-in or exceeds it by 50.
        float fOut = fIn + (Chance(0.5) ? 0.0f : 50.0f);
        bool bDistance = Chance(0.85);
        bool bAllDimensions = Chance(0.03);
        bool bSyncerKeeps = Chance(0.1);
        bool bTransient = Chance(0.05);
        bool bForcedSyncer = Chance(0.02);
        int iDimension = Pick(0, 2);
        // A parent is drawn only when elements already exist.
        int iParent = !m_Elements[0].empty() && Chance(0.05) ? Pick(0, static_cast<int>(m_Elements[0].size()) - 1) : -1;
        bool bPicky = Chance(0.05);
        bool bReporting = !bPicky && Chance(0.5);
        Both(
            [&](NetObjectFixture& world, int w)
            {
                // Picky elements never report, since bReporting is drawn only when bPicky is
                // false.
                CTestElement* pElement = bPicky       ? Add<CPickyElement>(world, iType, vecAt)
                                         : bReporting ? Add<CReportingElement>(world, iType, vecAt)
                                                      : world.AddElement(iType, vecAt);
                if (pElement == nullptr)
                    return;
                pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, bDistance);
                pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, bAllDimensions);
                pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, bSyncerKeeps);
                pElement->SetFlag(NETOBJECT_TRANSIENT, bTransient);
                pElement->SetFlag(NETOBJECT_FORCED_SYNCER, bForcedSyncer);
                pElement->SetStreamInDistance(fIn);
                pElement->SetStreamOutDistance(fOut);
                pElement->SetDimension(iDimension);
                if (iParent >= 0 && m_Elements[w][static_cast<size_t>(iParent)]->HasFlag(NETOBJECT_REGISTERED))
                    pElement->SetParent(m_Elements[w][static_cast<size_t>(iParent)].Get());
                // A shared reference keeps the element valid after destruction.
                m_Elements[w].push_back(Strong<CTestElement>::Share(pElement));
            });
    }

    // Registers a subclass element as AddElement does, returning null on refusal.
    template <typename T> static CTestElement* Add(NetObjectFixture& world, int32_t iType, const CVector3D& vecAt)
    {
        auto* pElement = new T(world.m_pMgr.get(), iType);
        pElement->m_vecPosition = vecAt;
        bool bRegistered = world.m_pMgr->RegisterNetObject(pElement);
        pElement->Release();
        return bRegistered ? pElement : nullptr;
    }

    std::mt19937 m_Random;
    // Held strongly: a destroyed element stays valid (and unregistered) for the moves that follow.
    std::vector<Strong<CTestElement>> m_Elements[2];
};

// For three seeds and 25 rounds each, the indexed pass and the scan must tell every client the
// same creates and deletes in the same order. They must also leave each element with the same
// syncer, listed in each manager's iteration order.
TEST(StreamingGridTest, NarrowedPassMatchesTheLinearScanAsElementsAndClientsMove)
{
    for (unsigned uSeed : {1u, 2u, 3u})
    {
        TwinWorlds twins(uSeed);
        NetObjectFixture& indexed = twins.m_Worlds[0];
        LinearReference reference(twins.m_Worlds[1]);
        size_t uChanges = 0;
        for (int iRound = 0; iRound < 25; ++iRound)
        {
            // The indexed pass runs first and its packets are read and cleared before the
            // reference world is touched.
            indexed.m_pMgr->UpdateStreaming();
            Sequence fromIndex = Told(indexed.m_Sender);
            Sequence fromScan = reference.Run();
            ASSERT_EQ(fromIndex, fromScan) << "seed " << uSeed << " round " << iRound;
            for (const auto& [iClient, told] : fromScan)
                uChanges += told.size();
            // The syncers chosen on the way agree too.
            std::vector<int> syncers[2];
            for (int w = 0; w < 2; ++w)
                twins.m_Worlds[w].m_pMgr->ForEachElement(
                    [&](CNetObject* pObject)
                    { syncers[w].push_back(pObject->GetSyncer() != nullptr ? pObject->GetSyncer()->m_iIndex : -1); });
            ASSERT_EQ(syncers[0], syncers[1]) << "seed " << uSeed << " round " << iRound;
            twins.MoveAtRandom();
        }
        // The walk must have streamed plenty in both directions to mean anything.
        EXPECT_GT(uChanges, 1000u);
    }
}

// A stream-in handler that moves another element next to the client: the rest of the pass must see it where it now
// stands, as a scan of every element would.
class MovingEvents : public INetObjectEvents
{
public:
    // Every stream-in moves m_pMoved to x 10.
    bool OnElementStreamIn(CNetObject*, CNetMachine*) override
    {
        m_pMoved->m_vecPosition = {10.0f, 0.0f, 0.0f};
        return true;
    }
    bool OnElementStreamOut(CNetObject*, CNetMachine*) override { return true; }
    bool OnElementDestroy(CNetObject*) override { return true; }
    void OnElementSetData(CNetObject*, const char*, const CArgument*) override {}
    void OnElementRemoveData(CNetObject*, const char*) override {}

    CTestElement* m_pMoved = nullptr;
};

// The far element starts 5000 away, past its stream-in distance of 100. Only the handler's move to
// x 10 brings it in reach, so its creation in this single pass shows the move was seen.
TEST(StreamingGridTest, ElementsMovedByAStreamInHandlerAreSeenInTheSamePass)
{
    NetObjectFixture world;
    CNetMachine* pClient = world.AddPlayerClient(0);
    auto addStreamed = [&](float fX)
    {
        CTestElement* pElement = world.AddElement(ELEMENT_OBJECT, {fX, 0.0f, 0.0f});
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
        pElement->SetStreamInDistance(100.0f);
        pElement->SetStreamOutDistance(150.0f);
        return pElement;
    };
    CTestElement* pNear = addStreamed(20.0f);
    MovingEvents events;
    events.m_pMoved = addStreamed(5000.0f);
    world.m_pMgr->SetEvents(&events);
    world.m_pMgr->UpdateStreaming();
    EXPECT_TRUE(pNear->IsCreatedFor(pClient));
    EXPECT_TRUE(events.m_pMoved->IsCreatedFor(pClient));
}
// An element that reports its changes is read again only after it reported one; the others on every update.
TEST(StreamingGridTest, ReportingElementsAreReadAgainOnlyWhenTheyReport)
{
    NetObjectFixture world;
    // The grid reads elements through a pool array indexed by slot and the set of live slots.
    std::array<CNetObject*, NET_OBJECT_POOL_SIZE> pool{};
    CPoolSlotSet live;
    CStreamingGrid grid;
    auto add = [&](CTestElement* pElement, bool bReports)
    {
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
        pElement->SetStreamInDistance(100.0f);
        pool[pElement->m_uPoolIndex] = pElement;
        live.Set(pElement->m_uPoolIndex);
        // Marks whether the slot's element reports its changes.
        grid.SetReported(pElement->m_uPoolIndex, bReports);
        return pElement;
    };
    auto* pReporting = new CReportingElement(world.m_pMgr.get(), ELEMENT_OBJECT);
    ASSERT_TRUE(world.m_pMgr->RegisterNetObject(pReporting));
    pReporting->Release();
    add(pReporting, true);
    CTestElement* pPlain = add(world.AddElement(ELEMENT_OBJECT), false);
    // The first update places both elements near x 0.
    grid.Update(live, pool);
    auto foundAt = [&](CTestElement* pElement, float fX)
    {
        CPoolSlotSet candidates;
        CVector3D vecAt{fX, 0.0f, 0.0f};
        grid.Collect(0, &vecAt, candidates);
        return candidates.Test(pElement->m_uPoolIndex);
    };
    pReporting->m_vecPosition.x = 5000.0f;
    pPlain->m_vecPosition.x = 5000.0f;
    // Neither move was reported. The plain element is read again and found at 5000, while the
    // reporting one stays at its old place.
    grid.Update(live, pool);
    EXPECT_TRUE(foundAt(pReporting, 0.0f));
    EXPECT_FALSE(foundAt(pReporting, 5000.0f));
    EXPECT_TRUE(foundAt(pPlain, 5000.0f));
    // Marking the slot changed makes the next update read the reporting element again.
    grid.MarkChanged(pReporting->m_uPoolIndex);
    grid.Update(live, pool);
    EXPECT_FALSE(foundAt(pReporting, 0.0f));
    EXPECT_TRUE(foundAt(pReporting, 5000.0f));
}

// An element that wanders over thousands of cells leaves them empty behind it: they are dropped, and the elements
// still in cells are found where they stand.
TEST(StreamingGridTest, CellsLeftEmptyAreDroppedAndTheRestStillFound)
{
    NetObjectFixture world;
    std::array<CNetObject*, NET_OBJECT_POOL_SIZE> pool{};
    CPoolSlotSet live;
    auto addStreamed = [&](CVector3D vecPosition)
    {
        CTestElement* pElement = world.AddElement(ELEMENT_OBJECT, vecPosition);
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
        pElement->SetStreamInDistance(100.0f);
        pool[pElement->m_uPoolIndex] = pElement;
        live.Set(pElement->m_uPoolIndex);
        return pElement;
    };
    std::vector<CTestElement*> still;
    for (int i = 0; i < 8; ++i)
        still.push_back(addStreamed({-500.0f * static_cast<float>(i), 700.0f, 0.0f}));
    CTestElement* pWanderer = addStreamed({0.0f, 0.0f, 0.0f});
    CStreamingGrid grid;
    auto found = [&](CTestElement* pElement)
    {
        CPoolSlotSet candidates;
        grid.Collect(0, &pElement->m_vecPosition, candidates);
        return candidates.Test(pElement->m_uPoolIndex);
    };
    for (int i = 0; i < 5000; ++i)
    {
        // Visits 5000 distinct points 300 apart, a row of 100 per y step, up to x 29700 and y
        // 14700.
        pWanderer->m_vecPosition = {static_cast<float>(i % 100) * 300.0f, static_cast<float>(i / 100) * 300.0f, 0.0f};
        grid.Update(live, pool);
        ASSERT_TRUE(found(pWanderer)) << i;
    }
    // Far fewer cells than points visited, so cells emptied behind the wanderer were dropped.
    EXPECT_LT(grid.GetCellCount(), 2000u);
    for (CTestElement* pElement : still)
        EXPECT_TRUE(found(pElement));
    // A slot no longer registered leaves its cell.
    live.Clear(pWanderer->m_uPoolIndex);
    // The update drops the slot that is no longer live, so the wanderer is no longer found at its
    // position.
    grid.Update(live, pool);
    EXPECT_FALSE(found(pWanderer));
}
} // namespace
