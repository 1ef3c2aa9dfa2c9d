/*
 * Tests the server's element classes on a CGTAServerManager with no network. The fixture's
 * m_Sender records every packet per machine, so tests can change elements and compare the exact
 * bytes sent. Add builds elements through the manager's factory and registers them. Sync encodes
 * records as a client would and feeds them to HandleSyncPacket, and UpdateStreaming runs streaming
 * passes on demand. Cases cover factory flags and distances, change packets, vehicle colours, seat
 * and syncer rules, short records, vehicle removal, streaming order and transforms.
 */
#include "ElementPayloadCodec.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "Game/Elements/ServerBlip.h"
#include "Game/Elements/ServerPlayer.h"
#include "Game/Elements/ServerTrain.h"
#include "Game/GTAServerManager.h"
#include "Game/GamePacketId.h"
#include "Multiplayer/NetObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
class ServerElementsTest : public ::testing::Test, public NetObjectFixture
{
protected:
    ServerElementsTest() : NetObjectFixture(std::make_unique<CGTAServerManager>()) {}

    CGTAServerManager& Manager() { return static_cast<CGTAServerManager&>(*m_pMgr); }

    // A registered element of the factory's class for the type.
    template <typename T> T* Add(int32_t iType, CVector3D vecPosition = {})
    {
        // The dynamic_cast confirms the factory built class T. The creation reference is then
        // released, leaving registration to keep the element alive, so the returned pointer stays
        // valid while the element is registered.
        auto* pElement = dynamic_cast<T*>(Manager().Create(iType));
        EXPECT_NE(pElement, nullptr);
        pElement->SetPosition(vecPosition);
        EXPECT_TRUE(m_pMgr->RegisterNetObject(pElement));
        pElement->Release();
        return pElement;
    }

    // A sync packet from the client with one record per element, each payload cut short by its number of bytes.
    bool Sync(CNetMachine* pFrom, const std::vector<std::tuple<CNetObject*, SyncPayload, size_t>>& records)
    {
        // A sync packet is a uint16 record count, then for each record a uint16 length, the int32
        // type, the int32 id and the payload; the length counts the 8 bytes of type and id plus
        // the payload. A cut shrinks both the payload and its length, so the record stays framed
        // but is too short for its class. For example, a 40-byte payload cut by 1 is written with
        // length 47 and 39 payload bytes.
        Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
        CBinaryWriter writer(pStream);
        writer.WriteUInt16(static_cast<uint16_t>(records.size()));
        for (const auto& [pElement, payload, uCut] : records)
        {
            Strong<CUnlimitedStream> pPayload = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
            CElementPayloadCodec::Write(pPayload, Manager().IsIV(), payload);
            std::vector<uint8_t> bytes(static_cast<size_t>(pPayload->GetLength()) - uCut);
            pPayload->Seek(0, SEEK_SET);
            pPayload->Read(bytes.data(), bytes.size());
            writer.WriteUInt16(static_cast<uint16_t>(bytes.size() + 8));
            writer.WriteInt32(pElement->GetType());
            writer.WriteInt32(pElement->GetId());
            writer.Write(bytes.data(), bytes.size());
        }
        // The stream is rewound so HandleSyncPacket reads from the first byte.
        pStream->Seek(0, SEEK_SET);
        return m_pMgr->HandleSyncPacket(pFrom, pStream);
    }

    // The payloads (after the packet id) of the packets with this id sent to the client.
    std::vector<std::vector<uint8_t>> Sent(int iMachine, uint32_t uiId) const
    {
        std::vector<std::vector<uint8_t>> payloads;
        for (const SentPacket* pSent : m_Sender.Find(iMachine, uiId))
            payloads.push_back(pSent->payload);
        return payloads;
    }

