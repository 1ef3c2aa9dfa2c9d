/*
 * Adds the script members of the entity, physical and ped classes. Properties are built from field
 * or method getters and setters, or from GameNative wrappers around the small functions here.
 * Those functions receive the element already cast to the class type and write their result into
 * the native state. A property registered with only a getter is read-only to scripts.
 */
#include "ScriptAPI/EntityScriptAPI.h"

#include "Engine/ArgumentType.h"
#include "ScriptAPI/GameScriptAPI.h"

using namespace Orvane3D;

namespace
{
bool GetHeading(CNativeState* pState, CServerEntity* pEntity, CGTAServerManager*)
{
    // The heading is read through GetHeading rather than a stored field.
    pState->ReturnFloat(pEntity->GetHeading());
    return true;
}

bool GetVehicle(CNativeState* pState, CServerPed* pPed, CGTAServerManager*)
{
    // A ped that is not in a vehicle returns null to the script.
    pState->ReturnObject(pPed->IsInVehicle() ? pPed->GetVehicle() : nullptr);
    return true;
}

bool GetSeat(CNativeState* pState, CServerPed* pPed, CGTAServerManager*)
{
    // A ped outside any vehicle reports seat -1; one inside reports its seat byte.
    pState->ReturnInteger(pPed->IsInVehicle() ? pPed->m_ucSeat : -1);
    return true;
}

template <int32_t... STATES> bool IsEnteringState(CNativeState* pState, CServerPed* pPed, CGTAServerManager*)
{
    // The ped's entering state is compared with each listed state. For example, isEnteringVehicle
    // is true while the state is OPENING or GETTING_IN, and isExitingVehicle only while it is
    // EXITING.
    pState->ReturnBoolean(((pPed->m_iVehicleEnteringState == STATES) || ...));
    return true;
}

bool WarpIntoVehicle(CNativeState* pState, CServerPed* pPed, CGTAServerManager* pMgr)
{
    CServerVehicle* pVehicle = nullptr;
    uint8_t ucSeat = 0;
    // The vehicle at index 0 may be null; the seat at index 1 is required.
    if (!CGameScriptAPI::CheckElement(pState, pMgr, 0, true, &pVehicle) || !pState->CheckNumber(1, ucSeat))
        return false;
    // A null vehicle takes the ped out, the same as removeFromVehicle. Otherwise the ped goes
    // straight to INSIDE in the given seat, without the opening or getting-in states.
    if (pVehicle == nullptr)
        pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
    else
        pPed->SetVehicleEnteringState(pVehicle, ucSeat, VEHICLE_ENTERING_INSIDE);
    return true;
}

bool RemoveFromVehicle(CNativeState* pState, CServerPed* pPed, CGTAServerManager*)
{
    pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
    return true;
}

bool GiveWeapon(CNativeState* pState, CServerPed* pPed, CGTAServerManager*)
{
    int32_t iWeapon = 0;
    int32_t iAmmo = 0;
    bool bMakeCurrent = false;
    // The third argument, which decides whether the weapon becomes current, is read only when the
    // script passes it; otherwise it stays false.
    if (!pState->CheckNumber(0, iWeapon) || !pState->CheckNumber(1, iAmmo) ||
        (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, bMakeCurrent)))
        return false;
    pPed->GiveWeapon(iWeapon, iAmmo, bMakeCurrent);
    return true;
}

void RegisterEntity(ReflectedClass* pClass, CGTAServerManager* pMgr)
{
    using T = CServerEntity;
    // The model index is read straight from the field but written through SetModelIndex.
    pClass->AddProperty(pMgr, "modelIndex", ARGUMENT_INTEGER, FieldGetter<T, &T::m_iModelIndex>,
                        MethodSetter<T, int32_t, &T::SetModelIndex>);
    pClass->AddProperty(pMgr, "interior", ARGUMENT_INTEGER, FieldGetter<T, &T::m_ucInterior>,
                        MethodSetter<T, uint8_t, &T::SetInterior>);
    pClass->AddProperty(pMgr, "matrix", ARGUMENT_MATRIX4X4, MethodGetter<T, &T::GetMatrix>,
                        MethodSetter<T, Orvane3D::CMatrix4x4, &T::SetMatrix>);
    pClass->AddProperty(pMgr, "heading", ARGUMENT_FLOAT, GameNative<T, GetHeading>,
                        MethodSetter<T, float, &T::SetHeading>);
}

