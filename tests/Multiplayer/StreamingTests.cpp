/*
 * Tests how the element manager streams elements in and out for each client and which client it
 * picks to sync each element. Each test builds clients and elements through the shared fixture,
 * runs the manager's passes directly (CreateObjectsAsNeeded, DeleteFarAwayStuff, ManageElements,
 * UpdateStreaming, SelectSyncers, SendAllSync), then checks created-for state and syncer choice,
 * along with the ids or bytes in the packets the recording sender kept. Some tests install event
 * handlers that refuse, destroy or move elements in the middle of a pass. SyncPassTest adds a
 * fixed two-client setup in which slot 0 syncs one element, for the tests of sync sending.
 */
#include "NetObjectTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
class StreamingTest : public ::testing::Test, public NetObjectFixture
{
protected:
    // Adds an object on the x axis with distance streaming on. With the defaults there is a
    // 50-unit band between the stream-in distance of 100 and the stream-out distance of 150, where
    // an element that is already created stays but a new one is not created.
    CTestElement* AddStreamed(float fX, float fIn = 100.0f, float fOut = 150.0f)
    {
        CTestElement* pElement = AddElement(ELEMENT_OBJECT, {fX, 0.0f, 0.0f});
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
        pElement->SetStreamInDistance(fIn);
        pElement->SetStreamOutDistance(fOut);
        return pElement;
    }
};

TEST_F(StreamingTest, DistanceStreamingHasHysteresisBetweenInAndOutDistances)
{
    struct Case
    {
        float fCreateAt;
        float fMoveTo;
        bool bCreated;
        bool bStaysAfterMove;
    };
    // Distances are along x from the client's player. Traced: 50 is under 100, so the element is
    // created, and 120 is within 150, so it stays. 100 is not under 100, so it is never created.
    // 150 keeps it and 150.5 drops it. 120 is never under 100 at all.
    const Case cases[] = {
        {50.0f, 120.0f, true, true},   // inside, then between the two distances
        {100.0f, 0.0f, false, false},  // exactly at the stream-in distance
        {99.0f, 150.0f, true, true},   // exactly at the stream-out distance stays
        {99.0f, 150.5f, true, false},  // beyond the stream-out distance
        {120.0f, 120.0f, false, false} // between the distances but never in
    };
    for (const auto& test : cases)
    {
        // Empties the manager and the capture before each case, so that the delete check sees only
        // this case's packets.
        m_pMgr->DestroyAll();
        m_Sender.m_Sent.clear();
        CNetMachine* pClient = AddPlayerClient(2);
        CTestElement* pElement = AddStreamed(test.fCreateAt);
        m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
        EXPECT_EQ(pElement->IsCreatedFor(pClient), test.bCreated) << test.fCreateAt;
        pElement->m_vecPosition.x = test.fMoveTo;
        m_pMgr->DeleteFarAwayStuff(pClient);
        EXPECT_EQ(pElement->IsCreatedFor(pClient), test.bStaysAfterMove) << test.fCreateAt << " " << test.fMoveTo;
        bool bDeleteSent = !m_Sender.Find(2, PACKET_ELEMENT_DELETE).empty();
        // A delete packet goes out only when the element was created and then dropped, which here
        // is the 99 to 150.5 case alone.
        EXPECT_EQ(bDeleteSent, test.bCreated && !test.bStaysAfterMove);
    }
}