    // A vehicle synced by one client and a ped of the class synced by another.
    template <typename T>
    std::pair<CServerVehicle*, T*> VehicleAndRider(CNetMachine* pVehicleSyncer, CNetMachine* pRiderSyncer)
    {
        auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE);
        // Player classes are built as ELEMENT_PLAYER and any other rider as a ped. Neither syncer
        // is forced, so seat records may still hand the vehicle's syncing elsewhere.
        auto* pRider = Add<T>(std::is_same_v<T, CServerPlayer> ? ELEMENT_PLAYER : ELEMENT_PED);
        pVehicle->SetSyncer(pVehicleSyncer, false);
        pRider->SetSyncer(pRiderSyncer, false);
        return {pVehicle, pRider};
    }

    // Reports the ped inside the vehicle at the given seat. In the tests below, seat 0 is the seat
    // that hands the vehicle to the ped's syncer.
    static SPedSync PedInVehicle(const CNetObject* pVehicle, uint8_t ucSeat, CVector3D vecPosition = {})
    {
        SPedSync sync;
        sync.m_vecPosition = vecPosition;
        sync.m_State.m_iVehicleEnteringState = VEHICLE_ENTERING_INSIDE;
        sync.m_State.m_iVehicleId = pVehicle->GetId();
        sync.m_State.m_ucSeat = ucSeat;
        return sync;
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Int32 and Float each copy their value's four bytes in host order, to build expected payloads.
std::vector<uint8_t> Int32(int32_t iValue)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &iValue, 4);
    return bytes;
}

std::vector<uint8_t> Float(float fValue)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &fValue, 4);
    return bytes;
}
} // namespace

TEST_F(ServerElementsTest, FactoryBuildsEachClassWithItsFlagsAndDistances)
{
    // Distinct distances show which pair each class takes: pickups take the pickup distances and
    // every other class takes the general ones.
    Manager().m_fStreamInDistance = 11.0f;
    Manager().m_fStreamOutDistance = 22.0f;
    Manager().m_fPickupStreamInDistance = 33.0f;
    Manager().m_fPickupStreamOutDistance = 44.0f;
    struct SCase
    {
        int32_t iType;
        uint16_t usFlags;
        float fIn;
        float fOut;
    };
    for (SCase test : {SCase{ELEMENT_PED, 0x0970, 11, 22}, SCase{ELEMENT_PLAYER, 0x09F0, 11, 22},
                       SCase{ELEMENT_VEHICLE, 0x0970, 11, 22}, SCase{ELEMENT_TRAIN, 0x09B0, 11, 22},
                       SCase{ELEMENT_OBJECT, 0x0940, 11, 22}, SCase{ELEMENT_BUILDING, 0x0940, 11, 22},
                       SCase{ELEMENT_BLIP, 0x0D60, 11, 22}, SCase{ELEMENT_PICKUP, 0x0940, 33, 44},
                       SCase{ELEMENT_MARKER, 0x0940, 11, 22}, SCase{ELEMENT_DUMMY, 0x0940, 11, 22}})
    {
        Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(Manager().Create(test.iType));
        ASSERT_NE(pElement, nullptr) << test.iType;
        EXPECT_EQ(pElement->GetType(), test.iType);
        EXPECT_EQ(pElement->GetFlags(), test.usFlags) << test.iType;
        EXPECT_EQ(pElement->GetStreamInDistance(), test.fIn) << test.iType;
        EXPECT_EQ(pElement->GetStreamOutDistance(), test.fOut) << test.iType;
        EXPECT_TRUE(pElement->IsLocal());
    }
    // Type 0, the abstract base types, 32 and 142 | 32 have no class, so Create returns null for
    // each.
    for (int32_t iType :
         std::initializer_list<int32_t>{0, ELEMENT_TRANSFORMABLE, ELEMENT_ENTITY, ELEMENT_PHYSICAL, 32, 142 | 32})
        EXPECT_EQ(Manager().Create(iType), nullptr) << iType;
}

