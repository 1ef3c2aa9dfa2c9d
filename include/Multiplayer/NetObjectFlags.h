#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
constexpr int32_t INVALID_NETWORK_ID = -1;
constexpr int NET_OBJECT_MAX_CHILDREN = 8;
constexpr size_t NET_OBJECT_POOL_SIZE = 16384;

// Element type bits: each class adds one bit to its base class's value.
enum eElementType : int32_t
{
    ELEMENT_ELEMENT = 0,
    ELEMENT_TRANSFORMABLE = 2,
    ELEMENT_ENTITY = 6,
    ELEMENT_PHYSICAL = 14,
    ELEMENT_PED = 30,
    ELEMENT_PLAYER = 94,
    ELEMENT_VEHICLE = 142,
    ELEMENT_BLIP = 258,
    ELEMENT_OBJECT = 526,
    ELEMENT_BUILDING = 1030,
    ELEMENT_TRAIN = 2190,
    ELEMENT_PICKUP = 4098,
    ELEMENT_MARKER = 8194,
    ELEMENT_DUMMY = 16386,
};

// The bits of an element's behaviour word.
enum NetObjectFlags : uint16_t
{
    NETOBJECT_REGISTERED = 1 << 0,
    NETOBJECT_DELETING = 1 << 1,
    NETOBJECT_ON_ALL_DIMENSIONS = 1 << 2,
    NETOBJECT_FORCED_SYNCER = 1 << 3,
    NETOBJECT_FIND_SYNCER = 1 << 4,
    NETOBJECT_SEND_SYNC = 1 << 5,
    NETOBJECT_DISTANCE_STREAMING = 1 << 6,
    NETOBJECT_ALWAYS_EXIST_FOR_SYNCER = 1 << 7,
    NETOBJECT_DEFAULT_EXISTANCE = 1 << 8,
    NETOBJECT_TRANSIENT = 1 << 9,
    NETOBJECT_ONLY_SYNC_IF_DETACHED = 1 << 10,
    NETOBJECT_NETWORKED = 1 << 11,
};

constexpr uint16_t NETOBJECT_DEFAULT_FLAGS =
    NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED;

// The flags the streaming pass's index reads: a change of any of them is reported to it.
constexpr uint16_t NETOBJECT_STREAMING_FLAGS = NETOBJECT_ON_ALL_DIMENSIONS | NETOBJECT_DISTANCE_STREAMING |
                                               NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_DEFAULT_EXISTANCE |
                                               NETOBJECT_NETWORKED;

// Per-machine state bits of an element.
constexpr uint8_t MACHINE_STATE_CREATED = 1;
constexpr uint8_t MACHINE_STATE_EXISTS = 4;
} // namespace Orvane3D
