/*
 * Starts a server holding one element of each game class and joins two bots. It checks that the
 * typed create records decode with the values set on the server, that a bot can take over an
 * element's syncer on request, and that sync records from a client that does not sync an element
 * are dropped while the syncer's records are relayed. Records, Created and LastSync rebuild a
 * typed view from every packet a bot kept, so each check sees the whole history rather than only
 * the last packet.
 */
#include "Game/Elements/ServerBlip.h"
#include "Game/Elements/ServerBuilding.h"
#include "Game/Elements/ServerDummy.h"
#include "Game/Elements/ServerMarker.h"
#include "Game/Elements/ServerObject.h"
#include "Game/Elements/ServerPickup.h"
#include "Game/Elements/ServerPlayer.h"
#include "Game/Elements/ServerTrain.h"
#include "Game/GTAServer.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"
#include "support/JoinBot.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace Orvane3D;

namespace
{
// Every record of every packet with this id that the bot received, in order.
std::vector<SElementRecord> Records(const CTestClient& bot, uint32_t uiId)
{
    std::vector<SElementRecord> all;
    for (const CTestClient::SReceivedPacket& packet : bot.GetPackets())
    {
        if (packet.m_uiId != uiId)
            continue;
        // Packets whose records fail to decode are skipped silently.
        auto records = CPacketDecoder::ElementRecords(packet.m_Payload);
        if (records)
            all.insert(all.end(), records->begin(), records->end());
    }
    return all;
}

// The typed create records the bot received, by element id.
std::map<int32_t, SGameElementCreate> Created(const CTestClient& bot)
{
    // Keyed by id, so a later create for the same element replaces an earlier one; records that
    // fail to decode are left out.
    std::map<int32_t, SGameElementCreate> created;
    for (const SElementRecord& record : Records(bot, PACKET_ELEMENT_CREATE))
    {
        if (auto decoded = CPacketDecoder::GameElementCreate(record, false))
            created[record.m_iId] = *decoded;
    }
    return created;
}

// The last typed sync payload of the element that the bot received.
template <typename T> std::optional<T> LastSync(const CTestClient& bot, int32_t iId)
{
    std::optional<T> last;
    for (const SElementRecord& record : Records(bot, PACKET_SYNC))
    {
        // Records for other ids are skipped without decoding, and the last record holding
        // alternative T wins.
        auto decoded = record.m_iId == iId ? CPacketDecoder::GameElementSync(record, false) : std::nullopt;
        if (decoded && std::holds_alternative<T>(*decoded))
            last = std::get<T>(*decoded);
    }
    return last;
}

class GameElementsOverNetworkTest : public ::testing::Test
{
protected:
    // One element of each class, near each other, visible to clients without a player.
    template <typename T> T* Add(int32_t iType)
    {
        // The static_cast relies on Create returning an element of class T for iType.
        auto* pElement = static_cast<T*>(m_Server.GetGameManager().Create(iType));
        pElement->SetDimension(-1);
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
        pElement->SetPosition({1, 2, 3});
        m_Server.GetObjectMgr().RegisterNetObject(pElement);
        pElement->Release();
        // There is one id per type: a second Add of the same type would overwrite the entry in
        // m_Ids, and the test waits for exactly m_Ids.size() creates.
        m_Ids[iType] = pElement->GetId();
        return pElement;
    }

    CGTAServer m_Server;
    // Maps each element type to the id its Add registered.
    std::map<int32_t, int32_t> m_Ids;
};
} // namespace