TEST_F(ServerElementsTest, ChangesSendTheirGamePacketsToClientsThatHaveTheElement)
{
    // Client 1 is connected, but no element is created for it, so it must receive none of these
    // packets.
    CNetMachine* pClient = AddClient(0);
    AddClient(1);
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE);
    auto* pPed = Add<CServerPed>(ELEMENT_PED);
    auto* pPlayer = Add<CServerPlayer>(ELEMENT_PLAYER);
    for (CNetObject* pElement : std::initializer_list<CNetObject*>{pVehicle, pPed, pPlayer})
        pElement->SetCreatedFor(pClient, true);
    const auto vehicle = Int32(pVehicle->GetId());
    const auto ped = Int32(pPed->GetId());

    struct SCase
    {
        const char* szName;
        std::function<void()> change;
        uint32_t uiId;
        // Empty when nothing must be sent.
        std::vector<uint8_t> expected;
    };
    // Every expected payload starts with the element's id. Leaving a vehicle sends -1 as the
    // vehicle id. Palette colours lead with 0 and RGB colours with 1 before their values.
    // Repeating a lock or engine state sends nothing.
    const std::vector<SCase> cases = {
        {"model", [&] { pPed->SetModelIndex(7); }, PACKET_ENTITY_MODEL, Bytes({ped, Int32(7)})},
        {"interior", [&] { pPed->SetInterior(3); }, PACKET_ENTITY_INTERIOR, Bytes({ped, {3}})},
        {"into a vehicle", [&] { pPed->SetVehicleEnteringState(pVehicle, 1, 2); }, PACKET_PED_VEHICLE_STATE,
         Bytes({ped, vehicle, {1, 2}})},
        {"out of it", [&] { pPed->SetVehicleEnteringState(nullptr, 4, 0); }, PACKET_PED_VEHICLE_STATE,
         Bytes({ped, Int32(-1), {4, 0}})},
        {"weapon", [&] { pPed->GiveWeapon(22, 50, true); }, PACKET_PED_GIVE_WEAPON,
         Bytes({ped, Int32(22), Int32(50), {1}})},
        {"player position",
         [&] {
             pPlayer->SetPosition({1, 2, 3});
         },
         PACKET_PLAYER_POSITION, Bytes({Int32(pPlayer->GetId()), Float(1), Float(2), Float(3)})},
        {"palette colours",
         [&]
         {
             pVehicle->m_ucColours = {1, 2, 3, 4};
             pVehicle->ApplyColourChanges();
         },
         PACKET_VEHICLE_COLOURS, Bytes({vehicle, {0, 1, 2, 3, 4}})},
        {"RGB colours",
         [&]
         {
             pVehicle->m_bRGBColours = true;
             pVehicle->m_uiRGBColours = {1, 2, 3, 0xFF000000};
             pVehicle->ApplyColourChanges();
         },
         PACKET_VEHICLE_COLOURS, Bytes({vehicle, {1}, Int32(1), Int32(2), Int32(3), Int32(0xFF000000)})},
        {"fix", [&] { pVehicle->Fix(); }, PACKET_VEHICLE_FIX, vehicle},
        {"lock", [&] { pVehicle->SetDoorsLocked(2); }, PACKET_VEHICLE_LOCKED, Bytes({vehicle, {2}})},
        {"same lock", [&] { pVehicle->SetDoorsLocked(2); }, PACKET_VEHICLE_LOCKED, {}},
        {"engine", [&] { pVehicle->SetEngine(true); }, PACKET_VEHICLE_ENGINE, Bytes({vehicle, {1}})},
        {"same engine", [&] { pVehicle->SetEngine(true); }, PACKET_VEHICLE_ENGINE, {}},
    };
    for (const SCase& test : cases)
    {
        // The record is cleared for each case, so each case sees only its own packets.
        m_Sender.m_Sent.clear();
        test.change();
        std::vector<std::vector<uint8_t>> sent = Sent(0, test.uiId);
        if (test.expected.empty())
            EXPECT_TRUE(sent.empty()) << test.szName;
        else
            EXPECT_EQ(sent, std::vector<std::vector<uint8_t>>{test.expected}) << test.szName;
        // Only clients that have the element hear of it.
        EXPECT_TRUE(Sent(1, test.uiId).empty()) << test.szName;
    }
    // Besides the packets, the weapon and ammo are kept on the ped, and Fix leaves the vehicle's
    // health at 1000.
    EXPECT_EQ(pPed->m_usWeapon, 22);
    EXPECT_EQ(pPed->m_usAmmo, 50);
    EXPECT_EQ(pVehicle->m_fHealth, 1000.0f);
}

