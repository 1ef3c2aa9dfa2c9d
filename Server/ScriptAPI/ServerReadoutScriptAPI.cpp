/*
 * Publishes the base server's settings, console variables and password, the game manager's stream
 * distances and per-type element lists to scripts. Register finds or creates the "server"
 * namespace and has RegisterSettings attach properties and functions to it. It then adds one list
 * function and one count function per entry of s_Lists to the root namespace. Every native gets
 * its object through the user pointer given at registration: the base server, the game manager or
 * the game server's flag. So each cast in the helpers below must match what was registered with
 * that native.
 */
#include "ScriptAPI/ServerReadoutScriptAPI.h"

#include "Core/BaseServer.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentType.h"
#include "Engine/CVar.h"
#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/GTAServerManager.h"
#include "ScriptAPI/GameScriptAPI.h"

#include <cstdio>
#include <string>

using namespace Orvane3D;

namespace
{
// Turns the user pointer back into the base server; only natives registered with pServer may call
// it.
CBaseServer* Server(void* pUser)
{
    return static_cast<CBaseServer*>(pUser);
}

// The same for natives registered with the manager as user pointer.
CGTAServerManager* Manager(void* pUser)
{
    return static_cast<CGTAServerManager*>(pUser);
}

bool FunctionGetFlag(CNativeState* pState, int argc, void* pUser)
{
    // Reads the flag through its pointer at every call, so a later change of the game server's
    // setting shows up without registering again.
    pState->ReturnBoolean(*static_cast<const bool*>(pUser));
    return true;
}

template <auto MEMBER> bool FunctionGetSetting(CNativeState* pState, int argc, void* pUser)
{
    // MEMBER points to a CBaseServer field, and the branch is chosen at compile time by its type.
    // Strings go out as text and enums as their integer value. A bool or a number goes through the
    // matching CGameScriptAPI::ReturnValue overload.
    const auto& value = Server(pUser)->*MEMBER;
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
        pState->ReturnString(value.c_str());
    else if constexpr (std::is_enum_v<std::decay_t<decltype(value)>>)
        pState->ReturnInteger(static_cast<int32_t>(value));
    else
        CGameScriptAPI::ReturnValue(pState, value);
    return true;
}

bool FunctionGetMinClientVersion(CNativeState* pState, int argc, void* pUser)
{
    const auto& version = Server(pUser)->m_MinClientVersion;
    // Three unsigned components with two dots need at most 33 characters, so 48 is enough; for
    // example the parts 1, 2, 3 give "1.2.3".
    char szVersion[48];
    snprintf(szVersion, sizeof(szVersion), "%u.%u.%u", static_cast<unsigned>(version[0]),
             static_cast<unsigned>(version[1]), static_cast<unsigned>(version[2]));
    pState->ReturnString(szVersion);
    return true;
}

// The distances the manager gives elements it constructs from now on.
template <float CGameElementManager::*DISTANCE> bool FunctionGetDistance(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnFloat(Manager(pUser)->*DISTANCE);
    return true;
}

template <float CGameElementManager::*DISTANCE> bool FunctionSetDistance(CNativeState* pState, int argc, void* pUser)
{
    // The script's number is written straight into the manager's field; no range is enforced here.
    return pState->CheckNumber(0, Manager(pUser)->*DISTANCE);
}

bool FunctionGetCVar(CNativeState* pState, int argc, void* pUser)
{
    // A null from CheckString ends the native with false, as the other argument checks do.
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    CVar* pVariable = Server(pUser)->GetCVars().Find(szName);
    // An unknown name is not an error: the script gets null.
    if (pVariable != nullptr)
        pState->ReturnString(pVariable->GetValue().c_str());
    else
        pState->ReturnNull();
    return true;
}

bool FunctionSetCVar(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    // The value is only looked at when the name passed, so a bad name stops the call before the
    // second argument is checked.
    const char* szValue = szName != nullptr ? pState->CheckString(1) : nullptr;
    if (szValue == nullptr)
        return false;
    CVarSystem& cvars = Server(pUser)->GetCVars();
    CVar* pVariable = cvars.Find(szName);
    // Read-only variables are refused before anything is written; a name that is not found passes
    // this test.
    if (pVariable != nullptr && pVariable->IsReadOnly())
        return pState->Error("CVar %s is read-only", szName);
    // A failed Set ends the native with false, and nothing is sent.
    if (!cvars.Set(szName, szValue))
        return false;
    // Looked up again because the first search may have found nothing; after a successful set the
    // variable is left writable.
    if ((pVariable = cvars.Find(szName)) != nullptr)
        pVariable->SetReadOnly(false);
    // The console variables are sent after every successful change.
    Server(pUser)->SendCVars(nullptr);
    return true;
}

// Only the hash is kept; the text itself is never stored or logged.
bool FunctionSetPassword(CNativeState* pState, int argc, void* pUser)
{
    const char* szPassword = pState->CheckString(0);
    if (szPassword == nullptr)
        return false;
    CPasswordHash& password = Server(pUser)->m_Password;
    // An empty string removes the password instead of hashing empty text.
    if (szPassword[0] == '\0')
        password.Clear();
    else if (!password.Set(szPassword))
        return pState->Error("Failed to set the password");
    // Scripts get true only once the password was set or cleared.
    pState->ReturnBoolean(true);
    return true;
}

// Every registered element whose type includes the bits, in pool order; or only their number.
template <int32_t TYPE, bool COUNT> bool FunctionElementsOfType(CNativeState* pState, int argc, void* pUser)
{
    CGTAServerManager& manager = *Manager(pUser);
    if constexpr (COUNT)
    {
        int32_t iCount = 0;
        // Counting walks the same elements as the list but builds nothing.
        manager.ForEachElement([&iCount](CNetObject* pElement) { iCount += pElement->IsType(TYPE) ? 1 : 0; });
        pState->ReturnInteger(iCount);
    }
    else
    {
        // The array is handed to the state with ReturnAndOwn, so it is not deleted here.
        auto* pElements = new CArgumentArray();
        manager.ForEachElement(
            [pElements](CNetObject* pElement)
            {
                if (pElement->IsType(TYPE))
                    pElements->AddObject(pElement);
            });
        pState->ReturnAndOwn(pElements);
    }
    return true;
}

// One element type's pair of root functions: the names scripts call and the natives behind them.
struct SElementList
{
    const char* szList;
    const char* szCount;
    NativeFunction pfnList;
    NativeFunction pfnCount;
};

template <int32_t TYPE> constexpr SElementList List(const char* szList, const char* szCount)
{
    // Instantiates both variants of FunctionElementsOfType for the type, so each table entry
    // carries a list native and a count native.
    return {szList, szCount, FunctionElementsOfType<TYPE, false>, FunctionElementsOfType<TYPE, true>};
}

// Register walks this table in order, so adding an entry here is all a new list and count need.
constexpr SElementList s_Lists[] = {
    List<ELEMENT_ELEMENT>("getElements", "getElementCount"),    List<ELEMENT_PED>("getPeds", "getPedCount"),
    List<ELEMENT_PLAYER>("getPlayers", "getPlayerCount"),       List<ELEMENT_VEHICLE>("getVehicles", "getVehicleCount"),
    List<ELEMENT_TRAIN>("getTrains", "getTrainCount"),          List<ELEMENT_OBJECT>("getObjects", "getObjectCount"),
    List<ELEMENT_BUILDING>("getBuildings", "getBuildingCount"), List<ELEMENT_BLIP>("getBlips", "getBlipCount"),
    List<ELEMENT_PICKUP>("getPickups", "getPickupCount"),       List<ELEMENT_MARKER>("getMarkers", "getMarkerCount"),
    List<ELEMENT_PHYSICAL>("getPhysicals", "getPhysicalCount"),
};

void RegisterSettings(CBaseServer* pServer, CGTAServerManager* pMgr, const bool* pSyncLocalEntities,
                      ReflectedNamespace* pNamespace)
{
    using S = CBaseServer;
    // These properties get only a getter, so scripts can read them but no setter is registered.
    pNamespace->AddProperty(pServer, "rcon", ARGUMENT_BOOLEAN, FunctionGetSetting<&S::m_bRCon>);
    pNamespace->AddProperty(pServer, "rconPort", ARGUMENT_INTEGER, FunctionGetSetting<&S::m_usRConPort>);
    pNamespace->AddProperty(pServer, "listed", ARGUMENT_BOOLEAN, FunctionGetSetting<&S::m_bServerBrowser>);
    pNamespace->AddProperty(pServer, "httpServer", ARGUMENT_BOOLEAN, FunctionGetSetting<&S::m_bHTTPServer>);
    pNamespace->AddProperty(pServer, "httpPort", ARGUMENT_INTEGER, FunctionGetSetting<&S::m_usHTTPPort>);
    pNamespace->AddProperty(pServer, "httpURL", ARGUMENT_STRING, FunctionGetSetting<&S::m_strHTTPURL>);
    pNamespace->AddProperty(pServer, "minClientVersion", ARGUMENT_STRING, FunctionGetMinClientVersion);
    pNamespace->AddProperty(pServer, "syncInterval", ARGUMENT_INTEGER, FunctionGetSetting<&S::m_usSyncInterval>);
    pNamespace->AddProperty(pServer, "syncMethod", ARGUMENT_INTEGER, FunctionGetSetting<&S::m_SyncMethod>);
    pNamespace->AddProperty(pServer, "duplicateNames", ARGUMENT_BOOLEAN, FunctionGetSetting<&S::m_bDuplicateNames>);
    pNamespace->AddProperty(pServer, "logPath", ARGUMENT_STRING, FunctionGetSetting<&S::m_strLogPath>);
    // The game server's own setting, read where it lives.
    pNamespace->AddProperty(const_cast<bool*>(pSyncLocalEntities), "syncLocalEntities", ARGUMENT_BOOLEAN,
                            FunctionGetFlag);
    pNamespace->AddProperty(pServer, "bindIP", ARGUMENT_STRING, FunctionGetSetting<&S::m_strBindIP>);
    using M = CGameElementManager;
    // Only the four distances get a setter as well as a getter, and both are bound to the manager.
    pNamespace->AddProperty(pMgr, "streamInDistance", ARGUMENT_FLOAT, FunctionGetDistance<&M::m_fStreamInDistance>,
                            FunctionSetDistance<&M::m_fStreamInDistance>);
    pNamespace->AddProperty(pMgr, "streamOutDistance", ARGUMENT_FLOAT, FunctionGetDistance<&M::m_fStreamOutDistance>,
                            FunctionSetDistance<&M::m_fStreamOutDistance>);
    pNamespace->AddProperty(pMgr, "pickupStreamInDistance", ARGUMENT_FLOAT,
                            FunctionGetDistance<&M::m_fPickupStreamInDistance>,
                            FunctionSetDistance<&M::m_fPickupStreamInDistance>);
    pNamespace->AddProperty(pMgr, "pickupStreamOutDistance", ARGUMENT_FLOAT,
                            FunctionGetDistance<&M::m_fPickupStreamOutDistance>,
                            FunctionSetDistance<&M::m_fPickupStreamOutDistance>);
    // All three functions are bound to the base server rather than the manager.
    pNamespace->RegisterFunction("getCVar", "s", FunctionGetCVar, pServer);
    pNamespace->RegisterFunction("setCVar", "s*", FunctionSetCVar, pServer);
    pNamespace->RegisterFunction("setPassword", "s", FunctionSetPassword, pServer);
}
} // namespace

void CServerReadoutScriptAPI::Register(CBaseServer* pServer, CGTAServerManager* pMgr, const bool* pSyncLocalEntities,
                                       ReflectedNamespace* pGlobal)
{
    // An existing "server" namespace is reused, so registering again adds to it instead of
    // creating a second one.
    ReflectedNamespace* pNamespace = pGlobal->GetNamespace("server");
    if (pNamespace == nullptr)
        pNamespace = pGlobal->AddNamespace("server");
    RegisterSettings(pServer, pMgr, pSyncLocalEntities, pNamespace);
    // The element lists go into the root namespace, not "server". Each takes no arguments and has
    // the manager as user pointer.
    for (const SElementList& list : s_Lists)
    {
        pGlobal->RegisterFunction(list.szList, "", list.pfnList, pMgr);
        pGlobal->RegisterFunction(list.szCount, "", list.pfnCount, pMgr);
    }
}
