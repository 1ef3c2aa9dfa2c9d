#pragma once

#include "ElementPayloads.h"

#include <cstdint>

// What differs between the game's element classes beyond their own fields: one row per class that can be created.
struct SElementClassInfo
{
    int32_t m_iType;
    // The class's name in the "gta" script namespace.
    const char* m_szScriptClass;
    uint16_t m_usFlags;
    // Pickups stream by the pickup distances of the configuration, everything else by the element distances.
    bool m_bPickupDistances;
    // Default-constructed payloads of the class's layouts.
    CreatePayload m_Create;
    SyncPayload m_Sync;
};

// The row of a type value, or null for a value no class has (the bare physical included: it is never created).
const SElementClassInfo* FindElementClass(int32_t iType);
