/*
 * Unit tests for the network object manager, each run on a fresh fixture that puts the manager in
 * server mode with a recording sender and a machine table. The tests cover id allocation, naming,
 * parenting, destruction, element data and create records. Each one calls the manager or an
 * element directly, then checks the resulting state on the objects and the packets the sender
 * captured. Event sinks live on a test's stack and log callbacks in the order they arrive; the
 * fixture detaches them before the manager goes away.
 */
#include "NetObjectTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
// Gives every test its own manager, sender and machine table, so ids and pool slots start fresh in
// each test.
class NetObjectMgrTest : public ::testing::Test, public NetObjectFixture
{
};

// Ids count up from 1 and are not handed out again while other elements live: after id 2 is freed
// the next element gets 4. The freed pool slot is reused, and once the count drops to zero the
// next id is 1 again.
TEST_F(NetObjectMgrTest, IdsAreAllocatedUpwardAndRestartAfterTheLastDestruction)
{
    CTestElement* pFirst = AddElement();
    CTestElement* pSecond = AddElement();
    CTestElement* pThird = AddElement();
    EXPECT_EQ(pFirst->GetId(), 1);
    EXPECT_EQ(pSecond->GetId(), 2);
    EXPECT_EQ(pThird->GetId(), 3);
    EXPECT_EQ(m_pMgr->FromId(2), pSecond);

    ASSERT_TRUE(m_pMgr->DestroyObject(pSecond, true, false));
    EXPECT_EQ(m_pMgr->FromId(2), nullptr);
    CTestElement* pFourth = AddElement();
    EXPECT_EQ(pFourth->GetId(), 4);
    // The first element took slot 0, so slot 1 is the one the destroyed second element gave up.
    EXPECT_EQ(pFourth->m_uPoolIndex, 1u) << "the freed pool slot is reused";

    m_pMgr->DestroyObject(pFirst, true, false);
    m_pMgr->DestroyObject(pThird, true, false);
    m_pMgr->DestroyObject(pFourth, true, false);
    EXPECT_EQ(m_pMgr->GetCount(), 0u);
    EXPECT_EQ(AddElement()->GetId(), 1);
}

// Trace: 32767 is free and is given. Asking for it again skips the taken id and gives 32768. The
// next candidate, 32769, lies past the range, so the search restarts at 1. The out-of-range -5
// also restarts at 1, which is taken, so 2 is given.
TEST_F(NetObjectMgrTest, TakenIdsAreSkippedAndTheSearchWrapsToOne)
{
    m_pMgr->SetNextId(32767);
    EXPECT_EQ(AddElement()->GetId(), 32767);
    m_pMgr->SetNextId(32767);
    EXPECT_EQ(AddElement()->GetId(), 32768);
    EXPECT_EQ(AddElement()->GetId(), 1) << "32769 lies outside 1..32767, so the search starts at 1";
    m_pMgr->SetNextId(-5);
    EXPECT_EQ(AddElement()->GetId(), 2);
}

