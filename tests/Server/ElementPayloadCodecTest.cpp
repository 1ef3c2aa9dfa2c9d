/*
 * Round-trips the create and sync payloads of every element class through CElementPayloadCodec, in
 * both layouts chosen by the bIV flag, and pins down the exact bytes of a few layouts.
 * PayloadCases builds one create payload and one sync payload per class and layout from the Some*
 * builders. The first test writes each one through Encode and reads it back through Decode into
 * the default payload that NewCreatePayload or NewSyncPayload gives for the type. It then checks
 * that every shorter prefix fails. The other tests compare raw encoded bytes and check how
 * over-long blocks and too-wide damage states are handled on read.
 */
#include "ElementPayloadCodec.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "Multiplayer/NetObjectFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
template <typename Payload> std::vector<uint8_t> Encode(const Payload& payload, bool bIV)
{
    // Writes into a growing stream, so the payload's length need not be known beforehand; the
    // EXPECT records a failed write but lets the caller carry on.
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    EXPECT_TRUE(CElementPayloadCodec::Write(pStream, bIV, payload));
    // After the write the position sits at the end, so the length sizes the buffer and Seek
    // rewinds to the start before the bytes are copied out.
    std::vector<uint8_t> bytes(static_cast<size_t>(pStream->GetLength()));
    pStream->Seek(0, SEEK_SET);
    pStream->Read(bytes.data(), bytes.size());
    return bytes;
}

// Reads the bytes into the class's default payload; false unless the read succeeded and used every byte.
template <typename Payload> bool Decode(const std::vector<uint8_t>& bytes, bool bIV, Payload& payload)
{
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(bytes.data(), bytes.size()));
    return CElementPayloadCodec::Read(pStream, bIV, payload) && pStream->Tell() == static_cast<int64_t>(bytes.size());
}

CMatrix4x4 SomeMatrix(float fBase)
{
    CMatrix4x4 matrix;
    // Every element gets a distinct value in row-major order: element 6 lands in m[1][2] as fBase
    // + 6, so a transposed or shifted element breaks equality after a round trip.
    for (int i = 0; i < 16; i++)
        matrix.m[i / 4][i % 4] = fBase + static_cast<float>(i);
    return matrix;
}

SPhysicalSync SomePhysical()
{
    return {SomeMatrix(1.5f), {1, 2, 3}, {-4, -5, -6}};
}

SPedSync SomePed(bool bIV)
{
    SPedSync ped;
    SPedState& state = ped.m_State;
    ped.m_vecPosition = {10, 20, 30};
    ped.m_vecVelocity = {1, 0, -1};
    state.m_iSyncState = 7;
    state.m_vecSecond = {0.5f, 0.25f, 0.125f};
    state.m_fCurrentHeading = 1.25f;
    state.m_fHeading = 1.5f;
    state.m_fHealth = 42.0f;
    state.m_iVehicleEnteringState = 3;
    state.m_iVehicleId = 12;
    state.m_ucSeat = 2;
    state.m_usWeapon = 31;
    // The IV layout returns here with block A set, and the fields below stay at their defaults, so
    // an IV round trip compares equal without needing to carry them.
    if (bIV)
    {
        state.m_BlockA = {1, 2, 3};
        return ped;
    }
    state.m_usAmmo = 300;
    state.m_usClipAmmo = 30;
    state.m_ucWeaponState = 2;
    state.m_fArmour = 50.0f;
    state.m_ucOpaque = 9;
    // Block B is 1024 bytes, and this round trip must carry all of them; the last test shows a
    // block announcing 1025 bytes is not read.
    state.m_BlockB = std::vector<uint8_t>(1024, 0xAB);
    return ped;
}

SVehicleCreate SomeVehicle(bool bRGB)
{
    SVehicleCreate vehicle;
    vehicle.m_Entity = {415, 3, 0};
    vehicle.m_Look.m_bStrongGrip = true;
    vehicle.m_Look.m_bEngine = true;
    vehicle.m_Look.m_bRGBColours = bRGB;
    vehicle.m_Look.m_iLockedStatus = 2;
    // Damage model 3 is paired with RGB colours in PayloadCases, so both colour branches are
    // round-tripped.
    if (bRGB)
        vehicle.m_Look.m_uiRGBColours = {0xFF0000FF, 2, 3, 0xFFFFFFFF};
    else
        vehicle.m_Look.m_ucColours = {1, 2, 3, 4};
    return vehicle;
}

