/*
 * Binds the members of the script classes for vehicles and trains to their server elements. Each
 * action here receives an element already checked by CGameScriptAPI::Native and then reads or
 * changes it. The colour setters call ApplyColourChanges only when a value or the colour mode
 * really changed. Register fetches the two reflected classes from the manager and fills them with
 * properties and functions.
 */
#include "ScriptAPI/VehicleScriptAPI.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentType.h"
#include "ScriptAPI/GameScriptAPI.h"

#include <algorithm>
#include <array>

using namespace Orvane3D;

namespace
{
using T = CServerVehicle;

// Lock statuses run from 0 to LOCK_STATUS_MAX; 1 is unlocked and 2 is locked.
constexpr int32_t LOCK_UNLOCKED = 1;
constexpr int32_t LOCK_LOCKED = 2;
constexpr int32_t LOCK_STATUS_MAX = 6;

bool GetLocked(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    // Every status above 1 reads as locked: 0 and 1 give false, and 2 to 6 give true.
    pState->ReturnBoolean(pVehicle->m_iLockedStatus > LOCK_UNLOCKED);
    return true;
}

bool SetLocked(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    bool bLocked = false;
    if (!pState->CheckBoolean(0, bLocked))
        return false;
    // The boolean property can only produce status 1 or 2; any other status is set through
    // lockedStatus.
    pVehicle->SetDoorsLocked(bLocked ? LOCK_LOCKED : LOCK_UNLOCKED);
    return true;
}

bool SetLockedStatus(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    int32_t iStatus = 0;
    if (!pState->CheckNumber(0, iStatus))
        return false;
    // The range includes both ends, so 0 and 6 are accepted, while -1 or 7 give the error.
    if (iStatus < 0 || iStatus > LOCK_STATUS_MAX)
        return pState->Error("invalid vehicle lock status");
    pVehicle->SetDoorsLocked(iStatus);
    return true;
}

template <size_t INDEX> bool GetColour(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    pState->ReturnInteger(pVehicle->m_ucColours[INDEX]);
    return true;
}

// A palette index equal to the stored one changes nothing, whichever colour mode is on.
template <size_t INDEX> bool SetColour(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    uint8_t ucColour = 0;
    if (!pState->CheckNumber(0, ucColour))
        return false;
    if (ucColour == pVehicle->m_ucColours[INDEX])
        return true;
    // Setting one palette index switches the vehicle to palette mode, so the RGB colours stop
    // being used.
    pVehicle->m_bRGBColours = false;
    pVehicle->m_ucColours[INDEX] = ucColour;
    pVehicle->ApplyColourChanges();
    return true;
}

// Two to four colours from the arguments into a copy of the stored set; the missing ones keep their values.
template <typename C> bool ReadColours(CNativeState* pState, std::array<C, 4>& colours)
{
    constexpr size_t MIN_COLOURS = 2;
    // With one argument, two indexes are still checked, and with five or more only the first four
    // are read. For three arguments, colours 0 to 2 take the new values and colour 3 stays as
    // stored.
    size_t uiCount = std::clamp<size_t>(pState->GetArgumentCount(), MIN_COLOURS, colours.size());
    for (size_t i = 0; i < uiCount; ++i)
    {
        if (!pState->CheckNumber(i, colours[i]))
            return false;
    }
    return true;
}

// Palette indexes (bRGB false) or 32-bit colours; nothing is sent while the mode and every colour stay the same.
template <bool RGB> bool SetColours(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    // The lambda returns a reference to either the RGB array or the palette array, chosen at
    // compile time, so the same code handles both modes.
    auto& stored = [pVehicle]() -> auto&
    {
        if constexpr (RGB)
            return pVehicle->m_uiRGBColours;
        else
            return pVehicle->m_ucColours;
    }
    ();
    // Working on a copy leaves the stored colours untouched when an argument fails.
    auto colours = stored;
    if (!ReadColours(pState, colours))
        return false;
    // A change of mode counts as a change even when the arrays are equal.
    if (pVehicle->m_bRGBColours == RGB && colours == stored)
        return true;
    pVehicle->m_bRGBColours = RGB;
    stored = colours;
    pVehicle->ApplyColourChanges();
    return true;
}

bool RandomiseColours(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    // Randomising is always followed by sending the changes, with no comparison.
    pVehicle->RandomiseColours();
    pVehicle->ApplyColourChanges();
    return true;
}

bool Fix(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    pVehicle->Fix();
    return true;
}

bool GetOccupant(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    int32_t iSeat = 0;
    if (!pState->CheckNumber(0, iSeat))
        return false;
    // A seat outside 0 to VEHICLE_SEATS - 1 gives null rather than an error, as an empty seat
    // does.
    pState->ReturnObject(iSeat >= 0 && iSeat < static_cast<int32_t>(VEHICLE_SEATS)
                             ? pVehicle->GetOccupant(static_cast<uint8_t>(iSeat))
                             : nullptr);
    return true;
}

bool GetOccupants(CNativeState* pState, T* pVehicle, CGTAServerManager*)
{
    auto* pOccupants = new CArgumentArray();
    // Empty seats are skipped, so positions in the array are not seat numbers.
    for (uint8_t ucSeat = 0; ucSeat < VEHICLE_SEATS; ++ucSeat)
    {
        if (CServerPed* pPed = pVehicle->GetOccupant(ucSeat))
            pOccupants->AddObject(pPed);
    }
    pState->ReturnAndOwn(pOccupants);
    return true;
}

void RegisterVehicle(ReflectedClass* pClass, CGTAServerManager* pMgr)
{
    pClass->AddProperty(pMgr, "locked", ARGUMENT_BOOLEAN, GameNative<T, GetLocked>, GameNative<T, SetLocked>);
    // The lock status is read straight from the field but written through SetLockedStatus, which
    // enforces the range.
    pClass->AddProperty(pMgr, "lockedStatus", ARGUMENT_INTEGER, FieldGetter<T, &T::m_iLockedStatus>,
                        GameNative<T, SetLockedStatus>);
    // The engine field is read directly but written through SetEngine, while strongGrip below is
    // written directly.
    pClass->AddProperty(pMgr, "engine", ARGUMENT_BOOLEAN, FieldGetter<T, &T::m_bEngine>,
                        MethodSetter<T, bool, &T::SetEngine>);
    pClass->AddProperty(pMgr, "colour1", ARGUMENT_INTEGER, GameNative<T, GetColour<0>>, GameNative<T, SetColour<0>>);
    pClass->AddProperty(pMgr, "colour2", ARGUMENT_INTEGER, GameNative<T, GetColour<1>>, GameNative<T, SetColour<1>>);
    pClass->AddProperty(pMgr, "colour3", ARGUMENT_INTEGER, GameNative<T, GetColour<2>>, GameNative<T, SetColour<2>>);
    pClass->AddProperty(pMgr, "colour4", ARGUMENT_INTEGER, GameNative<T, GetColour<3>>, GameNative<T, SetColour<3>>);
    // The palette and RGB functions share one template and differ only in the array and mode they
    // touch.
    pClass->RegisterFunction("setColours", "tii", GameNative<T, SetColours<false>>, pMgr);
    pClass->RegisterFunction("setRGBColours", "tii", GameNative<T, SetColours<true>>, pMgr);
    pClass->RegisterFunction("randomiseColours", "t", GameNative<T, RandomiseColours>, pMgr);
    pClass->RegisterFunction("fix", "t", GameNative<T, Fix>, pMgr);
    pClass->AddProperty(pMgr, "strongGrip", ARGUMENT_BOOLEAN, FieldGetter<T, &T::m_bStrongGrip>,
                        FieldSetter<T, &T::m_bStrongGrip>);
    pClass->RegisterFunction("getOccupant", "ti", GameNative<T, GetOccupant>, pMgr);
    pClass->RegisterFunction("getOccupants", "t", GameNative<T, GetOccupants>, pMgr);
}

void RegisterTrain(ReflectedClass* pClass, CGTAServerManager* pMgr)
{
    using Train = CServerTrain;
    // Train fields are read and written as they are, with no check beyond the number or boolean
    // conversion.
    pClass->AddProperty(pMgr, "track", ARGUMENT_INTEGER, FieldGetter<Train, &Train::m_ucTrack>,
                        FieldSetter<Train, &Train::m_ucTrack>);
    pClass->AddProperty(pMgr, "trackPosition", ARGUMENT_FLOAT, FieldGetter<Train, &Train::m_fTrackPosition>,
                        FieldSetter<Train, &Train::m_fTrackPosition>);
    pClass->AddProperty(pMgr, "speed", ARGUMENT_FLOAT, FieldGetter<Train, &Train::m_fSpeed>,
                        FieldSetter<Train, &Train::m_fSpeed>);
    pClass->AddProperty(pMgr, "derailed", ARGUMENT_BOOLEAN, FieldGetter<Train, &Train::m_bDerailed>,
                        FieldSetter<Train, &Train::m_bDerailed>);
    pClass->AddProperty(pMgr, "headlights", ARGUMENT_BOOLEAN, FieldGetter<Train, &Train::m_bHeadlights>,
                        FieldSetter<Train, &Train::m_bHeadlights>);
    pClass->AddProperty(pMgr, "taillights", ARGUMENT_BOOLEAN, FieldGetter<Train, &Train::m_bTaillights>,
                        FieldSetter<Train, &Train::m_bTaillights>);
}
} // namespace

void CVehicleScriptAPI::Register(CGTAServerManager* pMgr)
{
    // Both classes must already exist in the manager, since the result is used without a null
    // test.
    RegisterVehicle(pMgr->GetGameClass(ELEMENT_VEHICLE), pMgr);
    RegisterTrain(pMgr->GetGameClass(ELEMENT_TRAIN), pMgr);
}
