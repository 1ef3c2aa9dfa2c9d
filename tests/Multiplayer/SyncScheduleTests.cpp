/*
 * Tests the interval sync schedule: which element records a watching client receives in each
 * SendAllSync pass under the tuning set by SetSyncTuning (refresh period, near distance, nearest
 * count, far divisor and queue limit), the counters behind the metrics, and the per-client sent
 * state. IntervalSyncTest has one client sync every element while another, whose player is at the
 * origin, watches. It counts the record ids in the watcher's first sync packet of each pass. A
 * separate test compares CSyncSentTable with std::map over random inserts and erases.
 */
#include "NetObjectTestSupport.h"

#include "Multiplayer/SyncSchedule.h"
#include "Multiplayer/SyncSentTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
// One watcher with a player at the origin; the elements are synced by a client of their own, so that every one of
// them goes to the watcher.
class IntervalSyncTest : public ::testing::Test, public NetObjectFixture
{
protected:
    void SetUp() override
    {
        m_pSyncer = AddClient(0);
        m_pWatcher = AddPlayerClient(1);
        m_pMgr->SetSyncSettings(NET_SYNC_METHOD_INTERVAL, PRIORITY_LOW, 0);
    }

    // The syncer is forced, so selection never moves it. The element is marked as created for the
    // watcher without running a streaming pass.
    CTestElement* AddSynced(float fX)
    {
        CTestElement* pElement = AddElement(ELEMENT_OBJECT, {fX, 0.0f, 0.0f});
        pElement->SetSyncer(m_pSyncer, true);
        pElement->SetCreatedFor(m_pWatcher, true);
        return pElement;
    }

    // Fields not set here keep the SSyncTuning defaults. The queue limit is set separately where a
    // test needs it.
    SSyncTuning Tuning(uint32_t uiRefreshPasses, float fNearDistance, uint32_t uiNearCount, uint32_t uiFarDivisor)
    {
        SSyncTuning tuning;
        tuning.m_uiRefreshPasses = uiRefreshPasses;
        tuning.m_fNearDistance = fNearDistance;
        tuning.m_uiNearCount = uiNearCount;
        tuning.m_uiFarDivisor = uiFarDivisor;
        return tuning;
    }

    // Runs one pass and returns the ids of the records the watcher got in it.
    std::vector<int32_t> Pass()
    {
        m_Sender.m_Sent.clear();
        m_pMgr->SendAllSync();
        auto sync = m_Sender.Find(m_pWatcher->m_iIndex, PACKET_SYNC);
        // Only the first sync packet is read, which assumes one batch per pass.
        return sync.empty() ? std::vector<int32_t>{} : RecordIds(*sync[0]);
    }

    // Records the watcher got of each element over the passes; moving elements move before each pass.
    std::map<int32_t, int> Count(int iPasses, const std::vector<CTestElement*>& moving)
    {
        std::map<int32_t, int> counts;
        for (int i = 0; i < iPasses; ++i)
        {
            for (CTestElement* pElement : moving)
                pElement->m_vecPosition.x += 0.5f;
            for (int32_t iId : Pass())
                ++counts[iId];
        }
        return counts;
    }

    CNetMachine* m_pSyncer = nullptr;
    CNetMachine* m_pWatcher = nullptr;
};

TEST_F(IntervalSyncTest, AnUnchangedRecordGoesOnlyAsARefreshAndAChangedOneEachPass)
{
    // Refresh every 5 passes, near distance 50 and near count 32. Both elements are within 50, so
    // only the change state decides what is sent.
    m_pMgr->SetSyncTuning(Tuning(5, 50.0f, 32, 4));
    CTestElement* pStill = AddSynced(3.0f);
    CTestElement* pMoving = AddSynced(6.0f);
    auto counts = Count(11, {pMoving});
    EXPECT_EQ(counts[pMoving->GetId()], 11);
    // The first pass, then a refresh every 5 passes: passes 1, 6 and 11.
    EXPECT_EQ(counts[pStill->GetId()], 3);

    // A refresh period of 0 turns refreshes off. The unchanged element is silent for 20 passes
    // until it moves.
    m_pMgr->SetSyncTuning(Tuning(0, 50.0f, 32, 4));
    EXPECT_EQ(Count(20, {})[pStill->GetId()], 0) << "no refresh when it is turned off";
    pStill->m_vecPosition.x = 2.0f;
    EXPECT_EQ(Pass(), std::vector<int32_t>{pStill->GetId()});

    // The counters behind the metrics count what went out, records and batch bytes.
    const uint64_t ullRecords = m_pMgr->GetSyncRecordsSent();
    const uint64_t ullBytes = m_pMgr->GetSyncBytesSent();
    pStill->m_vecPosition.x = 1.0f;
    pMoving->m_vecPosition.x = 7.0f;
    m_Sender.m_Sent.clear();
    m_pMgr->SendAllSync();
    size_t uRecords = 0;
    size_t uBytes = 0;
    for (const SentPacket* pSent : m_Sender.Find(m_pWatcher->m_iIndex, PACKET_SYNC))
    {
        uRecords += RecordIds(*pSent).size();
        // The byte counter includes the header of each batch as well as its payload.
        uBytes += pSent->payload.size() + PACKET_HEADER_SIZE;
    }
    EXPECT_EQ(uRecords, 2u);
    EXPECT_EQ(m_pMgr->GetSyncRecordsSent() - ullRecords, uRecords);
    EXPECT_EQ(m_pMgr->GetSyncBytesSent() - ullBytes, uBytes);
}

