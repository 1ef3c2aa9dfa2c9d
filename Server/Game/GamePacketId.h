#pragma once

#include <cstdint>

// Packets of the game layer (ids from 101 up). They carry no record count after the id. Element packets start with the
// id of the element they are about; the camera and trainer packets go to one client and carry only their values.
enum eGamePacketId : uint32_t
{
    PACKET_PED_VEHICLE_STATE = 101,
    PACKET_CLOCK = 103,
    PACKET_WEATHER = 104,
    PACKET_ENTITY_MODEL = 105,
    PACKET_PED_VEHICLE_REQUEST = 106,
    PACKET_PED_WASTED = 107,
    PACKET_FADE_CAMERA = 108,
    PACKET_TIMER = 109,
    PACKET_SSV_BRIDGE = 110,
    PACKET_VEHICLE_COLOURS = 117,
    PACKET_VEHICLE_FIX = 118,
    PACKET_VEHICLE_LOCKED = 119,
    PACKET_VEHICLE_ENGINE = 120,
    PACKET_VEHICLE_STATE_FLAG = 121,
    PACKET_PED_FALL = 123,
    PACKET_PED_JUMP = 124,
    PACKET_PED_CROUCH = 125,
    PACKET_PED_UNCROUCH = 126,
    PACKET_PED_RELAY_A = 128,
    PACKET_PED_GIVE_WEAPON = 129,
    PACKET_MINUTE_DURATION = 130,
    PACKET_PICKUP_COLLECTED = 132,
    PACKET_PED_RELAY_B = 144,
    PACKET_PED_RELAY_C = 145,
    PACKET_PED_RELAY_D = 146,
    PACKET_PED_RELAY_E = 147,
    PACKET_PED_RELAY_F = 148,
    PACKET_FILE_VERIFICATION = 149,
    PACKET_ENTITY_INTERIOR = 150,
    PACKET_CAMERA_INTERIOR = 151,
    PACKET_TRAINERS = 153,
    PACKET_PLAYER_POSITION = 180,
};