SVehicleSync SomeVehicleSync(bool bIV, uint8_t ucDamageModel)
{
    SVehicleSync sync;
    SVehicleState& state = sync.m_State;
    sync.m_Physical = SomePhysical();
    state.m_ucOpaque = 0x5A;
    state.m_fHealth = 650.0f;
    state.m_fOpaque = {1, 2, 3};
    // The IV layout stops after these state fields; the byte, the u32, the damage block and the
    // flagged pair are set only for the other layout.
    if (bIV)
        return sync;
    state.m_ucOpaque2 = 4;
    state.m_uiOpaque = 0xDEADBEEF;
    state.m_Damage.m_ucDamageModel = ucDamageModel;
    // Door, panel and light states stay within 0-3 and wheel states within 0-1, because the last
    // test shows that wider states are masked on read and would then not compare equal.
    if (ucDamageModel == 1)
    {
        state.m_Damage.m_Doors = {0, 1, 2, 3, 3, 1};
        state.m_Damage.m_Wheels = {1, 0, 1, 1};
        state.m_Damage.m_Panels = {3, 2, 1, 0, 1, 2, 3};
    }
    if (ucDamageModel == 1 || ucDamageModel == 2)
        state.m_Damage.m_Lights = {1, 2, ucDamageModel == 1 ? uint8_t(3) : uint8_t(0), 0};
    state.m_ucOpaqueFlags = 1;
    state.m_fFlaggedPair = {0.5f, -0.5f};
    return sync;
}

SPlayerSync SomePlayer(bool bIV)
{
    SPlayerSync player;
    player.m_Ped = SomePed(bIV);
    if (bIV)
        return player;
    player.m_State = {77, {}, 123456, false, 8};
    // The whole opaque block is filled, so each of its bytes is compared after the round trip.
    player.m_State.m_OpaqueBlock.fill(0x11);
    return player;
}

// One row of the round-trip table: m_iType picks the default payloads that Decode reads into, and
// m_bIV picks the layout both payloads are written in.
struct SPayloadCase
{
    std::string m_strName;
    int32_t m_iType;
    bool m_bIV;
    CreatePayload m_Create;
    SyncPayload m_Sync;
};

std::vector<SPayloadCase> PayloadCases()
{
    std::vector<SPayloadCase> cases;
    // Each class is listed once per layout, 14 cases per layout, and IV names carry a suffix so a
    // failure names its layout.
    for (bool bIV : {false, true})
    {
        std::string strGame = bIV ? " (IV)" : "";
        // Both train cases share this create. The derailed sync carries a physical block and a
        // default track pair; the on-track sync carries a default physical block and track values.
        // Together they exercise both shapes of the train sync.
        STrainCreate train{SomeVehicle(false), {true, true, false, true}, 4};
        STrainSync derailed{{false, true, true, true}, SomePhysical(), {}};
        STrainSync onTrack{{true, false, false, false}, SPhysicalSync{}, {123.5f, -2.0f}};
        cases.push_back({"ped" + strGame, ELEMENT_PED, bIV, SPedCreate{{100, 1, 0}, 21}, SomePed(bIV)});
        cases.push_back({"player" + strGame, ELEMENT_PLAYER, bIV, SPedCreate{{0, 0, 0}, 1}, SomePlayer(bIV)});
        // Damage models 0 to 3 cover every branch of SomeVehicleSync, and model 3 also takes the
        // RGB create.
        for (uint8_t ucModel : {0, 1, 2, 3})
            cases.push_back({"vehicle damage " + std::to_string(ucModel) + strGame, ELEMENT_VEHICLE, bIV,
                             SomeVehicle(ucModel == 3), SomeVehicleSync(bIV, ucModel)});
        cases.push_back({"derailed train" + strGame, ELEMENT_TRAIN, bIV, train, derailed});
        cases.push_back({"train on track" + strGame, ELEMENT_TRAIN, bIV, train, onTrack});
        cases.push_back({"object" + strGame, ELEMENT_OBJECT, bIV, SEntityCreate{1337, 5, 1}, SomePhysical()});
        cases.push_back(
            {"building" + strGame, ELEMENT_BUILDING, bIV, SEntityCreate{-1, 0, 0}, SEntitySync{SomeMatrix(-3)}});
        cases.push_back(
            {"blip" + strGame, ELEMENT_BLIP, bIV, SBlipCreate{{{1, 2, 3}}, 5, 2, 0x12345678}, SPlacement{{4, 5, 6}}});
        // Pickups and markers have std::monostate as their sync payload and the dummy has it for
        // both payloads, so these cases check that an empty payload is written and read back.
        cases.push_back(
            {"pickup" + strGame, ELEMENT_PICKUP, bIV, SPickupCreate{{{7, 8, 9}}, 1240, 3, 0}, std::monostate{}});
        cases.push_back({"marker" + strGame, ELEMENT_MARKER, bIV, SMarkerCreate{{{1, 1, 1}}, 3.0f}, std::monostate{}});
        cases.push_back({"dummy" + strGame, ELEMENT_DUMMY, bIV, std::monostate{}, std::monostate{}});
    }
    return cases;
}
} // namespace