// Near distance 10 and nearest count 0, so only the element at 5 is near and goes every pass. The
// 8 far ones are split by the divisor 4 into groups of 2, one group per pass, so each is sent 8 /
// 4 = 2 times over 8 passes.
TEST_F(IntervalSyncTest, FarElementsTakeTurnsSpreadEvenlyOverThePasses)
{
    m_pMgr->SetSyncTuning(Tuning(0, 10.0f, 0, 4));
    CTestElement* pNear = AddSynced(5.0f);
    std::vector<CTestElement*> moving{pNear};
    for (int i = 0; i < 8; ++i)
        moving.push_back(AddSynced(100.0f + static_cast<float>(i)));
    std::map<int32_t, int> counts;
    for (int i = 0; i < 8; ++i)
    {
        for (CTestElement* pElement : moving)
            pElement->m_vecPosition.x += 0.25f;
        std::vector<int32_t> ids = Pass();
        EXPECT_EQ(ids.size(), 3u) << "the near element and two of the eight far ones in pass " << i;
        for (int32_t iId : ids)
            ++counts[iId];
    }
    EXPECT_EQ(counts[pNear->GetId()], 8);
    for (size_t i = 1; i < moving.size(); ++i)
        EXPECT_EQ(counts[moving[i]->GetId()], 2) << "far element " << i;
}

TEST_F(IntervalSyncTest, TheNearestCountWidensTheNearTierAndADivisorOfOneSendsAllEachPass)
{
    struct Case
    {
        uint32_t uiNearCount;
        uint32_t uiFarDivisor;
        int iExpectedPerElement; // over 8 passes, for each of the three nearest and the farthest
        int iExpectedFarthest;
    };
    // Every element lies beyond the near distance of 1, so only the nearest count widens the near
    // tier. With 3 nearest and divisor 4, the element at 900 gets 8 / 4 = 2 records. A divisor of
    // 1 sends every far element each pass. A nearest count of 4 covers all four.
    for (const Case& c : {Case{3, 4, 8, 2}, Case{0, 1, 8, 8}, Case{4, 4, 8, 8}})
    {
        m_pMgr->SetSyncTuning(Tuning(0, 1.0f, c.uiNearCount, c.uiFarDivisor));
        std::vector<CTestElement*> moving;
        for (float fX : {200.0f, 300.0f, 400.0f, 900.0f})
            moving.push_back(AddSynced(fX));
        auto counts = Count(8, moving);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(counts[moving[i]->GetId()], c.iExpectedPerElement) << c.uiNearCount << "/" << c.uiFarDivisor;
        EXPECT_EQ(counts[moving[3]->GetId()], c.iExpectedFarthest) << c.uiNearCount << "/" << c.uiFarDivisor;
        // Destroys this case's elements, so the next case starts with only its own four.
        for (CTestElement* pElement : moving)
            m_pMgr->DestroyObject(pElement, false, true);
    }
}

// The queue limit is inclusive: 1001 queued bytes skip the watcher, while 1000 let it through.
// When it catches up, it gets only the latest x, which is 4, not the positions in between.
TEST_F(IntervalSyncTest, AClientWhoseQueueIsBehindIsSkippedAndGetsTheLatestOnceCaughtUp)
{
    SSyncTuning tuning = Tuning(0, 50.0f, 32, 4);
    tuning.m_uQueueLimit = 1000;
    m_pMgr->SetSyncTuning(tuning);
    CTestElement* pElement = AddSynced(1.0f);
    EXPECT_EQ(Pass().size(), 1u);
    m_Sender.m_QueuedBytes[m_pWatcher] = 1001;
    for (float fX : {2.0f, 3.0f, 4.0f})
    {
        pElement->m_vecPosition.x = fX;
        EXPECT_TRUE(Pass().empty());
    }
    m_Sender.m_QueuedBytes[m_pWatcher] = 1000;
    m_Sender.m_Sent.clear();
    m_pMgr->SendAllSync();
    auto sync = m_Sender.Find(m_pWatcher->m_iIndex, PACKET_SYNC);
    ASSERT_EQ(sync.size(), 1u);
    float fX = 0.0f;
    std::memcpy(&fX, sync[0]->payload.data() + 12, sizeof(fX));
    EXPECT_EQ(fX, 4.0f);
    EXPECT_TRUE(Pass().empty()) << "nothing changed since";

    // A limit of 0 turns the check off, even with 2^30 bytes queued.
    tuning.m_uQueueLimit = 0;
    m_pMgr->SetSyncTuning(tuning);
    m_Sender.m_QueuedBytes[m_pWatcher] = 1u << 30;
    pElement->m_vecPosition.x = 5.0f;
    EXPECT_EQ(Pass().size(), 1u) << "a limit of 0 never skips";
}