TEST_F(ServerElementsTest, AVehicleModelPicksColoursOfItsModelWithoutAnnouncingThem)
{
    // There are two colour lines for model 400, so the pick may be either one; the two colours not
    // listed stay 0.
    const std::string strColours = "400 1 2\n400 3 4\n";
    Strong<CMemoryStream> pColours =
        Strong<CMemoryStream>::Adopt(new CMemoryStream(strColours.data(), strColours.size()));
    ASSERT_TRUE(Manager().GetVehicleColours().Load(pColours));
    CNetMachine* pClient = AddClient(0);
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE);
    pVehicle->SetCreatedFor(pClient, true);

    pVehicle->SetModelIndex(400);
    // The model change is sent, but the colours it picked are not.
    EXPECT_EQ(Sent(0, PACKET_ENTITY_MODEL).size(), 1u);
    EXPECT_TRUE(Sent(0, PACKET_VEHICLE_COLOURS).empty());
    using Colours = std::array<uint8_t, 4>;
    EXPECT_TRUE(pVehicle->m_ucColours == (Colours{1, 2, 0, 0}) || pVehicle->m_ucColours == (Colours{3, 4, 0, 0}));

    Colours before = pVehicle->m_ucColours;
    testing::internal::CaptureStdout();
    // Model 999 has no colour line, so a log line is printed and the colours are left as they
    // were.
    pVehicle->SetModelIndex(999);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot randomise car colour 999!"), std::string::npos);
    EXPECT_EQ(pVehicle->m_ucColours, before);
}

TEST_F(ServerElementsTest, APedRecordPlacesThePedAndSeatsItSoTheVehicleSyncs)
{
    CNetMachine* pSyncer = AddClient(0);
    CNetMachine* pOther = AddClient(1);
    // One client syncs both the vehicle and the ped. Until someone sits in the vehicle, its sync
    // is not sent even to the other client.
    auto [pVehicle, pPed] = VehicleAndRider<CServerPed>(pSyncer, pSyncer);
    EXPECT_FALSE(pVehicle->CanSendSync(pOther));

    SPedSync sync = PedInVehicle(pVehicle, 1, {10, 20, 30});
    sync.m_State.m_fCurrentHeading = 0.5f;
    sync.m_State.m_fHeading = 0.25f;
    // The matrix is built from m_fCurrentHeading, so 0.5 gives cos 0.5 in m[0][0] and -sin 0.5 in
    // m[1][0]. GetHeading instead returns m_fHeading, 0.25, which is set separately.
    ASSERT_TRUE(Sync(pSyncer, {{pPed, sync, 0}}));
    EXPECT_EQ(pPed->GetMatrix().m[0][0], std::cos(0.5f));
    EXPECT_EQ(pPed->GetMatrix().m[1][0], -std::sin(0.5f));
    CVector3D vecPosition;
    pPed->GetPosition(vecPosition);
    EXPECT_EQ(vecPosition, (CVector3D{10, 20, 30}));
    EXPECT_EQ(pPed->GetHeading(), 0.25f);
    EXPECT_EQ(pVehicle->GetOccupant(1), pPed);
    // Once the ped is seated, the vehicle's sync goes to the other client but not back to the
    // syncer that sent it.
    EXPECT_TRUE(pVehicle->CanSendSync(pOther));
    EXPECT_FALSE(pVehicle->CanSendSync(pSyncer));

    // Seat 9 does not exist: the ped leaves seat 1 and sits nowhere.
    ASSERT_TRUE(Sync(pSyncer, {{pPed, PedInVehicle(pVehicle, 9), 0}}));
    EXPECT_EQ(pVehicle->GetOccupant(1), nullptr);
    EXPECT_FALSE(pVehicle->CanSendSync(pOther));
}