void RegisterPhysical(ReflectedClass* pClass, CGTAServerManager* pMgr)
{
    using T = CServerPhysical;
    // Both velocities are read and written directly on the fields, with no setter method.
    pClass->AddProperty(pMgr, "velocity", ARGUMENT_VECTOR3D, FieldGetter<T, &T::m_vecVelocity>,
                        FieldSetter<T, &T::m_vecVelocity>);
    pClass->AddProperty(pMgr, "turnVelocity", ARGUMENT_VECTOR3D, FieldGetter<T, &T::m_vecTurnVelocity>,
                        FieldSetter<T, &T::m_vecTurnVelocity>);
}

void RegisterPed(ReflectedClass* pClass, CGTAServerManager* pMgr)
{
    using T = CServerPed;
    // "skin" is a second name for the entity's model index on peds.
    pClass->AddProperty(pMgr, "skin", ARGUMENT_INTEGER, FieldGetter<CServerEntity, &CServerEntity::m_iModelIndex>,
                        MethodSetter<CServerEntity, int32_t, &CServerEntity::SetModelIndex>);
    pClass->AddProperty(pMgr, "vehicle", ARGUMENT_OBJECT, GameNative<T, GetVehicle>);
    pClass->AddProperty(pMgr, "seat", ARGUMENT_INTEGER, GameNative<T, GetSeat>);
    // Health, armour and the weapon fields have no setter, so scripts can only read them.
    pClass->AddProperty(pMgr, "health", ARGUMENT_FLOAT, FieldGetter<T, &T::m_fHealth>);
    pClass->AddProperty(pMgr, "armour", ARGUMENT_FLOAT, FieldGetter<T, &T::m_fArmour>);
    pClass->AddProperty(pMgr, "weapon", ARGUMENT_INTEGER, FieldGetter<T, &T::m_usWeapon>);
    pClass->AddProperty(pMgr, "weaponAmmunition", ARGUMENT_INTEGER, FieldGetter<T, &T::m_usAmmo>);
    pClass->AddProperty(pMgr, "weaponClipAmmunition", ARGUMENT_INTEGER, FieldGetter<T, &T::m_usClipAmmo>);
    pClass->AddProperty(pMgr, "weaponState", ARGUMENT_INTEGER, FieldGetter<T, &T::m_ucWeaponState>);
    pClass->AddProperty(pMgr, "isEnteringVehicle", ARGUMENT_BOOLEAN,
                        GameNative<T, IsEnteringState<VEHICLE_ENTERING_OPENING, VEHICLE_ENTERING_GETTING_IN>>);
    pClass->AddProperty(pMgr, "isExitingVehicle", ARGUMENT_BOOLEAN,
                        GameNative<T, IsEnteringState<VEHICLE_ENTERING_EXITING>>);
    // In these signatures the leading 't' is the ped the method is called on.
    pClass->RegisterFunction("warpIntoVehicle", "txi", GameNative<T, WarpIntoVehicle>, pMgr);
    pClass->RegisterFunction("removeFromVehicle", "t", GameNative<T, RemoveFromVehicle>, pMgr);
    pClass->RegisterFunction("giveWeapon", "tii|b", GameNative<T, GiveWeapon>, pMgr);
}
} // namespace

// The class for each element type must already be set, because GameNatives creates the classes
// before calling this.
void CEntityScriptAPI::Register(CGTAServerManager* pMgr)
{
    RegisterEntity(pMgr->GetGameClass(ELEMENT_ENTITY), pMgr);
    RegisterPhysical(pMgr->GetGameClass(ELEMENT_PHYSICAL), pMgr);
    RegisterPed(pMgr->GetGameClass(ELEMENT_PED), pMgr);
}
