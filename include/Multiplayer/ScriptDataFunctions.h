/*
 * Adds four natives to a script class that read and change the data map of its clients or
 * elements. Each action is wrapped by CNetObjectScriptAPI::Native, which gets 'this' as T and
 * passes the manager from the user pointer, so the actions only check their own arguments.
 */
#pragma once

#include "Engine/Argument.h"
#include "Engine/ArgumentMap.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Multiplayer/NetObjectScriptAPI.h"

namespace Orvane3D
{
// "getData", "setData", "removeData" and "removeAllData" of a script class whose objects (T: a client or an element)
// keep a data map.
template <typename T> class CScriptDataFunctions
{
public:
    static void Register(ReflectedClass* pClass, CNetObjectMgr* pMgr)
    {
        pClass->RegisterFunction("getData", "ts", CNetObjectScriptAPI::Native<T, GetData>, pMgr);
        pClass->RegisterFunction("setData", "ts.|b", CNetObjectScriptAPI::Native<T, SetData>, pMgr);
        pClass->RegisterFunction("removeData", "ts", CNetObjectScriptAPI::Native<T, RemoveData>, pMgr);
        pClass->RegisterFunction("removeAllData", "t", CNetObjectScriptAPI::Native<T, RemoveAllData>, pMgr);
    }

private:
    static bool GetData(CNativeState* pState, T* pThis, CNetObjectMgr* pMgr)
    {
        const char* szKey = pState->CheckString(0);
        if (szKey == nullptr)
            return false;
        const CArgument* pValue = pThis->GetData().Get(szKey);
        // A missing key gives undefined rather than a script error.
        if (pValue == nullptr)
            pState->ReturnUndefined();
        else
            pState->Return(pValue);
        return true;
    }

    static bool SetData(CNativeState* pState, T* pThis, CNetObjectMgr* pMgr)
    {
        const char* szKey = pState->CheckString(0);
        if (szKey == nullptr)
            return false;
        const CArgument* pValue = pState->GetArgument(1);
        // Argument indices count from 0 here, but the message counts from 1, so index 1 is
        // reported as argument 2.
        if (pValue == nullptr)
            return pState->Error("Expected %s for argument %d", "value", 2);
        // Syncing stays on unless a non-null third argument turns it off.
        bool bSync = true;
        if (!pState->IsNull(2) && !pState->CheckBoolean(2, bSync))
            return false;
        // A value the object refuses to store becomes a script error.
        if (!pThis->SetData(szKey, pValue, bSync))
            return pState->Error("data is not storable");
        return true;
    }

    static bool RemoveData(CNativeState* pState, T* pThis, CNetObjectMgr* pMgr)
    {
        const char* szKey = pState->CheckString(0);
        if (szKey == nullptr)
            return false;
        pThis->RemoveData(szKey);
        return true;
    }

    static bool RemoveAllData(CNativeState* pState, T* pThis, CNetObjectMgr* pMgr)
    {
        pThis->ClearData();
        return true;
    }
};
} // namespace Orvane3D