// Without a player element, only dimension -1 and the all-dimensions flag let an element in. The
// default dimension does not, and neither does distance streaming, since there is no position to
// measure from.
TEST_F(StreamingTest, WithoutAPlayerOnlyDimensionMinusOneAndAllDimensionsElementsStreamIn)
{
    CNetMachine* pClient = AddClient(1);
    CTestElement* pDefault = AddElement();
    CTestElement* pMinusOne = AddElement();
    pMinusOne->SetDimension(-1);
    CTestElement* pEverywhere = AddElement();
    pEverywhere->SetDimension(9);
    pEverywhere->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
    CTestElement* pFar = AddStreamed(1.0f);
    pFar->SetDimension(-1);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
    EXPECT_FALSE(pDefault->IsCreatedFor(pClient));
    EXPECT_TRUE(pMinusOne->IsCreatedFor(pClient));
    EXPECT_TRUE(pEverywhere->IsCreatedFor(pClient));
    EXPECT_FALSE(pFar->IsCreatedFor(pClient)) << "no distance without a player element";

    // Once created, an element whose distance cannot be computed stays.
    pFar->SetCreatedFor(pClient, true);
    m_pMgr->DeleteFarAwayStuff(pClient);
    EXPECT_TRUE(pFar->IsCreatedFor(pClient));
}

// A child in dimension 5 is created because its parent's dimension is judged instead of its own.
// When the parent leaves for dimension 3, both go in one delete packet, the parent first.
TEST_F(StreamingTest, DimensionChangeStreamsOutAndAttachedElementsFollowTheirParent)
{
    CNetMachine* pClient = AddPlayerClient(0);
    CTestElement* pParent = AddElement();
    CTestElement* pChild = AddElement();
    pChild->SetDimension(5);
    ASSERT_TRUE(pChild->SetParent(pParent));
    m_pMgr->ManageElements(pClient);
    EXPECT_TRUE(pChild->IsCreatedFor(pClient)) << "the parent's dimension counts";
    pParent->SetDimension(3);
    m_pMgr->ManageElements(pClient);
    EXPECT_FALSE(pParent->IsCreatedFor(pClient));
    EXPECT_FALSE(pChild->IsCreatedFor(pClient));
    auto deletes = m_Sender.Find(0, PACKET_ELEMENT_DELETE);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(RecordIds(*deletes[0]), (std::vector<int32_t>{pParent->GetId(), pChild->GetId()}));
}

