/*
 * Builds the game's whole script API in a fixed order. Constants go first, then the "gta"
 * namespace with its classes, then the members and functions that need those classes. Each element
 * class is created from the table below with its base looked up through the manager, and is then
 * stored by element type. The API registrars that follow fetch those classes by type.
 */
#include "ScriptAPI/GameNatives.h"

#include "Core/BaseServer.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/GTAServerManager.h"
#include "ScriptAPI/ElementFactoryScriptAPI.h"
#include "ScriptAPI/EntityScriptAPI.h"
#include "ScriptAPI/GameClientScriptAPI.h"
#include "ScriptAPI/GameScriptConstants.h"
#include "ScriptAPI/ServerReadoutScriptAPI.h"
#include "ScriptAPI/VehicleScriptAPI.h"
#include "ScriptAPI/WorldScriptAPI.h"

using namespace Orvane3D;

namespace
{
// The game's script classes: name, base (by type value; ELEMENT_ELEMENT is the engine's "Element") and the element
// type whose objects report the class. Bases come before the classes built on them.
struct SGameClass
{
    const char* szName;
    int32_t iType;
    int32_t iBaseType;
};

// Train derives from Vehicle, Player from Ped, and Building from Entity. Blip, Pickup, Marker and
// Dummy sit directly under Element.
constexpr SGameClass s_GameClasses[] = {
    {"Entity", ELEMENT_ENTITY, ELEMENT_ELEMENT},    {"Physical", ELEMENT_PHYSICAL, ELEMENT_ENTITY},
    {"Ped", ELEMENT_PED, ELEMENT_PHYSICAL},         {"Player", ELEMENT_PLAYER, ELEMENT_PED},
    {"Vehicle", ELEMENT_VEHICLE, ELEMENT_PHYSICAL}, {"Train", ELEMENT_TRAIN, ELEMENT_VEHICLE},
    {"Blip", ELEMENT_BLIP, ELEMENT_ELEMENT},        {"Object", ELEMENT_OBJECT, ELEMENT_PHYSICAL},
    {"Building", ELEMENT_BUILDING, ELEMENT_ENTITY}, {"Pickup", ELEMENT_PICKUP, ELEMENT_ELEMENT},
    {"Marker", ELEMENT_MARKER, ELEMENT_ELEMENT},    {"Dummy", ELEMENT_DUMMY, ELEMENT_ELEMENT},
};
} // namespace

void CGameNatives::Register(CBaseServer& server, CGTAServerManager& manager, CWorld& world,
                            const bool* pSyncLocalEntities)
{
    CScripting& scripting = server.GetScripting();
    // The constants are defined before any class or function is registered.
    CGameScriptConstants::Define(scripting.GetDefineHandlers());
    ReflectedNamespace* pGlobal = scripting.GetGlobal();
    ReflectedNamespace* pGame = pGlobal->AddNamespace("gta");
    pGame->SetAlias("game");
    // "World" has no element type or base, so it is created outside the table.
    pGame->NewClass("World");
    for (const SGameClass& gameClass : s_GameClasses)
    {
        // A base that is not Element is found by its type. This only works because the table lists
        // each base before the classes built on it.
        ReflectedClass* pBase = gameClass.iBaseType == ELEMENT_ELEMENT ? manager.GetElementClass()
                                                                       : manager.GetGameClass(gameClass.iBaseType);
        manager.SetGameClass(gameClass.iType, pGame->NewClass(gameClass.szName, pBase));
    }
    // CarGenerator sits directly under Element and gets no element type.
    pGame->NewClass("CarGenerator", manager.GetElementClass());
    // The registrars run only after every class has been set, because they read the classes back
    // by element type.
    CEntityScriptAPI::Register(&manager);
    CVehicleScriptAPI::Register(&manager);
    CElementFactoryScriptAPI::Register(&manager, pGlobal, pGame);
    CGameClientScriptAPI::Register(&manager, pGlobal, pGame);
    CServerReadoutScriptAPI::Register(&server, &manager, pSyncLocalEntities, pGlobal);
    CWorldScriptAPI::Register(&world, pGame);
}