TEST_F(ServerElementsTest, OnlyTheSyncerMovesAnElementAndTheDriverTakesOverItsVehicle)
{
    CNetMachine* pFirst = AddClient(0);
    CNetMachine* pDriverClient = AddClient(1);
    auto [pVehicle, pDriver] = VehicleAndRider<CServerPlayer>(pFirst, pDriverClient);
    SVehicleSync vehicleSync;
    vehicleSync.m_State.m_fHealth = 300.0f;

    // A passenger does not take the vehicle, and a record for the driver from another client is ignored.
    ASSERT_TRUE(Sync(pDriverClient, {{pDriver, SPlayerSync{PedInVehicle(pVehicle, 1), {}}, 0}}));
    ASSERT_TRUE(Sync(pFirst, {{pDriver, SPlayerSync{PedInVehicle(pVehicle, 0), {}}, 0}}));
    EXPECT_EQ(pVehicle->GetSyncer(), pFirst);
    // The first client does not sync the driver, so its seat-0 record is dropped and the driver
    // stays in seat 1 as the driver's own client set.
    EXPECT_EQ(pDriver->m_ucSeat, 1);

    ASSERT_TRUE(Sync(pDriverClient, {{pDriver, SPlayerSync{PedInVehicle(pVehicle, 0), {}}, 0}}));
    // A seat-0 record from the driver's own syncer hands the vehicle to that client. From then on
    // only that client's vehicle records apply, so health stays 1000 after the first client's
    // record and becomes 300 after the driver client's.
    EXPECT_EQ(pVehicle->GetSyncer(), pDriverClient);
    ASSERT_TRUE(Sync(pFirst, {{pVehicle, vehicleSync, 0}}));
    EXPECT_EQ(pVehicle->m_fHealth, 1000.0f);
    ASSERT_TRUE(Sync(pDriverClient, {{pVehicle, vehicleSync, 0}}));
    EXPECT_EQ(pVehicle->m_fHealth, 300.0f);

    // A forced syncer stays.
    pVehicle->SetSyncer(pFirst, true);
    ASSERT_TRUE(Sync(pDriverClient, {{pDriver, SPlayerSync{PedInVehicle(pVehicle, 0), {}}, 0}}));
    EXPECT_EQ(pVehicle->GetSyncer(), pFirst);
}

TEST_F(ServerElementsTest, AShortRecordIsSkippedWithALogLineAndTheNextOneIsRead)
{
    CNetMachine* pClient = AddClient(0);
    auto* pTrain = Add<CServerTrain>(ELEMENT_TRAIN);
    auto* pObject = Add<CServerPhysical>(ELEMENT_OBJECT);
    pTrain->SetSyncer(pClient, false);
    pObject->SetSyncer(pClient, false);
    // The train's record is cut by one byte, while the object's record after it is whole.
    STrainSync trainSync{{false, false, true, true}, {}, {55.0f, 2.0f}};
    SPhysicalSync objectSync;
    objectSync.m_vecVelocity = {1, 2, 3};

    testing::internal::CaptureStdout();
    // The packet as a whole still succeeds. The short record is logged and skipped, so the train
    // keeps track position 0, and the object's velocity is applied.
    EXPECT_TRUE(Sync(pClient, {{pTrain, trainSync, 1}, {pObject, objectSync, 0}}));
    std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_NE(strLog.find("too short"), std::string::npos) << strLog;
    EXPECT_EQ(pTrain->m_fTrackPosition, 0.0f);
    EXPECT_EQ(pObject->m_vecVelocity, (CVector3D{1, 2, 3}));

    // On its track a train takes its place along it; derailed, its whole transform.
    ASSERT_TRUE(Sync(pClient, {{pTrain, trainSync, 0}}));
    EXPECT_EQ(pTrain->m_fTrackPosition, 55.0f);
    // A train on its track takes only the track position, so the matrix stays identity. Derailed,
    // it takes the matrix and keeps its last track position of 55.
    EXPECT_EQ(pTrain->GetMatrix(), CMatrix4x4::Identity());
    trainSync.m_Flags.m_bDerailed = true;
    trainSync.m_Physical.m_Matrix.m[3][0] = 9.0f;
    ASSERT_TRUE(Sync(pClient, {{pTrain, trainSync, 0}}));
    EXPECT_EQ(pTrain->GetMatrix().m[3][0], 9.0f);
    EXPECT_EQ(pTrain->m_fTrackPosition, 55.0f);
}