// A client with streaming turned off gets no creates. Once it is on, vehicles and trains go in the
// first create packet in slot order, and the player element goes in a later one of its own.
TEST_F(StreamingTest, CreatePassSendsVehiclesFirstInSlotOrderAndAnnouncesThePlayer)
{
    CNetMachine* pClient = AddClient(6);
    CTestElement* pPlayer = AddElement(ELEMENT_PLAYER);
    CTestElement* pVehicle = AddElement(ELEMENT_VEHICLE);
    CTestElement* pTrain = AddElement(ELEMENT_TRAIN);
    pClient->SetPlayer(pPlayer);
    m_Sender.m_Sent.clear();
    pClient->m_bStreamingEnabled = false;
    m_pMgr->ManageElements(pClient);
    EXPECT_TRUE(m_Sender.Find(6, PACKET_ELEMENT_CREATE).empty());
    pClient->m_bStreamingEnabled = true;
    m_pMgr->ManageElements(pClient);
    auto creates = m_Sender.Find(6, PACKET_ELEMENT_CREATE);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(RecordIds(*creates[0]), (std::vector<int32_t>{pVehicle->GetId(), pTrain->GetId()}));
    EXPECT_EQ(RecordIds(*creates[1]), std::vector<int32_t>{pPlayer->GetId()});
    auto local = m_Sender.Find(6, PACKET_LOCAL_PLAYER);
    ASSERT_FALSE(local.empty());
    // The four bytes of the last local-player packet must match exactly.
    EXPECT_EQ(local.back()->payload, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(pVehicle->GetSyncer(), pClient) << "the first client to get it syncs it";
}

// The handler answers false to both stream events. That blocks creation, and it also keeps an
// element that has been forced in, even after it moves to another dimension.
TEST_F(StreamingTest, StreamInEventCanRefuse)
{
    struct Refuser : INetObjectEvents
    {
        bool OnElementStreamIn(CNetObject*, CNetMachine*) override { return false; }
        bool OnElementStreamOut(CNetObject*, CNetMachine*) override { return false; }
        bool OnElementDestroy(CNetObject*) override { return true; }
        void OnElementSetData(CNetObject*, const char*, const CArgument*) override {}
        void OnElementRemoveData(CNetObject*, const char*) override {}
    } refuser;
    m_pMgr->SetEvents(&refuser);
    CNetMachine* pClient = AddClient(0);
    CTestElement* pElement = AddElement();
    pElement->SetDimension(-1);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
    EXPECT_FALSE(pElement->IsCreatedFor(pClient));
    pElement->SetCreatedFor(pClient, true);
    pElement->SetDimension(4);
    m_pMgr->DeleteFarAwayStuff(pClient);
    EXPECT_TRUE(pElement->IsCreatedFor(pClient)) << "a refused stream-out keeps the element";
    // The handler is a local object, so it is unset before it goes out of scope.
    m_pMgr->SetEvents(nullptr);
}

// The low client (slot 3) is at 0 and the high one (slot 7) is at 10, and the element at 5 is
// within reach of both. With only the low client streaming, the low client becomes the syncer.
// Turning the high one on afterwards does not take the role away.
TEST_F(StreamingTest, LowestSlotBecomesSyncerAndStreamOutHandsItOn)
{
    CNetMachine* pLow = AddPlayerClient(3, {0.0f, 0.0f, 0.0f});
    CNetMachine* pHigh = AddPlayerClient(7, {10.0f, 0.0f, 0.0f});
    CTestElement* pElement = AddStreamed(5.0f);
    pElement->SetSyncer(nullptr, false);
    pHigh->m_bStreamingEnabled = false;
    m_pMgr->UpdateStreaming();
    EXPECT_EQ(pElement->GetSyncer(), pLow);
    pHigh->m_bStreamingEnabled = true;
    m_pMgr->UpdateStreaming();
    EXPECT_EQ(pElement->GetSyncer(), pLow);
    EXPECT_TRUE(pElement->IsCreatedFor(pHigh));

    // Putting the low player 995 units from the element takes it past the stream-out distance of
    // 150. Streaming out then clears the syncer, and the next selection hands it to slot 7.
    static_cast<CTestElement*>(pLow->GetPlayerElement())->m_vecPosition.x = 1000.0f;
    m_pMgr->DeleteFarAwayStuff(pLow);
    EXPECT_EQ(pElement->GetSyncer(), nullptr);
    m_pMgr->SelectSyncers();
    EXPECT_EQ(pElement->GetSyncer(), pHigh);
    auto syncer = m_Sender.Find(7, PACKET_ELEMENT_SYNCER);
    ASSERT_FALSE(syncer.empty());
    // Byte 6 of the last syncer packet sent to slot 7 must equal 7.
    EXPECT_EQ(syncer.back()->payload[6], 7);
}

// A forced syncer survives both SetSyncerId and another client's request. The request is still
// reported as handled. Clearing the syncer with the force argument removes the flag, and only
// after that does a request win.
TEST_F(StreamingTest, ForcedSyncerIsKeptFromRequestsAndSelection)
{
    CNetMachine* pA = AddClient(0);
    CNetMachine* pB = AddClient(1);
    CTestElement* pElement = AddElement();
    pElement->SetSyncer(pB, true);
    pElement->SetSyncerId(0);
    EXPECT_EQ(pElement->GetSyncer(), pB);
    Strong<Packet> pRequest = Strong<Packet>::Adopt(new Packet(PACKET_REQUEST_SYNCER));
    CBinaryWriter(pRequest).WriteInt32(pElement->GetId());
    // Positions the read cursor after the header, so that the handler reads the element id first.
    pRequest->Seek(PACKET_HEADER_SIZE, SEEK_ORIGIN_BEGIN);
    EXPECT_TRUE(m_pMgr->HandleElementPacket(pA, PACKET_REQUEST_SYNCER, pRequest));
    EXPECT_EQ(pElement->GetSyncer(), pB);
    pElement->SetSyncer(nullptr, true);
    EXPECT_FALSE(pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
    // The first handling moved the cursor, so it is rewound before the packet is sent again.
    pRequest->Seek(PACKET_HEADER_SIZE, SEEK_ORIGIN_BEGIN);
    m_pMgr->HandleElementPacket(pA, PACKET_REQUEST_SYNCER, pRequest);
    EXPECT_EQ(pElement->GetSyncer(), pA);
}

class SyncPassTest : public StreamingTest
{
protected:
    // Slot 0 becomes the syncer through the streaming pass, a rule the assertion pins down. The
    // capture is cleared so that each test sees only its own packets.
    void SetUp() override
    {
        m_pSyncer = AddClient(0);
        m_pOther = AddClient(1);
        m_pElement = AddElement();
        m_pElement->SetDimension(-1);
        m_pElement->m_vecPosition.x = 4.0f;
        m_pMgr->UpdateStreaming();
        ASSERT_EQ(m_pElement->GetSyncer(), m_pSyncer);
        m_Sender.m_Sent.clear();
    }

    // Builds a client sync packet: a 2-byte count of 1, a 2-byte record size of 12 (type, id and
    // x, at 4 bytes each), then the record. It is rewound past the header, ready for
    // HandleElementPacket.
    Strong<Packet> ClientSync(float fX)
    {
        Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_SYNC));
        CBinaryWriter writer(pPacket);
        writer.WriteUInt16(1);
        writer.WriteUInt16(12);
        writer.WriteInt32(m_pElement->GetType());
        writer.WriteInt32(m_pElement->GetId());
        writer.WriteSingle(fX);
        pPacket->Seek(PACKET_HEADER_SIZE, SEEK_ORIGIN_BEGIN);
        return pPacket;
    }

    CNetMachine* m_pSyncer = nullptr;
    CNetMachine* m_pOther = nullptr;
    CTestElement* m_pElement = nullptr;
};

