#include "Game/Elements/ServerBlip.h"
#include "Game/Elements/ServerPlayer.h"
#include "Game/GTAServer.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"
#include "support/JoinBot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{
// Records of each element in the sync packets the bot received.
std::map<int32_t, int> CountSyncRecords(const CTestClient& bot)
{
    std::map<int32_t, int> counts;
    for (const CTestClient::SReceivedPacket& packet : bot.GetPackets())
    {
        if (packet.m_uiId != PACKET_SYNC)
            continue;
        if (auto records = CPacketDecoder::ElementRecords(packet.m_Payload))
            for (const SElementRecord& record : *records)
                ++counts[record.m_iId];
    }
    return counts;
}

class SyncVolumeTest : public ::testing::Test
{
protected:
    int32_t AddBlip(CVector3D vecPosition)
    {
        auto* pBlip = static_cast<CServerBlip*>(m_Server.GetGameManager().Create(ELEMENT_BLIP));
        pBlip->SetDimension(-1);
        pBlip->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
        pBlip->SetPosition(vecPosition);
        m_Server.GetObjectMgr().RegisterNetObject(pBlip);
        pBlip->Release();
        return pBlip->GetId();
    }

    // Gives the named client a player at the origin, which the distances of its sync are measured from.
    void PlaceAtOrigin(const std::string& strName)
    {
        CLockable::CLock lock(m_Server.GetProcessLock());
        for (int i = 0; i < MAX_MACHINES; ++i)
        {
            CNetMachine* pClient = m_Server.GetMachines().GetMachine(i);
            if (pClient == nullptr || pClient->m_sName != strName)
                continue;
            Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(m_Server.GetGameManager().Create(ELEMENT_PLAYER));
            auto* pPlayer = static_cast<CServerPlayer*>(pObject.Get());
            pPlayer->SetSyncer(pClient, true);
            pPlayer->SetPosition({0, 0, 0});
            pPlayer->SetDimension(-1);
            m_Server.GetObjectMgr().RegisterNetObject(pPlayer);
            pClient->SetPlayer(pPlayer);
        }
    }

    void TearDown() override
    {
        if (m_Loop.joinable())
        {
            m_Server.RequestQuit();
            m_Loop.join();
        }
    }

    CGTAServer m_Server;
    std::thread m_Loop;
};
} // namespace

// One bot syncs three blips: one that stays, one that moves beside the watcher and one that moves far from it. The
// watcher gets the moving one about every pass, the far one in a quarter of them and the still one only when its
// refresh is due.
TEST_F(SyncVolumeTest, AWatcherGetsWhatChangedAndWhatIsNearMostOften)
{
    m_Server.m_usPort = FindFreeLoopbackPort();
    m_Server.m_bHTTPServer = false;
    m_Server.m_bMultithreaded = false;
    m_Server.m_uiSyncRefreshMs = 300;
    m_Server.m_SyncTuning.m_fNearDistance = 50.0f;
    m_Server.m_SyncTuning.m_uiNearCount = 1;
    m_Server.m_SyncTuning.m_uiFarDivisor = 4;
    ASSERT_TRUE(m_Server.StartServer());
    const int32_t iStill = AddBlip({1, 2, 3});
    const int32_t iMoving = AddBlip({4, 5, 6});
    const int32_t iFar = AddBlip({900, 0, 0});
    m_Loop = std::thread([this] { m_Server.MainLoop(); });

    auto pSyncer = JoinBot(m_Server.m_usPort, "Syncer");
    ASSERT_NE(pSyncer, nullptr);
    ASSERT_TRUE(pSyncer->WaitForPacket(PACKET_ELEMENT_CREATE));
    auto pWatcher = JoinBot(m_Server.m_usPort, "Watcher");
    ASSERT_NE(pWatcher, nullptr);
    ASSERT_TRUE(pWatcher->WaitFor([&] { return CountSyncRecords(*pWatcher).count(iStill) != 0; }));
    PlaceAtOrigin("Watcher");

    // Two seconds of movement at about the sync interval, counted from a clean slate.
    pWatcher->ClearPackets();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (float fStep = 0.0f; std::chrono::steady_clock::now() < end; fStep += 0.1f)
    {
        pSyncer->SendSync({CTestClient::MakeSyncRecord(ELEMENT_BLIP, iStill, SPlacement{{1, 2, 3}}),
                           CTestClient::MakeSyncRecord(ELEMENT_BLIP, iMoving, SPlacement{{4 + fStep, 5, 6}}),
                           CTestClient::MakeSyncRecord(ELEMENT_BLIP, iFar, SPlacement{{900 + fStep, 0, 0}})});
        pSyncer->Update();
        pWatcher->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    pWatcher->WaitFor([] { return false; }, std::chrono::milliseconds(200));
    std::map<int32_t, int> counts = CountSyncRecords(*pWatcher);
    const int iMovingCount = counts[iMoving];
    // About 66 passes; a loaded machine may run fewer, so the figures are compared with one another.
    ASSERT_GE(iMovingCount, 20) << "the moving blip comes about every pass";
    EXPECT_GE(counts[iStill], 3) << "refreshes every 300 ms";
    EXPECT_LE(counts[iStill], iMovingCount / 4) << "no record of the still blip beyond its refreshes";
    EXPECT_GE(counts[iFar], iMovingCount / 8) << "the far blip comes in its turns";
    EXPECT_LE(counts[iFar], iMovingCount / 2) << "the far blip comes in a quarter of the passes";
}