TEST_F(ServerElementsTest, RemovingAVehicleTakesPlayersAndResourcePedsOutAndDestroysOtherPeds)
{
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE);
    auto* pPlayer = Add<CServerPlayer>(ELEMENT_PLAYER);
    auto* pOwned = Add<CServerPed>(ELEMENT_PED);
    auto* pStray = Add<CServerPed>(ELEMENT_PED);
    auto* pOutside = Add<CServerPed>(ELEMENT_PED);
    // Only pOwned belongs to a resource. pStray has none, and pOutside is only getting in, at seat
    // 1.
    Strong<CBaseObject> pResource = Strong<CBaseObject>::Adopt(new CBaseObject());
    pOwned->SetResource(pResource);
    for (CServerPed* pPed : std::initializer_list<CServerPed*>{pPlayer, pOwned, pStray})
        pPed->SetVehicleEnteringState(pVehicle, 0, VEHICLE_ENTERING_INSIDE);
    pOutside->SetVehicleEnteringState(pVehicle, 1, VEHICLE_ENTERING_GETTING_IN);
    const int32_t iStray = pStray->GetId();

    // Removing the vehicle takes out the player and the resource's ped, destroys the unowned
    // seated ped and leaves the ped getting in alone. That leaves three elements: the player,
    // pOwned and pOutside.
    ASSERT_TRUE(m_pMgr->DestroyObject(pVehicle, true, false));
    for (CServerPed* pPed : std::initializer_list<CServerPed*>{pPlayer, pOwned})
    {
        EXPECT_EQ(pPed->m_iVehicleEnteringState, VEHICLE_ENTERING_NONE);
        EXPECT_EQ(pPed->m_iVehicleId, INVALID_NETWORK_ID);
    }
    EXPECT_EQ(m_pMgr->FromId(iStray), nullptr);
    EXPECT_EQ(pOutside->m_iVehicleEnteringState, VEHICLE_ENTERING_GETTING_IN);
    EXPECT_EQ(m_pMgr->GetCount(), 3u);
}