// Streaming out and back in makes an unchanged record go out again. A new element that reuses a
// destroyed element's slot and id, with identical record bytes, is still sent. The watcher's
// schedule bytes drop to 0 on disconnect.
TEST_F(IntervalSyncTest, AnElementGotAfreshIsSentInFullAndADisconnectFreesTheClientsState)
{
    m_pMgr->SetSyncTuning(Tuning(0, 50.0f, 32, 4));
    CTestElement* pElement = AddSynced(1.0f);
    EXPECT_EQ(Pass().size(), 1u);
    EXPECT_TRUE(Pass().empty());
    pElement->SetCreatedFor(m_pWatcher, false);
    EXPECT_TRUE(Pass().empty());
    pElement->SetCreatedFor(m_pWatcher, true);
    EXPECT_EQ(Pass(), std::vector<int32_t>{pElement->GetId()}) << "streamed in again, unchanged";

    // A new element in the slot of a destroyed one, with the same record bytes but for its id.
    int32_t iOldId = pElement->GetId();
    m_pMgr->DestroyObject(pElement, true, true);
    m_pMgr->SetNextId(iOldId);
    CTestElement* pAgain = AddSynced(1.0f);
    ASSERT_EQ(pAgain->GetId(), iOldId);
    EXPECT_EQ(Pass(), std::vector<int32_t>{iOldId}) << "a re-created element is sent fresh";

    EXPECT_GT(m_pMgr->GetSyncSchedule().GetClientBytes(m_pWatcher->m_iIndex), 0u);
    m_pMgr->OnClientDisconnect(m_pWatcher);
    EXPECT_EQ(m_pMgr->GetSyncSchedule().GetClientBytes(m_pWatcher->m_iIndex), 0u);
}
} // namespace

namespace
{
// Slots come and go in a shuffled order, as elements stream in and out; the table must find what a plain map finds
// after every step, across its growing and shrinking.
TEST(SyncSentTableTest, FindsWhatWasInsertedAndNotWhatWasErased)
{
    CSyncSentTable table;
    std::map<size_t, uint64_t> reference;
    // The fixed seed makes the shuffled slot order the same on every run. Each round inserts 2000
    // times and erases 2500 times, so the table both grows and shrinks between checks.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> slot(0, NET_OBJECT_POOL_SIZE - 1);
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        for (int i = 0; i < 2000; ++i)
        {
            size_t uSlot = slot(random);
            // A value derived from the slot lets a lookup that returns another slot's entry fail
            // the comparison.
            table.Insert(uSlot).m_ullHash = uSlot * 3 + 1;
            reference[uSlot] = uSlot * 3 + 1;
        }
        for (int i = 0; i < 2500; ++i)
        {
            size_t uSlot = slot(random);
            table.Erase(uSlot);
            reference.erase(uSlot);
        }
        ASSERT_EQ(table.GetCount(), reference.size());
        for (size_t uSlot = 0; uSlot < NET_OBJECT_POOL_SIZE; ++uSlot)
        {
            const CSyncSentTable::SSent* pSent = table.Find(uSlot);
            auto it = reference.find(uSlot);
            ASSERT_EQ(pSent != nullptr, it != reference.end()) << "slot " << uSlot << " in round " << iRound;
            if (pSent != nullptr)
                ASSERT_EQ(pSent->m_ullHash, it->second);
        }
    }
    // Emptied one by one, it shrinks; cleared, it holds nothing.
    std::vector<size_t> slots;
    for (const auto& [uSlot, ullHash] : reference)
        slots.push_back(uSlot);
    // Erasing every entry must release memory, and Clear must bring the byte count to 0.
    size_t uFullBytes = table.GetBytes();
    for (size_t uSlot : slots)
        table.Erase(uSlot);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_LT(table.GetBytes(), uFullBytes);
    table.Insert(5);
    table.Clear();
    EXPECT_EQ(table.GetBytes(), 0u);
    EXPECT_EQ(table.Find(5), nullptr);
}
} // namespace