// Every payload reads back as written, and every shorter prefix of it is refused.
TEST(ElementPayloadCodecTest, EveryClassRoundTripsInBothLayoutsAndRefusesShortPayloads)
{
    for (const SPayloadCase& test : PayloadCases())
    {
        SCOPED_TRACE(test.m_strName);
        // The case must hold the same alternative as the type's default payload; otherwise Decode
        // would read into a different struct from the one that was written.
        ASSERT_EQ(test.m_Create.index(), CElementPayloadCodec::NewCreatePayload(test.m_iType).index());
        ASSERT_EQ(test.m_Sync.index(), CElementPayloadCodec::NewSyncPayload(test.m_iType).index());

        std::vector<uint8_t> create = Encode(test.m_Create, test.m_bIV);
        CreatePayload createRead = CElementPayloadCodec::NewCreatePayload(test.m_iType);
        ASSERT_TRUE(Decode(create, test.m_bIV, createRead));
        EXPECT_TRUE(createRead == test.m_Create);

        std::vector<uint8_t> sync = Encode(test.m_Sync, test.m_bIV);
        SyncPayload syncRead = CElementPayloadCodec::NewSyncPayload(test.m_iType);
        ASSERT_TRUE(Decode(sync, test.m_bIV, syncRead));
        EXPECT_TRUE(syncRead == test.m_Sync);

        // Every strict prefix, from zero bytes up to one byte short, must be refused, either by
        // Read failing or by Decode's end-of-data check. A payload that encodes to no bytes has no
        // prefixes, so the inner loop does nothing for it.
        for (std::vector<uint8_t>* pBytes : {&create, &sync})
        {
            for (size_t uSize = 0; uSize < pBytes->size(); uSize++)
            {
                std::vector<uint8_t> prefix(pBytes->begin(), pBytes->begin() + static_cast<ptrdiff_t>(uSize));
                // Fresh default payloads are made for each prefix so no partial read carries over;
                // only the one matching the buffer being cut is used.
                CreatePayload createShort = CElementPayloadCodec::NewCreatePayload(test.m_iType);
                SyncPayload syncShort = CElementPayloadCodec::NewSyncPayload(test.m_iType);
                bool bRead =
                    pBytes == &create ? Decode(prefix, test.m_bIV, createShort) : Decode(prefix, test.m_bIV, syncShort);
                ASSERT_FALSE(bRead) << uSize << " of " << pBytes->size();
            }
        }
    }
}