TEST_F(ServerElementsTest, APedInAVehicleIsCreatedOnlyWithItsVehicleAndAfterIt)
{
    CNetMachine* pClient = AddPlayerClient(0);
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE, {500, 0, 0});
    auto* pPed = Add<CServerPed>(ELEMENT_PED, {10, 0, 0});
    pPed->SetVehicleEnteringState(pVehicle, 0, VEHICLE_ENTERING_INSIDE);
    // The ped is near but its vehicle is far away.
    m_pMgr->UpdateStreaming();
    // A seated ped is not created while its vehicle is out of range, even though the ped itself is
    // near.
    EXPECT_FALSE(pPed->IsCreatedFor(pClient));

    pVehicle->SetPosition({10, 0, 0});
    m_Sender.m_Sent.clear();
    m_pMgr->UpdateStreaming();
    ASSERT_TRUE(pPed->IsCreatedFor(pClient));
    std::vector<int32_t> order;
    // The create packets of the pass are flattened into one id list, which must hold the vehicle
    // before the ped.
    for (const SentPacket* pSent : m_Sender.Find(0, PACKET_ELEMENT_CREATE))
    {
        std::vector<int32_t> ids = RecordIds(*pSent);
        order.insert(order.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(order, (std::vector<int32_t>{pVehicle->GetId(), pPed->GetId()}));
}

// A vehicle tells the streaming pass when it moves, whichever way it is moved: the next pass sees it where it stands.
TEST_F(ServerElementsTest, EveryWayOfMovingAVehicleIsSeenByTheNextStreamingPass)
{
    CNetMachine* pClient = AddPlayerClient(0);
    const CVector3D vecNear{10, 0, 0};
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE, vecNear);
    // Builds a rotated matrix with its translation set to the target point, so the matrix and
    // sync-record movers change the rotation as well as the position.
    auto placed = [](const CVector3D& vecAt)
    {
        CMatrix4x4 matrix = CMatrix4x4::RotateZ(1.0f);
        matrix.m[3][0] = vecAt.x;
        matrix.m[3][1] = vecAt.y;
        matrix.m[3][2] = vecAt.z;
        return matrix;
    };
    const std::vector<std::pair<const char*, std::function<void(const CVector3D&)>>> movers = {
        {"position", [&](const CVector3D& vecTo) { pVehicle->SetPosition(vecTo); }},
        {"matrix", [&](const CVector3D& vecTo) { pVehicle->SetMatrix(placed(vecTo)); }},
        {"sync record",
         [&](const CVector3D& vecTo)
         {
             SVehicleSync sync;
             sync.m_Physical.m_Matrix = placed(vecTo);
             EXPECT_TRUE(Sync(pClient, {{pVehicle, sync, 0}}));
         }},
    };
    for (const auto& [szHow, move] : movers)
    {
        m_pMgr->UpdateStreaming();
        ASSERT_TRUE(pVehicle->IsCreatedFor(pClient)) << szHow;
        // Streaming in makes the client the vehicle's syncer, which the sync-record mover needs
        // for its record to be taken.
        ASSERT_EQ(pVehicle->GetSyncer(), pClient) << szHow;
        move({5000, 0, 0});
        m_pMgr->UpdateStreaming();
        EXPECT_FALSE(pVehicle->IsCreatedFor(pClient)) << szHow;
        // The vehicle is moved back so the next mover starts from a streamed-in vehicle.
        pVehicle->SetPosition(vecNear);
    }
}

TEST_F(ServerElementsTest, TransformsAndABlipOnAVehicle)
{
    auto* pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE, {5, 6, 7});
    // Rotation is read back within 1e-5 on each axis, and neither rotation nor heading moves the
    // position from (5, 6, 7).
    CVector3D vecAngles{0.3f, -0.4f, 1.2f};
    pVehicle->SetRotation(vecAngles);
    CVector3D vecRead;
    ASSERT_TRUE(pVehicle->GetRotation(vecRead));
    EXPECT_NEAR(vecRead.x, vecAngles.x, 1e-5f);
    EXPECT_NEAR(vecRead.y, vecAngles.y, 1e-5f);
    EXPECT_NEAR(vecRead.z, vecAngles.z, 1e-5f);
    pVehicle->SetHeading(2.0f);
    EXPECT_NEAR(pVehicle->GetHeading(), 2.0f, 1e-6f);
    pVehicle->GetPosition(vecRead);
    EXPECT_EQ(vecRead, (CVector3D{5, 6, 7}));

    auto* pBlip = Add<CServerBlip>(ELEMENT_BLIP, {1, 1, 1});
    // While parented to the vehicle, the blip's sync payload carries the vehicle's position (5, 6,
    // 7) rather than its own. Once unparented, it reports its own (1, 1, 1) again.
    ASSERT_TRUE(pBlip->SetParent(pVehicle));
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    ASSERT_TRUE(pBlip->WriteSyncPacket(pStream));
    pStream->Seek(0, SEEK_SET);
    SyncPayload sync = CElementPayloadCodec::NewSyncPayload(ELEMENT_BLIP);
    ASSERT_TRUE(CElementPayloadCodec::Read(pStream, false, sync));
    EXPECT_EQ(std::get<SPlacement>(sync).m_vecPosition, (CVector3D{5, 6, 7}));
    pBlip->SetParent(nullptr);
    pBlip->GetPosition(vecRead);
    EXPECT_EQ(vecRead, (CVector3D{1, 1, 1}));
}
