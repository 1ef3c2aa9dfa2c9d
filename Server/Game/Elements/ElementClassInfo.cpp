/*
 * Holds the table of the game's element classes and looks up rows by type value. Each row pairs a
 * type value with its script class name, its net-object flags, its choice of stream distances, and
 * the default create and sync payloads. The codec copies those payloads to pick the layout an
 * element reads and writes.
 */
#include "ElementClassInfo.h"

#include "Multiplayer/NetObjectFlags.h"

#include <array>

using namespace Orvane3D;

namespace
{
// Flags of entities that are synced and streamed by distance.
constexpr uint16_t ENTITY_FLAGS = NETOBJECT_DEFAULT_FLAGS | NETOBJECT_DISTANCE_STREAMING;
// Nobody syncs these: the server places them and they stay where they are put.
constexpr uint16_t PLACED_FLAGS = ENTITY_FLAGS & ~(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC);
// Pins both masks to fixed values, so a change to the shared flag constants stops the build here.
static_assert(ENTITY_FLAGS == 0x0970 && PLACED_FLAGS == 0x0940);

// The lookup takes the first row with a matching type. Objects keep a physical sync layout even
// though nobody syncs them. Only pickups use the pickup distances, and dummies carry neither
// payload.
const std::array<SElementClassInfo, 11> s_Classes = {{
    {ELEMENT_ENTITY, "Entity", ENTITY_FLAGS, false, SEntityCreate{}, SEntitySync{}},
    {ELEMENT_PED, "Ped", ENTITY_FLAGS, false, SPedCreate{}, SPedSync{}},
    {ELEMENT_PLAYER, "Player", ENTITY_FLAGS | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false, SPedCreate{}, SPlayerSync{}},
    {ELEMENT_VEHICLE, "Vehicle", ENTITY_FLAGS, false, SVehicleCreate{}, SVehicleSync{}},
    {ELEMENT_TRAIN, "Train", NETOBJECT_DEFAULT_FLAGS | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false, STrainCreate{},
     STrainSync{}},
    {ELEMENT_OBJECT, "Object", PLACED_FLAGS, false, SEntityCreate{}, SPhysicalSync{}},
    {ELEMENT_BUILDING, "Building", PLACED_FLAGS, false, SEntityCreate{}, SEntitySync{}},
    {ELEMENT_BLIP, "Blip",
     NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED |
         NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED,
     false, SBlipCreate{}, SPlacement{}},
    {ELEMENT_PICKUP, "Pickup", PLACED_FLAGS, true, SPickupCreate{}, std::monostate{}},
    {ELEMENT_MARKER, "Marker", PLACED_FLAGS, false, SMarkerCreate{}, std::monostate{}},
    {ELEMENT_DUMMY, "Dummy", PLACED_FLAGS, false, std::monostate{}, std::monostate{}},
}};
} // namespace

// Linear search over the eleven rows; the returned pointer stays valid for the whole run because
// the table is a namespace-scope constant.
const SElementClassInfo* FindElementClass(int32_t iType)
{
    for (const SElementClassInfo& info : s_Classes)
    {
        if (info.m_iType == iType)
            return &info;
    }
    return nullptr;
}
