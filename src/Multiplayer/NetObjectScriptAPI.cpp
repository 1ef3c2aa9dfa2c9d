/*
 * Exposes the network object manager to scripts as global properties, functions and constants,
 * with the manager itself passed as the user pointer to every native. Most natives turn one
 * manager query into a script return value: the local, console or listed machine, or an element
 * found by id, name, type or player link. Machine lookups walk the fixed table of MAX_MACHINES
 * slots, and the machine table may be absent, in which case lookups return null. CheckElement and
 * CheckClient check a script argument against the manager's reflected class and then confirm its
 * engine type. Register must run before scripts can call any of this.
 */
#include "Multiplayer/NetObjectScriptAPI.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentType.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetMachines.h"

namespace Orvane3D
{
namespace
{
// Published to scripts through the define handlers in Register, next to INVALID_NETWORK_ID.
constexpr int32_t INVALID_CLIENT_ID = -1;

CNetObjectMgr* Manager(void* pUser)
{
    return static_cast<CNetObjectMgr*>(pUser);
}

// An object of the class (or null when allowed) that is also an engine object of type T.
template <typename T>
bool CheckObject(CNativeState* pState, ReflectedClass* pClass, const char* szClass, size_t uiIndex, bool bNullable,
                 T** ppObject)
{
    CBaseObject* pObject = nullptr;
    // CheckClass validates the reflected class and the null rule; the cast below then confirms the
    // engine type, so a value that passes the class check but is not a T is still rejected.
    if (!pState->CheckClass(pClass, uiIndex, bNullable, &pObject))
        return false;
    *ppObject = dynamic_cast<T*>(pObject);
    // A null argument that was allowed leaves *ppObject null and returns true; the message uses a
    // 1-based position, so uiIndex 0 reports "argument 1".
    if (pObject != nullptr && *ppObject == nullptr)
        return pState->Error("Expected %s for argument %d", szClass, static_cast<int>(uiIndex + 1));
    return true;
}

// Walks the occupied machine slots in order until fn returns true; returns that machine or null.
template <typename Fn> CNetMachine* FindMachine(CNetObjectMgr* pMgr, Fn&& fn)
{
    CNetMachines* pMachines = pMgr->GetMachines();
    // A missing machine table ends the loop at once and yields null, the same result as finding no
    // match.
    for (int i = 0; pMachines != nullptr && i < MAX_MACHINES; ++i)
    {
        CNetMachine* pMachine = pMachines->GetMachine(i);
        if (pMachine != nullptr && fn(pMachine))
            return pMachine;
    }
    return nullptr;
}

// Only joined, non-console machines count as clients for getClients and getClient.
bool IsListedClient(const CNetMachine* pMachine)
{
    return pMachine->m_bJoined && !pMachine->m_bConsole;
}

bool FunctionGetLocalClient(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnObject(CNetObjectScriptAPI::GetLocalMachine(Manager(pUser)));
    return true;
}

bool FunctionGetLocalPlayer(CNativeState* pState, int argc, void* pUser)
{
    CNetMachine* pLocal = CNetObjectScriptAPI::GetLocalMachine(Manager(pUser));
    // Returns null when there is no local machine, not only when it has no player element.
    pState->ReturnObject(pLocal != nullptr ? pLocal->GetPlayerElement() : nullptr);
    return true;
}

bool FunctionGetConsole(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnObject(FindMachine(Manager(pUser), [](CNetMachine* pMachine) { return pMachine->m_bConsole; }));
    return true;
}

bool FunctionGetClients(CNativeState* pState, int argc, void* pUser)
{
    if (Manager(pUser)->GetMachines() == nullptr)
    {
        pState->ReturnNull();
        return true;
    }
    // The predicate always returns false, so FindMachine visits every slot and only the array gets
    // filled, in slot order.
    auto* pClients = new CArgumentArray();
    FindMachine(Manager(pUser),
                [pClients](CNetMachine* pMachine)
                {
                    if (IsListedClient(pMachine))
                        pClients->AddObject(pMachine);
                    return false;
                });
    // The returned array is handed over to the script state.
    pState->ReturnAndOwn(pClients);
    return true;
}

bool FunctionGetClient(CNativeState* pState, int argc, void* pUser)
{
    uint32_t uiIndex = 0;
    if (!pState->CheckNumber(0, uiIndex))
        return false;
    // The bound check comes before any table access; e.g. with a MAX_MACHINES of 8, index 8
    // errors, while index 3 gives slot 3 only if it holds a joined, non-console machine, otherwise
    // null.
    if (uiIndex >= static_cast<uint32_t>(MAX_MACHINES))
        return pState->Error("index out of bounds");
    CNetMachines* pMachines = Manager(pUser)->GetMachines();
    CNetMachine* pMachine = pMachines != nullptr ? pMachines->GetMachine(static_cast<int>(uiIndex)) : nullptr;
    pState->ReturnObject(pMachine != nullptr && IsListedClient(pMachine) ? pMachine : nullptr);
    return true;
}

bool FunctionDestroyElement(CNativeState* pState, int argc, void* pUser)
{
    CNetObject* pElement = nullptr;
    if (!CNetObjectScriptAPI::CheckElement(pState, Manager(pUser), 0, false, &pElement))
        return false;
    // The boolean result from DestroyObject is passed to the script unchanged.
    pState->ReturnBoolean(Manager(pUser)->DestroyObject(pElement, true, false));
    return true;
}

bool FunctionGetClientFromPlayerElement(CNativeState* pState, int argc, void* pUser)
{
    CNetObject* pElement = nullptr;
    if (!CNetObjectScriptAPI::CheckElement(pState, Manager(pUser), 0, false, &pElement))
        return false;
    // Returns the first slot whose player element is this element, or null if no machine owns it.
    pState->ReturnObject(FindMachine(Manager(pUser), [pElement](CNetMachine* pMachine)
                                     { return pMachine->GetPlayerElement() == pElement; }));
    return true;
}

bool FunctionGetElementsByType(CNativeState* pState, int argc, void* pUser)
{
    int32_t iType = 0;
    if (!pState->CheckNumber(0, iType))
        return false;
    auto* pElements = new CArgumentArray();
    // Every element the manager visits is tested with IsType, and matches are added in visiting
    // order.
    Manager(pUser)->ForEachElement(
        [pElements, iType](CNetObject* pElement)
        {
            if (pElement->IsType(iType))
                pElements->AddObject(pElement);
        });
    pState->ReturnAndOwn(pElements);
    return true;
}

bool FunctionGetElementFromId(CNativeState* pState, int argc, void* pUser)
{
    int32_t iId = INVALID_NETWORK_ID;
    if (!pState->CheckNumber(0, iId))
        return false;
    pState->ReturnObject(Manager(pUser)->FromId(iId));
    return true;
}

bool FunctionGetElementFromName(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    pState->ReturnObject(Manager(pUser)->FromName(szName));
    return true;
}

bool FunctionRegisterNetObject(CNativeState* pState, int argc, void* pUser)
{
    CNetObject* pElement = nullptr;
    if (!CNetObjectScriptAPI::CheckElement(pState, Manager(pUser), 0, false, &pElement))
        return false;
    pState->ReturnBoolean(Manager(pUser)->RegisterNetObject(pElement));
    return true;
}
} // namespace

bool CNetObjectScriptAPI::CheckElement(CNativeState* pState, CNetObjectMgr* pMgr, size_t uiIndex, bool bNullable,
                                       CNetObject** ppElement)
{
    // Both checks pass the class name shown in the type error, e.g. "Expected Element for argument
    // 1".
    return CheckObject(pState, pMgr->GetElementClass(), "Element", uiIndex, bNullable, ppElement);
}

bool CNetObjectScriptAPI::CheckClient(CNativeState* pState, CNetObjectMgr* pMgr, size_t uiIndex, bool bNullable,
                                      CNetMachine** ppMachine)
{
    return CheckObject(pState, pMgr->GetClientClass(), "Client", uiIndex, bNullable, ppMachine);
}

CNetMachine* CNetObjectScriptAPI::GetLocalMachine(CNetObjectMgr* pMgr)
{
    CNetMachines* pMachines = pMgr->GetMachines();
    // The slot is picked by the table's m_iLocalIndex, with the same null result as GetMachine
    // when that slot is empty.
    return pMachines != nullptr ? pMachines->GetMachine(pMachines->m_iLocalIndex) : nullptr;
}

void CNetObjectScriptAPI::Register(CNetObjectMgr* pMgr, CScripting* pScripting)
{
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    // The two properties are read through natives on each access, so they follow later changes to
    // the local machine.
    pGlobal->AddProperty(pMgr, "localClient", ARGUMENT_OBJECT, FunctionGetLocalClient);
    pGlobal->AddProperty(pMgr, "localPlayer", ARGUMENT_OBJECT, FunctionGetLocalPlayer);
    pGlobal->RegisterFunction("getConsole", "", FunctionGetConsole, pMgr);
    pGlobal->RegisterFunction("getClients", "", FunctionGetClients, pMgr);
    pGlobal->RegisterFunction("getClient", "i", FunctionGetClient, pMgr);
    pGlobal->RegisterFunction("destroyElement", "x", FunctionDestroyElement, pMgr);
    pGlobal->RegisterFunction("getClientFromPlayerElement", "x", FunctionGetClientFromPlayerElement, pMgr);
    pGlobal->RegisterFunction("getElementsByType", "i", FunctionGetElementsByType, pMgr);
    pGlobal->RegisterFunction("getElementFromId", "i", FunctionGetElementFromId, pMgr);
    pGlobal->RegisterFunction("getElementFromName", "s", FunctionGetElementFromName, pMgr);
    pGlobal->RegisterFunction("registerNetObject", "x", FunctionRegisterNetObject, pMgr);
    // Binds the same native as registerNetObject, with one extra registration flag.
    pGlobal->RegisterFunction("addToWorld", "x", FunctionRegisterNetObject, pMgr, true);
    CDefineHandlers& defines = pScripting->GetDefineHandlers();
    defines.Define("INVALID_NETWORK_ID", static_cast<int>(INVALID_NETWORK_ID));
    defines.Define("INVALID_CLIENT_ID", static_cast<int>(INVALID_CLIENT_ID));
}
} // namespace Orvane3D
