#pragma once

#include "Engine/BaseObject.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"

#include <cstddef>
#include <type_traits>

namespace Orvane3D
{
class CScripting;

// The root functions and constants of the element and client API, and the pieces its class natives share.
class CNetObjectScriptAPI
{
public:
    // What a member native of a client or element does once 'this' is known.
    template <typename T> using Action = bool (*)(CNativeState* pState, T* pThis, CNetObjectMgr* pMgr);

    // Root functions and properties of the namespace, and INVALID_NETWORK_ID and INVALID_CLIENT_ID.
    static void Register(CNetObjectMgr* pMgr, CScripting* pScripting);

    // An element (or, with bNullable, null) at the argument index; false after reporting the error.
    static bool CheckElement(CNativeState* pState, CNetObjectMgr* pMgr, size_t uiIndex, bool bNullable,
                             CNetObject** ppElement);
    // A client (or, with bNullable, null) at the argument index; false after reporting the error.
    static bool CheckClient(CNativeState* pState, CNetObjectMgr* pMgr, size_t uiIndex, bool bNullable,
                            CNetMachine** ppMachine);
    // The machine in the local slot of the table; never one on the server.
    static CNetMachine* GetLocalMachine(CNetObjectMgr* pMgr);

    // 'this' as an engine object of type T whose script class is pClass or derives from it; null after reporting
    // the error.
    template <typename T> static T* GetThis(CNativeState* pState, ReflectedClass* pClass)
    {
        CBaseObject* pThis = nullptr;
        if (!pState->GetThis(pClass, &pThis))
            return nullptr;
        auto* pObject = dynamic_cast<T*>(pThis);
        if (pObject == nullptr)
            pState->Error("%s expected for 'this'", pClass != nullptr ? pClass->GetName() : "Instance");
        return pObject;
    }

    // A member native (user pointer: the manager) that finds 'this' and runs the action on it.
    template <typename T, Action<T> Act> static bool Native(CNativeState* pState, int argc, void* pUser)
    {
        auto* pMgr = static_cast<CNetObjectMgr*>(pUser);
        T* pThis = GetThis<T>(pState, ClassOf<T>(pMgr));
        return pThis != nullptr && Act(pState, pThis, pMgr);
    }

private:
    template <typename T> static ReflectedClass* ClassOf(CNetObjectMgr* pMgr)
    {
        if constexpr (std::is_base_of_v<CNetObject, T>)
            return pMgr->GetElementClass();
        else
            return pMgr->GetClientClass();
    }
};
} // namespace Orvane3D