// In interval mode, a sync packet from the syncer moves the element at once but sends nothing. The
// relay happens only in SendAllSync, goes only to the other client, and uses channel 1 with the
// configured priority and flags.
TEST_F(SyncPassTest, IntervalSendsToEveryoneButTheSyncerOnChannelOne)
{
    m_pMgr->SetSyncSettings(NET_SYNC_METHOD_INTERVAL, PRIORITY_HIGH, PACKET_UNSEQUENCED);
    EXPECT_TRUE(m_pMgr->HandleElementPacket(m_pSyncer, PACKET_SYNC, ClientSync(9.0f)));
    EXPECT_EQ(m_pElement->m_vecPosition.x, 9.0f);
    EXPECT_TRUE(m_Sender.m_Sent.empty());
    m_pMgr->SendAllSync();
    EXPECT_TRUE(m_Sender.Find(0, PACKET_SYNC).empty());
    auto sync = m_Sender.Find(1, PACKET_SYNC);
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0]->ucChannel, 1);
    EXPECT_EQ(sync[0]->priority, PRIORITY_HIGH);
    EXPECT_EQ(sync[0]->uiFlags, static_cast<uint32_t>(PACKET_UNSEQUENCED));
    // count 1, size 12, type, id, x
    ASSERT_EQ(sync[0]->payload.size(), 16u);
    EXPECT_EQ(sync[0]->payload[2], 12);
    float fX = 0.0f;
    std::memcpy(&fX, sync[0]->payload.data() + 12, 4);
    EXPECT_EQ(fX, 9.0f);

    m_pElement->SetFlag(NETOBJECT_SEND_SYNC, false);
    m_Sender.m_Sent.clear();
    m_pMgr->SendAllSync();
    EXPECT_TRUE(m_Sender.m_Sent.empty()) << "nothing to send sends nothing";
}