// With no sender, registration still succeeds and flags the element, but it gets no network id.
TEST_F(NetObjectMgrTest, WithoutSenderOrMachinesNoIdIsGiven)
{
    m_pMgr->SetSender(nullptr);
    CTestElement* pElement = AddElement();
    ASSERT_NE(pElement, nullptr);
    EXPECT_TRUE(pElement->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_EQ(pElement->GetId(), INVALID_NETWORK_ID);
}

// Once every pool slot is filled, registration is refused and the element keeps neither the
// registered flag nor an id.
TEST_F(NetObjectMgrTest, AFullPoolRefusesTheNextElement)
{
    for (size_t i = 0; i < NET_OBJECT_POOL_SIZE; ++i)
        ASSERT_NE(AddElement(), nullptr) << i;
    // Adopt leaves the test holding the only reference, so the refused element is freed at the end
    // of the scope.
    Strong<CTestElement> pExtra = Strong<CTestElement>::Adopt(new CTestElement(m_pMgr.get(), ELEMENT_OBJECT));
    EXPECT_FALSE(m_pMgr->RegisterNetObject(pExtra));
    EXPECT_FALSE(pExtra->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_EQ(pExtra->GetId(), INVALID_NETWORK_ID);
}

// A name lookup returns the last element that claimed the name. Clearing an older claimant's name
// leaves the mapping alone, while renaming the current holder drops the old name.
TEST_F(NetObjectMgrTest, NamesFollowTheLastWriter)
{
    CTestElement* pA = AddElement();
    CTestElement* pB = AddElement();
    pA->SetName("gate");
    pB->SetName("gate");
    EXPECT_EQ(m_pMgr->FromName("gate"), pB);
    pA->SetName(nullptr);
    EXPECT_EQ(m_pMgr->FromName("gate"), pB) << "dropping a name another element took leaves that element";
    pB->SetName("door");
    EXPECT_EQ(m_pMgr->FromName("gate"), nullptr);
    EXPECT_EQ(m_pMgr->FromName("door"), pB);
}

// The child asks for parent id 2 before any element holds it. The link forms when the parent
// registers and takes id 2, the child having taken 1. A child registered after its parent links at
// once.
TEST_F(NetObjectMgrTest, ParentsAreResolvedWhenEitherSideRegistersLater)
{
    Strong<CTestElement> pChild = Strong<CTestElement>::Adopt(new CTestElement(m_pMgr.get(), ELEMENT_OBJECT));
    pChild->m_iParentId = 2;
    ASSERT_TRUE(m_pMgr->RegisterNetObject(pChild));
    EXPECT_EQ(pChild->GetParent(), nullptr);
    CTestElement* pParent = AddElement();
    ASSERT_EQ(pParent->GetId(), 2);
    EXPECT_EQ(pChild->GetParent(), pParent);

    Strong<CTestElement> pLate = Strong<CTestElement>::Adopt(new CTestElement(m_pMgr.get(), ELEMENT_OBJECT));
    pLate->m_iParentId = 2;
    ASSERT_TRUE(m_pMgr->RegisterNetObject(pLate));
    EXPECT_EQ(pLate->GetParent(), pParent);
}

// A refused reparent also detaches the element from its previous parent, as the zero child count
// of pOther shows. Self-parenting and links that would close a cycle are refused the same way.
TEST_F(NetObjectMgrTest, NinthChildIsRefusedAndLeftDetached)
{
    CTestElement* pParent = AddElement();
    for (int i = 0; i < NET_OBJECT_MAX_CHILDREN; ++i)
        ASSERT_TRUE(AddElement()->SetParent(pParent));
    CTestElement* pNinth = AddElement();
    CTestElement* pOther = AddElement();
    ASSERT_TRUE(pNinth->SetParent(pOther));
    EXPECT_FALSE(pNinth->SetParent(pParent));
    EXPECT_EQ(pNinth->GetParent(), nullptr);
    EXPECT_EQ(pOther->GetChildCount(), 0);
    EXPECT_FALSE(pNinth->SetParent(pNinth));
    // Makes pOther a child of pNinth, so putting pNinth under pOther would close a loop.
    ASSERT_TRUE(pOther->SetParent(pNinth));
    EXPECT_FALSE(pNinth->SetParent(pOther)) << "no cycles";
    EXPECT_EQ(pNinth->GetParent(), nullptr);
}

// Logs destroy, set, remove and removed callbacks as strings in call order. The three flags decide
// what the stream-in, stream-out and destroy callbacks answer.
class RecordingEvents : public INetObjectEvents
{
public:
    bool OnElementStreamIn(CNetObject*, CNetMachine*) override { return m_bAllowStreamIn; }
    bool OnElementStreamOut(CNetObject*, CNetMachine*) override { return m_bAllowStreamOut; }
    bool OnElementDestroy(CNetObject* pElement) override
    {
        // Notes whether the element already carries the deleting flag when the callback runs.
        m_Log.push_back("destroy " + std::to_string(pElement->GetId()) +
                        (pElement->HasFlag(NETOBJECT_DELETING) ? " deleting" : ""));
        return m_bAllowDestroy;
    }
    void OnElementSetData(CNetObject*, const char* szKey, const CArgument*) override
    {
        m_Log.push_back(std::string("set ") + szKey);
    }
    void OnElementRemoveData(CNetObject*, const char* szKey) override
    {
        m_Log.push_back(std::string("remove ") + szKey);
    }
    void OnElementRemoved(CNetObject* pElement) override
    {
        m_Log.push_back("removed " + std::to_string(pElement->GetId()));
    }

    bool m_bAllowStreamIn = true;
    bool m_bAllowStreamOut = true;
    bool m_bAllowDestroy = true;
    std::vector<std::string> m_Log;
};

// The player gets id 1 and the child id 2. Destroying the player raises destroy then removed for
// the parent before the child. It broadcasts a delete listing only id 1, unlinks the client's
// player and unregisters both elements.
TEST_F(NetObjectMgrTest, DestroyTellsEveryoneThenTearsDownChildrenNameAndPlayerLink)
{
    RecordingEvents events;
    m_pMgr->SetEvents(&events);
    CNetMachine* pClient = AddClient(0);
    CTestElement* pPlayer = AddElement(ELEMENT_PLAYER);
    pClient->SetPlayer(pPlayer);
    CTestElement* pChild = AddElement();
    ASSERT_TRUE(pChild->SetParent(pPlayer));
    // Strong references keep both elements valid for the checks after the manager lets go of them.
    Strong<CTestElement> pKeep = Strong<CTestElement>::Share(pPlayer);
    Strong<CTestElement> pKeepChild = Strong<CTestElement>::Share(pChild);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
    ASSERT_TRUE(pPlayer->IsCreatedFor(0));
    // Cleared so the first recorded packet is the one the destroy sends.
    m_Sender.m_Sent.clear();

    events.m_bAllowDestroy = false; // elements with an id go regardless
    ASSERT_TRUE(m_pMgr->DestroyObject(pPlayer, true, false));

    EXPECT_EQ(events.m_Log,
              (std::vector<std::string>{"destroy 1 deleting", "removed 1", "destroy 2 deleting", "removed 2"}));
    ASSERT_FALSE(m_Sender.m_Sent.empty());
    EXPECT_EQ(m_Sender.m_Sent[0].iMachine, -1);
    EXPECT_EQ(m_Sender.m_Sent[0].uiId, PACKET_ELEMENT_DELETE);
    EXPECT_EQ(RecordIds(m_Sender.m_Sent[0]), std::vector<int32_t>{1});
    EXPECT_EQ(pClient->m_pPlayer.Get(), nullptr);
    EXPECT_EQ(pClient->m_iPlayerId, -1);
    EXPECT_EQ(m_pMgr->FromName("client0"), nullptr);
    EXPECT_EQ(pPlayer->GetId(), INVALID_NETWORK_ID);
    EXPECT_FALSE(pPlayer->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_FALSE(pPlayer->IsCreatedForAnyone());
    EXPECT_FALSE(pChild->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_EQ(pChild->GetParent(), nullptr);
    EXPECT_EQ(pPlayer->GetChildCount(), 0);
    EXPECT_EQ(m_pMgr->GetCount(), 0u);
    // The element now has no id and no registration, so a repeated destroy returns false.
    EXPECT_FALSE(m_pMgr->DestroyObject(pPlayer, true, false)) << "a second destroy of a dead element";
}

// An element without an id obeys the refusal from the destroy event and stays registered without
// the deleting flag. Passing true as the third argument destroys it anyway.
TEST_F(NetObjectMgrTest, ALocalElementSurvivesAPreventedDestroyUnlessForced)
{
    RecordingEvents events;
    events.m_bAllowDestroy = false;
    m_pMgr->SetEvents(&events);
    m_pMgr->SetSender(nullptr);
    CTestElement* pElement = AddElement();
    ASSERT_EQ(pElement->GetId(), INVALID_NETWORK_ID);
    EXPECT_FALSE(m_pMgr->DestroyObject(pElement, true, false));
    EXPECT_FALSE(pElement->HasFlag(NETOBJECT_DELETING));
    EXPECT_TRUE(pElement->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_TRUE(m_pMgr->DestroyObject(pElement, true, true));
}

// An element whose CanBeDeleted answer comes from a flag, so a test can switch the refusal off.
class UndeletableElement : public CTestElement
{
public:
    using CTestElement::CTestElement;
    bool CanBeDeleted() override { return m_bCanBeDeleted; }
    bool m_bCanBeDeleted = false;
};

TEST_F(NetObjectMgrTest, AnElementThatRefusesDeletionStays)
{
    auto* pElement = new UndeletableElement(m_pMgr.get(), ELEMENT_OBJECT);
    // After the creation reference is released, the element stays alive through its registration.
    ASSERT_TRUE(m_pMgr->RegisterNetObject(pElement));
    pElement->Release();
    EXPECT_FALSE(m_pMgr->DestroyObject(pElement, true, true));
    EXPECT_TRUE(pElement->HasFlag(NETOBJECT_REGISTERED));
    pElement->m_bCanBeDeleted = true;
}

// A synced set sends a data packet to client 3, while an unsynced set sends none. Removing an
// existing key sends a record whose type is nil, and removing a missing key sends nothing and
// raises no event. Setting a null value removes the key too, raising a set event.
TEST_F(NetObjectMgrTest, ElementDataSendsChangesAndRaisesEvents)
{
    RecordingEvents events;
    m_pMgr->SetEvents(&events);
    CNetMachine* pClient = AddClient(3);
    CTestElement* pElement = AddElement();
    pElement->SetDimension(-1);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
    m_Sender.m_Sent.clear();

    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_INTEGER));
    EXPECT_TRUE(pElement->SetData("health", pValue, true));
    EXPECT_TRUE(pElement->SetData("quiet", pValue, false));
    pElement->RemoveData("health");
    pElement->RemoveData("missing");
    EXPECT_TRUE(pElement->SetData("quiet", nullptr, false));
    EXPECT_EQ(pElement->GetData().GetCount(), 0u);

    auto sent = m_Sender.Find(3, PACKET_ELEMENT_DATA);
    ASSERT_EQ(sent.size(), 2u) << "the unsynced set and the removal of a missing key send nothing";
    // u16 1, i32 id, u16 1, key "health", type, payload
    const auto& set = sent[0]->payload;
    ASSERT_GE(set.size(), 16u);
    // Byte 2 is the low byte of the element id, 1.
    EXPECT_EQ(set[2], 1);
    // Byte 8 is the key length: "health" has 6 bytes, which occupy bytes 9 to 14, with the type at
    // byte 15.
    EXPECT_EQ(set[8], 6);
    EXPECT_EQ(std::string(set.begin() + 9, set.begin() + 15), "health");
    EXPECT_EQ(set[15], ARGUMENT_INTEGER);
    const auto& removed = sent[1]->payload;
    // A removal carries no value after its nil type byte, so it ends at exactly 16 bytes.
    EXPECT_EQ(removed.size(), 16u);
    EXPECT_EQ(removed.back(), ARGUMENT_NIL);
    EXPECT_EQ(events.m_Log, (std::vector<std::string>{"set health", "set quiet", "remove health", "set quiet"}));

    pElement->ClearData();
    EXPECT_EQ(m_Sender.Find(3, PACKET_ELEMENT_DATA_CLEAR).size(), 1u);
}

// The parent gets id 1 and the element id 2, so the create packet lists both records. The second
// record's body is read by a copy owned by a separate manager. Create data followed by sync data
// must consume that body exactly, bringing back the parent id, dimension, name, position and both
// data keys.
TEST_F(NetObjectMgrTest, CreateRecordRoundTripsThroughAnotherManager)
{
    CNetMachine* pClient = AddClient(4);
    CTestElement* pParent = AddElement();
    pParent->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
    CTestElement* pElement = AddElement();
    pElement->SetParent(pParent);
    pElement->SetDimension(7);
    pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
    pElement->SetName("crate");
    pElement->m_vecPosition.x = 2.5f;
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_STRING));
    pElement->SetData("owner", pValue, false);
    pElement->SetData("link", Strong<CArgument>::Adopt(pParent->CreateArgument()), false);
    m_pMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);

    auto sent = m_Sender.Find(4, PACKET_ELEMENT_CREATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(RecordIds(*sent[0]), (std::vector<int32_t>{1, 2}));
    const auto& payload = sent[0]->payload;
    // Skip the count and the first record to the second record's payload.
    size_t uFirst = static_cast<size_t>(payload[2] | (payload[3] << 8));
    // Count (2) plus the first size field (2) plus the first record (uFirst) plus the second size
    // field (2) plus its type and id (8). For example, uFirst 30 puts the second body at byte 44.
    size_t uSecondBody = 2 + 2 + uFirst + 2 + 8;
    Strong<CMemoryStream> pStream =
        Strong<CMemoryStream>::Adopt(new CMemoryStream(payload.data() + uSecondBody, payload.size() - uSecondBody));

    auto pOther = std::make_unique<CNetObjectMgr>();
    Strong<CTestElement> pCopy = Strong<CTestElement>::Adopt(new CTestElement(pOther.get(), ELEMENT_OBJECT));
    ASSERT_TRUE(pCopy->ReadCreatePacket(pStream));
    ASSERT_TRUE(pCopy->ReadSyncPacket(pStream));
    EXPECT_EQ(pCopy->m_iParentId, 1);
    EXPECT_EQ(pCopy->GetDimension(), 7);
    EXPECT_STREQ(pCopy->GetName(), "crate");
    EXPECT_EQ(pCopy->m_vecPosition.x, 2.5f);
    EXPECT_EQ(pCopy->GetData().GetCount(), 2u);
    ASSERT_NE(pCopy->GetData().Get("link"), nullptr);
    // An element reference stored as data arrives as a net object argument.
    EXPECT_EQ(pCopy->GetData().Get("link")->GetType(), ARGUMENT_NETOBJECT);
    // The position equals the body length, so nothing is left unread.
    EXPECT_EQ(pStream->Tell(), static_cast<int64_t>(payload.size() - uSecondBody));
    pCopy->SetName(nullptr);
}
// The machine slots are looked through eight at a time: the first and next created-for slot and the clients an element
// change reaches must hold at either side of every eight-slot boundary, with other state bits set around them.
TEST_F(NetObjectMgrTest, ElementChangesReachExactlyTheClientsThatHaveTheElement)
{
    // Indices sit on both sides of multiples of 8 and at the ends 0 and 255.
    const std::vector<int> clients = {0, 1, 6, 7, 8, 9, 62, 63, 64, 65, 127, 128, 200, 254, 255};
    for (int iIndex : clients)
        AddClient(iIndex);
    CTestElement* pElement = AddElement();
    ASSERT_NE(pElement, nullptr);
    std::set<int> created;
    // A fixed seed makes the 300 steps repeat exactly on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, clients.size() - 1);
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_INTEGER));
    for (int iStep = 0; iStep < 300; ++iStep)
    {
        int iIndex = clients[pick(random)];
        // Each step flips the chosen client: it is created for if absent from the set, and removed
        // if present.
        bool bCreate = created.count(iIndex) == 0;
        pElement->SetCreatedFor(iIndex, bCreate);
        if (bCreate)
            created.insert(iIndex);
        else
            created.erase(iIndex);
        // Hiding from a neighbouring slot sets another bit of the same eight-slot group.
        pElement->SetExistsFor(clients[pick(random)], (iStep & 1) != 0);

        ASSERT_EQ(pElement->GetFirstCreatedFor(), created.empty() ? -1 : *created.begin()) << "step " << iStep;
        // The expected value is the smallest created index at or above iFrom, or -1 when there is
        // none. This includes the start below zero and the one past the last slot.
        for (int iFrom : {-5, 0, 7, 8, 9, 63, 64, 65, 128, 129, 255, 256})
        {
            auto it = created.lower_bound(iFrom);
            ASSERT_EQ(pElement->GetNextCreatedFor(iFrom), it == created.end() ? -1 : *it)
                << "step " << iStep << " from " << iFrom;
        }
        m_Sender.m_Sent.clear();
        ASSERT_TRUE(pElement->SetData("health", pValue, true));
        std::set<int> reached;
        for (const SentPacket& sent : m_Sender.m_Sent)
            reached.insert(sent.iMachine);
        // Only the clients the element is created for receive the synced data packet, whatever the
        // exists bits say.
        ASSERT_EQ(reached, created) << "step " << iStep;
    }
}
} // namespace