TEST(ElementPayloadCodecTest, FixedBytesOfSomeLayouts)
{
    struct SBytesCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_Bytes;
        std::vector<uint8_t> m_Expected;
    };
    // Automobile damage with one non-zero state per field, so each state lands at a known bit
    // position.
    SVehicleDamage automobile;
    automobile.m_ucDamageModel = 1;
    automobile.m_Doors[0] = 3;
    automobile.m_Wheels[3] = 1;
    automobile.m_Panels[6] = 2;
    automobile.m_Lights = {1, 0, 0, 3};
    SVehicleSync vehicle;
    vehicle.m_Physical.m_Matrix = CMatrix4x4{};
    vehicle.m_State.m_ucOpaque = 0x7F;
    vehicle.m_State.m_fHealth = 0.0f;
    vehicle.m_State.m_Damage = automobile;
    // The bike copy keeps the vehicle's other fields, so its bytes differ from the vehicle's only
    // from the damage block on.
    SVehicleSync bike = vehicle;
    bike.m_State.m_Damage = SVehicleDamage{};
    bike.m_State.m_Damage.m_ucDamageModel = 2;
    bike.m_State.m_Damage.m_Lights = {2, 1, 0, 0};
    // The vehicle sync up to the damage block: 16 + 6 floats, the u32 with the opaque byte, health and three floats.
    const size_t uDamageAt = 22 * 4 + 4 + 4 + 12 + 1 + 4;
    // uDamageAt sums to 113, so the lambda returns the non-IV sync from the damage block to the
    // end, including the flag byte.
    auto damageOf = [uDamageAt](const SVehicleSync& sync)
    {
        std::vector<uint8_t> bytes = Encode(SyncPayload{sync}, false);
        return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(uDamageAt), bytes.end());
    };
    // Bytes 88 to 91 come right after the 22 floats; they are the u32 expected to hold the opaque
    // byte 0x7F as its low, first-written byte.
    std::vector<uint8_t> opaqueWord = Encode(SyncPayload{vehicle}, false);
    opaqueWord = std::vector<uint8_t>(opaqueWord.begin() + 88, opaqueWord.begin() + 92);

    // Worked checks: 0x01020304 is written little-endian as 4 3 2 1, followed by the two bytes.
    // 415 = 0x19F opens the vehicle create as 9F 01 00 00. The train record is flag byte 0x05
    // (flags 0 and 2), then 1.0f (3F800000) and -2.0f (C0000000) little-endian, with no physical
    // block.
    const std::vector<SBytesCase> cases = {
        {"entity create", Encode(CreatePayload{SEntityCreate{0x01020304, 5, 0}}, false), {4, 3, 2, 1, 5, 0}},
        {"vehicle create with palette colours",
         Encode(CreatePayload{SomeVehicle(false)}, false),
         {0x9F, 1, 0, 0, 3, 0, 5, 0, 0, 0, 2, 1, 2, 3, 4}},
        {"train on its track",
         Encode(SyncPayload{STrainSync{{true, false, true, false}, SPhysicalSync{}, {1.0f, -2.0f}}}, false),
         {0x05, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {"vehicle u32 holds the opaque byte", opaqueWord, {0x7F, 0, 0, 0}},
        // bits 0-1 model 1, door 0 at 2-3, wheel 3 at bit 17, panel 6 at 30-31; lights 0 and 3; the flag byte.
        {"automobile damage", damageOf(vehicle), {0x0D, 0x00, 0x02, 0x80, 0xC1, 0x00}},
        {"bike damage", damageOf(bike), {0x1A, 0x00}},
        {"ped block A too long is written empty (IV)",
         []
         {
             SPedSync ped;
             // One byte more than the 1024 that SomePed's block B round-trips with.
             ped.m_State.m_BlockA.assign(1025, 1);
             std::vector<uint8_t> bytes = Encode(SyncPayload{ped}, true);
             // Only the trailing two bytes are checked; both are zero, so none of the 1025 bytes
             // were written after them.
             return std::vector<uint8_t>(bytes.end() - 2, bytes.end());
         }(),
         {0, 0}},
    };
    // In the damage cases, 0xC1 holds light 0 = 1 in bits 0-1 and light 3 = 3 in bits 6-7. The
    // bike's 0x1A is model 2 in bits 0-1, light 0 = 2 in bits 2-3 and light 1 = 1 in bits 4-5.
    // Each is followed by a zero flag byte.
    for (const SBytesCase& test : cases)
        EXPECT_EQ(test.m_Bytes, test.m_Expected) << test.m_szName;
}

TEST(ElementPayloadCodecTest, OverlongBlocksAreLeftUnreadAndDamageStatesAreMasked)
{
    // A ped record of another game whose block B says 1025 bytes: the reader stops before them.
    SPedSync ped;
    // A default ped sync in the non-IV layout, where block B is empty.
    std::vector<uint8_t> bytes = Encode(SyncPayload{ped}, false);
    // Sets the final byte to 1 and appends 01 04, so block B announces 0x0401 = 1025 bytes, with
    // none following.
    bytes.back() = 1;
    bytes.push_back(0x01);
    bytes.push_back(0x04);
    SyncPayload read = CElementPayloadCodec::NewSyncPayload(ELEMENT_PED);
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(bytes.data(), bytes.size()));
    // Read still succeeds. Tell equals the size because the reader stops right after the length,
    // and no block bytes follow to be consumed.
    ASSERT_TRUE(CElementPayloadCodec::Read(pStream, false, read));
    EXPECT_TRUE(std::get<SPedSync>(read).m_State.m_BlockB.empty());
    EXPECT_EQ(pStream->Tell(), static_cast<int64_t>(bytes.size()));

    // States wider than their bits are cut to them.
    SVehicleSync vehicle;
    SVehicleDamage& damage = vehicle.m_State.m_Damage;
    damage.m_ucDamageModel = 1;
    // Doors are two bits and wheels one bit wide in the automobile word, so 0xFF reads back as 3
    // and wheel state 2 (binary 10) reads back as 0.
    damage.m_Doors[1] = 0xFF;
    damage.m_Wheels[0] = 2;
    SyncPayload vehicleRead = CElementPayloadCodec::NewSyncPayload(ELEMENT_VEHICLE);
    ASSERT_TRUE(Decode(Encode(SyncPayload{vehicle}, false), false, vehicleRead));
    EXPECT_EQ(std::get<SVehicleSync>(vehicleRead).m_State.m_Damage.m_Doors[1], 3);
    EXPECT_EQ(std::get<SVehicleSync>(vehicleRead).m_State.m_Damage.m_Wheels[0], 0);
}