// In replay mode, SendAllSync sends nothing, while a sync packet from the non-syncer still yields
// one sync packet to slot 1 and none to slot 0, without moving the element. In none mode, the
// syncer's packet moves the element and nothing is sent.
TEST_F(SyncPassTest, ReplayAnswersEachSyncPacketAndNoneSendsNothing)
{
    m_pMgr->SetSyncSettings(NET_SYNC_METHOD_REPLAY, PRIORITY_LOW, 0);
    m_pMgr->SendAllSync();
    EXPECT_TRUE(m_Sender.m_Sent.empty());
    m_pMgr->HandleElementPacket(m_pOther, PACKET_SYNC, ClientSync(1.0f));
    EXPECT_EQ(m_Sender.Find(1, PACKET_SYNC).size(), 1u);
    EXPECT_TRUE(m_Sender.Find(0, PACKET_SYNC).empty());
    EXPECT_EQ(m_pElement->m_vecPosition.x, 4.0f) << "a client that does not sync the element cannot move it";

    m_Sender.m_Sent.clear();
    m_pMgr->SetSyncSettings(NET_SYNC_METHOD_NONE, PRIORITY_LOW, 0);
    m_pMgr->HandleElementPacket(m_pSyncer, PACKET_SYNC, ClientSync(2.0f));
    m_pMgr->SendAllSync();
    EXPECT_TRUE(m_Sender.m_Sent.empty());
    EXPECT_EQ(m_pElement->m_vecPosition.x, 2.0f);
}

// While the client lacks the parent, the detached-only child is still sent. Once UpdateStreaming
// has created the parent for slot 1, a changed child record is held back, and at most the parent's
// record goes out.
TEST_F(SyncPassTest, OnlySyncIfDetachedHoldsBackChildrenWhoseParentTheClientHas)
{
    CTestElement* pParent = AddElement();
    pParent->SetDimension(-1);
    m_pElement->SetFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED, true);
    ASSERT_TRUE(m_pElement->SetParent(pParent));
    m_pMgr->SendAllSync();
    EXPECT_EQ(RecordIds(*m_Sender.Find(1, PACKET_SYNC).at(0)), std::vector<int32_t>{m_pElement->GetId()});
    m_Sender.m_Sent.clear();
    m_pMgr->UpdateStreaming();
    // A change, so that only the parent holds the record back.
    m_pElement->m_vecPosition.x = 5.0f;
    m_pMgr->SendAllSync();
    auto sync = m_Sender.Find(1, PACKET_SYNC);
    EXPECT_TRUE(sync.empty() || RecordIds(*sync[0]) == std::vector<int32_t>{pParent->GetId()});
}

