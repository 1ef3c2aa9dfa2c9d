#pragma once

#include "Engine/Matrix4x4.h"
#include "Engine/Vector3D.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

// What the game's element classes append to the common create record and what their sync records carry, as plain
// values. The server's elements and the test client both read and write them through CElementPayloadCodec.

constexpr size_t MAX_OPAQUE_BLOCK = 1024;
constexpr size_t VEHICLE_SEATS = 9;

// The entity's own create fields; entities keep them as they are.
struct SEntityCreate
{
    int32_t m_iModelIndex = -1;
    uint8_t m_ucInterior = 0;
    // Read only by the peer relay; the server writes 0 for what it creates.
    uint8_t m_ucRelayByte = 0;
    bool operator==(const SEntityCreate&) const = default;
};

struct SPedCreate
{
    SEntityCreate m_Entity;
    int32_t m_iPedType = 0;
    bool operator==(const SPedCreate&) const = default;
};

// A vehicle's looks and locks, as its create record carries them.
struct SVehicleLook
{
    bool m_bStrongGrip = false;
    bool m_bRGBColours = false;
    bool m_bEngine = false;
    // Only the low byte travels.
    int32_t m_iLockedStatus = 1;
    // Only the set that the RGB flag chooses travels.
    std::array<uint8_t, 4> m_ucColours{};
    std::array<uint32_t, 4> m_uiRGBColours{};
    bool operator==(const SVehicleLook&) const = default;
};

struct SVehicleCreate
{
    SEntityCreate m_Entity;
    SVehicleLook m_Look;
    bool operator==(const SVehicleCreate&) const = default;
};

struct STrainFlags
{
    bool m_bTrainFlag = false;
    bool m_bDerailed = false;
    bool m_bHeadlights = true;
    bool m_bTaillights = true;
    bool operator==(const STrainFlags&) const = default;
};

struct STrainCreate
{
    SVehicleCreate m_Vehicle;
    STrainFlags m_Flags;
    uint8_t m_ucTrack = 0;
    bool operator==(const STrainCreate&) const = default;
};

// A place and nothing else: a blip's sync, and all a dummy has.
struct SPlacement
{
    Orvane3D::CVector3D m_vecPosition;
    bool operator==(const SPlacement&) const = default;
};

struct SBlipCreate : SPlacement
{
    // Bit 2 chooses an icon over a colour.
    uint8_t m_ucBlipFlags = 1;
    uint8_t m_ucSize = 3;
    uint32_t m_uiIconOrColour = 16711935;
    bool operator==(const SBlipCreate&) const = default;
};

struct SPickupCreate : SPlacement
{
    int32_t m_iPickupModel = 0;
    uint8_t m_ucPickupType = 2;
    // Carried in the create record; the server never changes it.
    int32_t m_iValue = 0;
    bool operator==(const SPickupCreate&) const = default;
};

struct SMarkerCreate : SPlacement
{
    float m_fRadius = 1.0f;
    bool operator==(const SMarkerCreate&) const = default;
};

struct SEntitySync
{
    Orvane3D::CMatrix4x4 m_Matrix = Orvane3D::CMatrix4x4::Identity();
    bool operator==(const SEntitySync&) const = default;
};

struct SPhysicalSync
{
    Orvane3D::CMatrix4x4 m_Matrix = Orvane3D::CMatrix4x4::Identity();
    Orvane3D::CVector3D m_vecVelocity;
    Orvane3D::CVector3D m_vecTurnVelocity;
    bool operator==(const SPhysicalSync&) const = default;
};

// What a ped's sync record carries besides its place and speed; peds keep it as it is.
struct SPedState
{
    int32_t m_iSyncState = -1;
    Orvane3D::CVector3D m_vecSecond;
    float m_fCurrentHeading = 0.0f;
    float m_fHeading = 0.0f;
    float m_fHealth = 100.0f;
    // Travels as one byte.
    int32_t m_iVehicleEnteringState = 0;
    int32_t m_iVehicleId = -1;
    // 0 is the driver's seat.
    uint8_t m_ucSeat = 0;
    uint16_t m_usWeapon = 0;
    // The fourth game's layout ends with block A; the others carry the fields after it instead.
    std::vector<uint8_t> m_BlockA;
    uint16_t m_usAmmo = 0;
    uint16_t m_usClipAmmo = 0;
    uint8_t m_ucWeaponState = 0;
    float m_fArmour = 0.0f;
    uint8_t m_ucOpaque = 0;
    std::vector<uint8_t> m_BlockB;
    bool operator==(const SPedState&) const = default;
};

struct SPedSync
{
    SPedState m_State;
    Orvane3D::CVector3D m_vecPosition;
    Orvane3D::CVector3D m_vecVelocity;
    bool operator==(const SPedSync&) const = default;
};

// The player's own values; they travel only outside the fourth game.
struct SPlayerState
{
    uint16_t m_usOpaque = 0;
    std::array<uint8_t, 48> m_OpaqueBlock{};
    uint32_t m_uiOpaque = 0;
    bool m_bOpaque = true;
    uint16_t m_usOpaque2 = 4;
    bool operator==(const SPlayerState&) const = default;
};

struct SPlayerSync
{
    SPedSync m_Ped;
    SPlayerState m_State;
    bool operator==(const SPlayerSync&) const = default;
};

// Damage model 1 is an automobile, 2 a bike; the state arrays hold 2-bit values, the wheels 1-bit ones.
struct SVehicleDamage
{
    uint8_t m_ucDamageModel = 0;
    std::array<uint8_t, 6> m_Doors{};
    std::array<uint8_t, 4> m_Wheels{};
    std::array<uint8_t, 7> m_Panels{};
    std::array<uint8_t, 4> m_Lights{};
    bool operator==(const SVehicleDamage&) const = default;
};

// What a vehicle's sync record carries besides its physical state; vehicles keep it as it is.
struct SVehicleState
{
    uint8_t m_ucOpaque = 0;
    float m_fHealth = 1000.0f;
    std::array<float, 3> m_fOpaque{};
    // Outside the fourth game only.
    uint8_t m_ucOpaque2 = 0;
    uint32_t m_uiOpaque = 0;
    SVehicleDamage m_Damage;
    // Bit 0 carries the pair.
    uint8_t m_ucOpaqueFlags = 0;
    std::array<float, 2> m_fFlaggedPair{};
    bool operator==(const SVehicleState&) const = default;
};

struct SVehicleSync
{
    SPhysicalSync m_Physical;
    SVehicleState m_State;
    bool operator==(const SVehicleSync&) const = default;
};

struct STrainMotion
{
    float m_fTrackPosition = 0.0f;
    float m_fSpeed = 0.0f;
    bool operator==(const STrainMotion&) const = default;
};

// A derailed train carries its full physical state, one on its track only its place along it and its speed.
struct STrainSync
{
    STrainFlags m_Flags;
    SPhysicalSync m_Physical;
    STrainMotion m_Motion;
    bool operator==(const STrainSync&) const = default;
};

// One alternative per layout; monostate for classes that carry nothing.
using CreatePayload = std::variant<std::monostate, SEntityCreate, SPedCreate, SVehicleCreate, STrainCreate, SBlipCreate,
                                   SPickupCreate, SMarkerCreate>;
using SyncPayload = std::variant<std::monostate, SEntitySync, SPhysicalSync, SPedSync, SPlayerSync, SVehicleSync,
                                 STrainSync, SPlacement>;
