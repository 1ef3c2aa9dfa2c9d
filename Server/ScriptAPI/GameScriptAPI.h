#pragma once

#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Game/Elements/ServerBlip.h"
#include "Game/Elements/ServerPickup.h"
#include "Game/Elements/ServerPlayer.h"
#include "Game/Elements/ServerTrain.h"
#include "Game/GTAServerManager.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The element type whose script class a native of the game's element classes expects for T.
template <typename T> struct SGameClassType;
template <> struct SGameClassType<CServerEntity>
{
    static constexpr int32_t TYPE = Orvane3D::ELEMENT_ENTITY;
};
template <> struct SGameClassType<CServerPhysical>
{
    static constexpr int32_t TYPE = Orvane3D::ELEMENT_PHYSICAL;
};
template <> struct SGameClassType<CServerPed>
{
    static constexpr int32_t TYPE = Orvane3D::ELEMENT_PED;
};
template <> struct SGameClassType<CServerVehicle>
{
    static constexpr int32_t TYPE = Orvane3D::ELEMENT_VEHICLE;
};
template <> struct SGameClassType<CServerTrain>
{
    static constexpr int32_t TYPE = Orvane3D::ELEMENT_TRAIN;
};

// What the game's natives share: elements taken from arguments or 'this' are of the expected class and still
// registered; an element a script kept after it was destroyed gives a script error instead of being used.
class CGameScriptAPI
{
public:
    template <typename T> using Action = bool (*)(Orvane3D::CNativeState* pState, T* pThis, CGTAServerManager* pMgr);

    static constexpr const char* DESTROYED_ELEMENT = "Element no longer exists";

    // False (after reporting the error) when the element has been destroyed.
    static bool CheckLive(Orvane3D::CNativeState* pState, Orvane3D::CNetObject* pElement);

    // An element of class T at the argument index (or null when allowed); false after reporting the error.
    template <typename T>
    static bool CheckElement(Orvane3D::CNativeState* pState, CGTAServerManager* pMgr, size_t uiIndex, bool bNullable,
                             T** ppElement)
    {
        Orvane3D::ReflectedClass* pClass = pMgr->GetGameClass(SGameClassType<T>::TYPE);
        Orvane3D::CBaseObject* pObject = nullptr;
        *ppElement = nullptr;
        if (!pState->CheckClass(pClass, uiIndex, bNullable, &pObject))
            return false;
        if (pObject == nullptr)
            return true;
        *ppElement = dynamic_cast<T*>(pObject);
        if (*ppElement == nullptr)
            return pState->Error("Expected %s for argument %d", pClass->GetName(), static_cast<int>(uiIndex + 1));
        return CheckLive(pState, *ppElement);
    }

    // A member native of a game element class (user pointer: the manager).
    template <typename T, Action<T> Act> static bool Native(Orvane3D::CNativeState* pState, int argc, void* pUser)
    {
        auto* pMgr = static_cast<CGTAServerManager*>(pUser);
        Orvane3D::ReflectedClass* pClass = pMgr->GetGameClass(SGameClassType<T>::TYPE);
        Orvane3D::CBaseObject* pObject = nullptr;
        if (!pState->GetThis(pClass, &pObject))
            return false;
        auto* pThis = dynamic_cast<T*>(pObject);
        if (pThis == nullptr)
            return pState->Error("%s expected for 'this'", pClass->GetName());
        return CheckLive(pState, pThis) && Act(pState, pThis, pMgr);
    }

    // A property that reads or writes one field of the element as it is.
    template <typename T, auto MEMBER>
    static bool GetField(Orvane3D::CNativeState* pState, T* pThis, CGTAServerManager*)
    {
        ReturnValue(pState, pThis->*MEMBER);
        return true;
    }
    template <typename T, auto MEMBER>
    static bool SetField(Orvane3D::CNativeState* pState, T* pThis, CGTAServerManager*)
    {
        return CheckValue(pState, 0, pThis->*MEMBER);
    }

    // A property getter that returns what one of the element's methods answers.
    template <typename T, auto METHOD>
    static bool CallGetter(Orvane3D::CNativeState* pState, T* pThis, CGTAServerManager*)
    {
        ReturnValue(pState, (pThis->*METHOD)());
        return true;
    }

    // A property setter that hands the value to one of the element's methods.
    template <typename T, typename V, auto METHOD>
    static bool CallSetter(Orvane3D::CNativeState* pState, T* pThis, CGTAServerManager*)
    {
        V value{};
        if (!CheckValue(pState, 0, value))
            return false;
        (pThis->*METHOD)(value);
        return true;
    }

    static void ReturnValue(Orvane3D::CNativeState* pState, bool bValue) { pState->ReturnBoolean(bValue); }
    static void ReturnValue(Orvane3D::CNativeState* pState, const Orvane3D::CVector3D& vecValue)
    {
        pState->ReturnVector3D(vecValue);
    }
    static void ReturnValue(Orvane3D::CNativeState* pState, const Orvane3D::CMatrix4x4& matValue)
    {
        pState->ReturnMatrix4x4(matValue);
    }
    template <typename V, typename = std::enable_if_t<std::is_arithmetic_v<V>>>
    static void ReturnValue(Orvane3D::CNativeState* pState, V value)
    {
        pState->ReturnNumber(value);
    }

    static bool CheckValue(Orvane3D::CNativeState* pState, size_t uiIndex, bool& bValue)
    {
        return pState->CheckBoolean(uiIndex, bValue);
    }
    static bool CheckValue(Orvane3D::CNativeState* pState, size_t uiIndex, Orvane3D::CVector3D& vecValue)
    {
        return pState->CheckVector3D(uiIndex, vecValue);
    }
    static bool CheckValue(Orvane3D::CNativeState* pState, size_t uiIndex, Orvane3D::CMatrix4x4& matValue)
    {
        return pState->CheckMatrix4x4(uiIndex, matValue);
    }
    template <typename V, typename = std::enable_if_t<std::is_arithmetic_v<V>>>
    static bool CheckValue(Orvane3D::CNativeState* pState, size_t uiIndex, V& value)
    {
        return pState->CheckNumber(uiIndex, value);
    }
};

// Member natives of the game classes, by class and action.
template <typename T, CGameScriptAPI::Action<T> Act>
constexpr Orvane3D::NativeFunction GameNative = CGameScriptAPI::Native<T, Act>;
template <typename T, auto MEMBER>
constexpr Orvane3D::NativeFunction FieldGetter = CGameScriptAPI::Native<T, CGameScriptAPI::GetField<T, MEMBER>>;
template <typename T, auto MEMBER>
constexpr Orvane3D::NativeFunction FieldSetter = CGameScriptAPI::Native<T, CGameScriptAPI::SetField<T, MEMBER>>;
template <typename T, auto METHOD>
constexpr Orvane3D::NativeFunction MethodGetter = CGameScriptAPI::Native<T, CGameScriptAPI::CallGetter<T, METHOD>>;
template <typename T, typename V, auto METHOD>
constexpr Orvane3D::NativeFunction MethodSetter = CGameScriptAPI::Native<T, CGameScriptAPI::CallSetter<T, V, METHOD>>;