// The strong references keep the player, the transient element and the leaving machine alive after
// they are unregistered or removed, so the checks below can still read them.
TEST_F(SyncPassTest, DisconnectClearsSyncerStateTransientElementsAndThePlayer)
{
    CTestElement* pPlayer = AddElement(ELEMENT_PLAYER);
    pPlayer->SetDimension(-1);
    m_pSyncer->SetPlayer(pPlayer);
    CTestElement* pTransient = AddElement();
    pTransient->SetDimension(-1);
    pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
    // The transient element is made to exist only for slot 0, so it is created for the syncer
    // alone.
    pTransient->SetExistsFor(1, false);
    m_pMgr->UpdateStreaming();
    ASSERT_TRUE(pTransient->IsCreatedFor(m_pSyncer));
    ASSERT_FALSE(pTransient->IsCreatedFor(m_pOther));
    m_pElement->SetExistsFor(0, false);
    Strong<CTestElement> pKeepTransient = Strong<CTestElement>::Share(pTransient);
    Strong<CTestElement> pKeepPlayer = Strong<CTestElement>::Share(pPlayer);

    Strong<CNetMachine> pLeaving = Strong<CNetMachine>::Share(m_pSyncer);
    m_pMgr->OnClientDisconnect(m_pSyncer);
    m_Machines.RemoveMachine(0);
    EXPECT_EQ(m_pElement->GetSyncer(), nullptr);
    EXPECT_FALSE(m_pElement->IsCreatedFor(0));
    EXPECT_TRUE(m_pElement->ExistsFor(0)) << "the slot's byte is back to its start value";
    EXPECT_FALSE(pTransient->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_FALSE(pPlayer->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_EQ(m_pSyncer->m_iPlayerId, -1);
    m_pMgr->SelectSyncers();
    EXPECT_EQ(m_pElement->GetSyncer(), m_pOther);
}
} // namespace

namespace
{
// Handlers that destroy the element they are told about, as a script may.
class DestroyingEvents : public INetObjectEvents
{
public:
    explicit DestroyingEvents(CNetObjectMgr* pMgr) : m_pMgr(pMgr) {}
    bool OnElementStreamIn(CNetObject* pElement, CNetMachine*) override { return Destroy(pElement); }
    bool OnElementStreamOut(CNetObject* pElement, CNetMachine*) override { return Destroy(pElement); }
    bool OnElementDestroy(CNetObject*) override { return true; }
    void OnElementSetData(CNetObject*, const char*, const CArgument*) override {}
    void OnElementRemoveData(CNetObject*, const char*) override {}

private:
    bool Destroy(CNetObject* pElement)
    {
        m_pMgr->DestroyObject(pElement, true, false);
        return true;
    }
    CNetObjectMgr* m_pMgr;
};

// The first pass, with no handler set, creates both elements in one create packet. After that, the
// handler destroys the third element as it streams in, and destroys pLeaving as it streams out, so
// the count goes from 2 to 1 and no second create packet appears.
TEST_F(StreamingTest, ElementsDestroyedByStreamHandlersAreSkipped)
{
    CNetMachine* pClient = AddClient(0);
    AddElement()->SetDimension(-1);
    CTestElement* pLeaving = AddElement();
    pLeaving->SetDimension(-1);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
    ASSERT_TRUE(pLeaving->IsCreatedFor(pClient));

    DestroyingEvents events(m_pMgr.get());
    m_pMgr->SetEvents(&events);
    AddElement()->SetDimension(-1);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
    EXPECT_EQ(m_pMgr->GetCount(), 2u);
    EXPECT_TRUE(m_Sender.Find(0, PACKET_ELEMENT_CREATE).size() == 1u) << "nothing new was created";
    pLeaving->SetDimension(5);
    m_pMgr->DeleteFarAwayStuff(pClient);
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
}

// A stream-out handler that carries another element away, as a script may.
class CarryingEvents : public INetObjectEvents
{
public:
    explicit CarryingEvents(CTestElement* pCarried) : m_pCarried(pCarried) {}
    bool OnElementStreamIn(CNetObject*, CNetMachine*) override { return true; }
    bool OnElementStreamOut(CNetObject*, CNetMachine*) override
    {
        m_pCarried->m_vecPosition.x = 5000.0f;
        return true;
    }
    bool OnElementDestroy(CNetObject*) override { return true; }
    void OnElementSetData(CNetObject*, const char*, const CArgument*) override {}
    void OnElementRemoveData(CNetObject*, const char*) override {}

private:
    CTestElement* m_pCarried;
};

TEST_F(StreamingTest, AnElementMovedByAStreamOutHandlerIsJudgedWhereItNowStandsInTheSamePass)
{
    CNetMachine* pClient = AddPlayerClient(0);
    CTestElement* pLeaving = AddStreamed(10.0f);
    CTestElement* pCarried = AddStreamed(20.0f);
    m_pMgr->UpdateStreaming();
    ASSERT_TRUE(pLeaving->IsCreatedFor(pClient) && pCarried->IsCreatedFor(pClient));

    CarryingEvents events(pCarried);
    m_pMgr->SetEvents(&events);
    pLeaving->m_vecPosition.x = 5000.0f;
    m_pMgr->UpdateStreaming();
    EXPECT_FALSE(pLeaving->IsCreatedFor(pClient));
    EXPECT_FALSE(pCarried->IsCreatedFor(pClient)) << "the handler carried it out of reach before the pass came to it";
}
} // namespace
