/*
 * GTASAEnums.h: named ids of GTA San Andreas for server scripts (game id 3).
 *
 * Loaded when the server starts; every enumerator becomes an integer constant in each script environment.
 * Only enum declarations may follow the two preprocessor lines below.
 */

#pragma once
#include <inttypes.h>

enum eWeapon : uint8_t
{
    WEAPON_UNARMED = 0,
    WEAPON_BRASS_KNUCKLES = 1,
    WEAPON_GOLF_CLUB = 2,
    WEAPON_NIGHTSTICK = 3,
    WEAPON_KNIFE = 4,
    WEAPON_BASEBALL_BAT = 5,
    WEAPON_SHOVEL = 6,
    WEAPON_POOL_CUE = 7,
    WEAPON_KATANA = 8,
    WEAPON_CHAINSAW = 9,
    WEAPON_PURPLE_DILDO = 10,
    WEAPON_DILDO = 11,
    WEAPON_VIBRATOR = 12,
    WEAPON_SILVER_VIBRATOR = 13,
    WEAPON_FLOWERS = 14,
    WEAPON_CANE = 15,
    WEAPON_GRENADE = 16,
    WEAPON_TEARGAS = 17,
    WEAPON_MOLOTOV = 18,
    WEAPON_ROCKET = 19,
    WEAPON_HEATSEEKING_ROCKET = 20,
    WEAPON_FREEFALL_BOMB = 21,
    WEAPON_PISTOL = 22,
    WEAPON_SILENCED_PISTOL = 23,
    WEAPON_DEAGLE = 24,
    WEAPON_SHOTGUN = 25,
    WEAPON_SAWNOFF_SHOTGUN = 26,
    WEAPON_COMBAT_SHOTGUN = 27,
    WEAPON_MICRO_UZI = 28,
    WEAPON_MP5 = 29,
    WEAPON_AK47 = 30,
    WEAPON_M4 = 31,
    WEAPON_TEC9 = 32,
    WEAPON_COUNTRY_RIFLE = 33,
    WEAPON_SNIPER_RIFLE = 34,
    WEAPON_ROCKET_LAUNCHER = 35,
    WEAPON_HEATSEEKER = 36,
    WEAPON_FLAMETHROWER = 37,
    WEAPON_MINIGUN = 38,
    WEAPON_SATCHEL_CHARGE = 39,
    WEAPON_DETONATOR = 40,
    WEAPON_SPRAYCAN = 41,
    WEAPON_FIRE_EXTINGUISHER = 42,
    WEAPON_CAMERA = 43,
    WEAPON_NIGHT_VISION = 44,
    WEAPON_INFRARED = 45,
    WEAPON_PARACHUTE = 46,
};
