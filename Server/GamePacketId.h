#pragma once

#include <cstdint>

// Packets of the game layer (ids from 101 up). Element packets start with the id of the element they are about; the
// camera and trainer packets go to one client and carry only their values.
enum eGamePacketId : uint32_t
{
    PACKET_PED_VEHICLE_STATE = 101,
    PACKET_ENTITY_MODEL = 105,
    PACKET_FADE_CAMERA = 108,
    PACKET_VEHICLE_COLOURS = 117,
    PACKET_VEHICLE_FIX = 118,
    PACKET_VEHICLE_LOCKED = 119,
    PACKET_VEHICLE_ENGINE = 120,
    PACKET_PED_GIVE_WEAPON = 129,
    PACKET_ENTITY_INTERIOR = 150,
    PACKET_CAMERA_INTERIOR = 151,
    PACKET_TRAINERS = 153,
    PACKET_PLAYER_POSITION = 180,
};