TEST_F(GameElementsOverNetworkTest, BotsDecodeEveryClassAndOnlyTheSyncerMovesTheVehicle)
{
    m_Server.m_usPort = FindFreeLoopbackPort();
    m_Server.m_bHTTPServer = false;
    m_Server.m_bMultithreaded = false;
    ASSERT_TRUE(m_Server.StartServer());

    // These properties are set before MainLoop starts on its thread, so no lock is taken for them.
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE);
    pVehicle->m_iModelIndex = 415;
    pVehicle->m_ucColours = {1, 2, 3, 4};
    auto* pPed = Add<CServerPed>(ELEMENT_PED);
    pPed->m_iPedType = 21;
    // Seats the ped in the vehicle on the server; the bot's ped sync below sends the same state.
    pPed->SetVehicleEnteringState(pVehicle, 0, VEHICLE_ENTERING_INSIDE);
    Add<CServerPlayer>(ELEMENT_PLAYER)->m_fHealth = 75.0f;
    Add<CServerTrain>(ELEMENT_TRAIN)->m_ucTrack = 3;
    Add<CServerObject>(ELEMENT_OBJECT)->m_iModelIndex = 1337;
    Add<CServerBuilding>(ELEMENT_BUILDING)->m_ucInterior = 4;
    Add<CServerBlip>(ELEMENT_BLIP)->m_ucSize = 2;
    Add<CServerPickup>(ELEMENT_PICKUP)->m_iPickupModel = 1240;
    Add<CServerMarker>(ELEMENT_MARKER)->m_fRadius = 3.0f;
    Add<CServerDummy>(ELEMENT_DUMMY);

    std::thread loop([this] { m_Server.MainLoop(); });

    auto pFirst = JoinBot(m_Server.m_usPort, "First");
    ASSERT_NE(pFirst, nullptr);
    // Waits until creates for all ten elements have decoded, since they can arrive spread over
    // several packets.
    ASSERT_TRUE(pFirst->WaitFor([&] { return Created(*pFirst).size() == m_Ids.size(); }));
    std::map<int32_t, SGameElementCreate> created = Created(*pFirst);
    auto createOf = [&](int32_t iType) { return created[m_Ids[iType]].m_Create; };
    EXPECT_EQ(std::get<SVehicleCreate>(createOf(ELEMENT_VEHICLE)).m_Entity.m_iModelIndex, 415);
    EXPECT_EQ(std::get<SVehicleCreate>(createOf(ELEMENT_VEHICLE)).m_Look.m_ucColours,
              (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(std::get<SPedCreate>(createOf(ELEMENT_PED)).m_iPedType, 21);
    // The player's health is read from the sync part of its create record.
    EXPECT_EQ(std::get<SPlayerSync>(created[m_Ids[ELEMENT_PLAYER]].m_Sync).m_Ped.m_State.m_fHealth, 75.0f);
    EXPECT_EQ(std::get<STrainCreate>(createOf(ELEMENT_TRAIN)).m_ucTrack, 3);
    EXPECT_EQ(std::get<SEntityCreate>(createOf(ELEMENT_OBJECT)).m_iModelIndex, 1337);
    EXPECT_EQ(std::get<SEntityCreate>(createOf(ELEMENT_BUILDING)).m_ucInterior, 4);
    EXPECT_EQ(std::get<SBlipCreate>(createOf(ELEMENT_BLIP)).m_ucSize, 2);
    EXPECT_EQ(std::get<SPickupCreate>(createOf(ELEMENT_PICKUP)).m_iPickupModel, 1240);
    EXPECT_EQ(std::get<SMarkerCreate>(createOf(ELEMENT_MARKER)).m_fRadius, 3.0f);
    EXPECT_EQ(std::get<SMarkerCreate>(createOf(ELEMENT_MARKER)).m_vecPosition, (CVector3D{1, 2, 3}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(createOf(ELEMENT_DUMMY)));
    EXPECT_EQ(created[m_Ids[ELEMENT_DUMMY]].m_Common.m_iDimension, -1);

    // The first bot syncs everything; as the ped's client it seats the ped, so the vehicle has a driver to sync it.
    const int32_t iFirst = created[m_Ids[ELEMENT_VEHICLE]].m_Common.m_iSyncer;
    // Sent as PACKET_RELIABLE; the vehicle sync later in the test depends on this seating reaching
    // the server.
    SPedSync pedSync;
    pedSync.m_State.m_iVehicleEnteringState = VEHICLE_ENTERING_INSIDE;
    pedSync.m_State.m_iVehicleId = m_Ids[ELEMENT_VEHICLE];
    pedSync.m_vecPosition = {1, 2, 3};
    pFirst->SendSync({CTestClient::MakeSyncRecord(ELEMENT_PED, m_Ids[ELEMENT_PED], pedSync)}, PACKET_RELIABLE);

    auto pSecond = JoinBot(m_Server.m_usPort, "Second");
    ASSERT_NE(pSecond, nullptr);
    ASSERT_TRUE(pSecond->WaitFor([&] { return Created(*pSecond).size() == m_Ids.size(); }));
    const int32_t iSecond = static_cast<int32_t>(pSecond->GetAccepted()->m_uiClientIndex);
    // The vehicle's syncer must differ from the second bot, or the second bot's vehicle sync below
    // would be accepted.
    ASSERT_NE(iFirst, iSecond);

    // The second bot takes over the blip, then moves it and tries to move the vehicle in one packet.
    const int32_t iBlip = m_Ids[ELEMENT_BLIP];
    ASSERT_TRUE(pSecond->SendRequestSyncer(iBlip));
    ASSERT_TRUE(pSecond->WaitFor(
        [&]
        {
            // Only the latest syncer packet is looked at, and it must name both the blip and the
            // second bot's index.
            auto syncer = pSecond->DecodeLast(PACKET_ELEMENT_SYNCER, CPacketDecoder::ElementValue);
            return syncer && syncer->m_iId == iBlip && syncer->m_iValue == iSecond;
        }));
    SVehicleSync vehicleSync;
    vehicleSync.m_State.m_fHealth = 123.0f;
    // Both records travel in one packet. The blip's comes from its syncer and is applied; the
    // vehicle's does not and is dropped. So once the first bot sees the blip move, the vehicle
    // record has already been handled.
    pSecond->SendSync({CTestClient::MakeSyncRecord(ELEMENT_VEHICLE, m_Ids[ELEMENT_VEHICLE], vehicleSync),
                       CTestClient::MakeSyncRecord(ELEMENT_BLIP, iBlip, SPlacement{{7, 7, 7}})},
                      PACKET_RELIABLE);
    ASSERT_TRUE(pFirst->WaitFor(
        [&]
        {
            // The second bot is updated on each poll, so it keeps being serviced while the first
            // bot waits.
            pSecond->Update();
            auto blip = LastSync<SPlacement>(*pFirst, iBlip);
            return blip && blip->m_vecPosition == CVector3D{7, 7, 7};
        }));
    {
        CLockable::CLock lock(m_Server.GetProcessLock());
        // Still 1000 rather than 123, so the record from the non-syncer was dropped.
        EXPECT_EQ(pVehicle->m_fHealth, 1000.0f);
    }

    // The vehicle's syncer moves it, and the other bot reads that in its sync.
    vehicleSync.m_State.m_fHealth = 500.0f;
    // This time the record comes from the first bot, which syncs the vehicle, so it is applied and
    // relayed to the second bot.
    pFirst->SendSync({CTestClient::MakeSyncRecord(ELEMENT_VEHICLE, m_Ids[ELEMENT_VEHICLE], vehicleSync)},
                     PACKET_RELIABLE);
    ASSERT_TRUE(pSecond->WaitFor(
        [&]
        {
            pFirst->Update();
            auto vehicle = LastSync<SVehicleSync>(*pSecond, m_Ids[ELEMENT_VEHICLE]);
            return vehicle && vehicle->m_State.m_fHealth == 500.0f;
        }));
    // Every sync record the second bot got decodes in its class's layout.
    for (const SElementRecord& record : Records(*pSecond, PACKET_SYNC))
        EXPECT_TRUE(CPacketDecoder::GameElementSync(record, false).has_value()) << record.m_iType;

    m_Server.RequestQuit();
    loop.join();
}
