/*
 * Script natives that create game elements and spawn players. Every creator except spawnPlayer
 * reads its arguments, falling back to defaults for optional ones, then goes through Create.
 * Create builds the element from the manager's factory, lets a lambda set it up, registers it,
 * assigns it to the calling resource and returns it to the script. Peds and players also raise the
 * PED_SPAWN game event once they are registered. spawnPlayer builds the player itself: it gives
 * the player to a client rather than a resource, and sends the client its creation.
 */
#include "ScriptAPI/ElementFactoryScriptAPI.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/Elements/ServerDummy.h"
#include "Game/Elements/ServerMarker.h"
#include "Game/GTAServerManager.h"
#include "Game/GameEvents.h"
#include "Game/GameId.h"
#include "Multiplayer/NetObjectScriptAPI.h"
#include "ScriptAPI/GameScriptAPI.h"
#include "Scripting/EventType.h"
#include "Scripting/Resource.h"

using namespace Orvane3D;

namespace
{
// The first game runs its trains as this vehicle model.
constexpr int32_t TRAIN_MODEL_III = 124;
constexpr int32_t PED_TYPE_SCRIPT = 21;
constexpr int32_t PED_TYPE_PLAYER = 0;
// The size a blip gets when the script leaves out the size argument.
constexpr uint8_t BLIP_DEFAULT_SIZE = 2;
constexpr uint8_t BLIP_FLAG_0 = 1 << 0;
constexpr uint8_t BLIP_FLAG_1 = 1 << 1;
constexpr uint8_t BLIP_ICON_MODE = 1 << 2;
// The pickup type used when createPickup is called without one; type 0 is rejected.
constexpr uint8_t PICKUP_DEFAULT_TYPE = 2;
constexpr float SPHERE_DEFAULT_RADIUS = 3.0f;

// Register passes the manager as the user pointer of every native here, so the cast always sees a
// CGTAServerManager.
CGTAServerManager* Manager(void* pUser)
{
    return static_cast<CGTAServerManager*>(pUser);
}

// The optional argument at the index, or the default when the script left it out.
template <typename V> bool CheckOptional(CNativeState* pState, int argc, size_t uiIndex, V& value)
{
    // An argument is missing when argc does not reach its index. For example, with argc 1 and
    // index 1, 1 <= 1 holds and the value keeps its default. With argc 2 the argument is checked,
    // and a wrong type fails the call.
    return argc <= static_cast<int>(uiIndex) || CGameScriptAPI::CheckValue(pState, uiIndex, value);
}

void RaiseSpawned(CGTAServerManager* pMgr, CServerPed* pPed)
{
    // Without game events, or without a PED_SPAWN event type, no spawn event is raised.
    CEventType* pType = pMgr->GetGameEvents() != nullptr ? pMgr->GetGameEvents()->Get(CGameEvents::PED_SPAWN) : nullptr;
    if (pType == nullptr)
        return;
    CArgumentArray arguments;
    arguments.AddObject(pPed);
    pType->Trigger(arguments);
}

// Builds an element of the type through the factory, lets fill set it up, registers it and hands it to the calling
// resource. Returns the element, or null after reporting the failure.
template <typename T, typename Fill>
T* Create(CNativeState* pState, CGTAServerManager* pMgr, int32_t iType, const char* szFailure, Fill&& fill)
{
    // Adopt takes over the reference that the factory returns. The cast fails both when the
    // factory returns null and when it returns another type, and both cases report the same
    // failure.
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(pMgr->Create(iType));
    auto* pElement = dynamic_cast<T*>(pObject.Get());
    if (pElement == nullptr)
    {
        pState->Error("%s", szFailure);
        return nullptr;
    }
    // Setup runs before registration, so the element already has its model, position or parent
    // when it is registered.
    fill(pElement);
    if (!pMgr->RegisterNetObject(pElement))
    {
        pState->Error("%s", szFailure);
        return nullptr;
    }
    // Only a registered element is given to the resource and returned to the script.
    pElement->SetResource(pState->GetResource());
    pState->ReturnObject(pElement);
    return pElement;
}

// The model at index 0 is required; the position at index 1 stays at CVector3D's default when
// omitted.
bool CheckModelAndPosition(CNativeState* pState, int argc, int32_t& iModel, CVector3D& vecPosition)
{
    return pState->CheckNumber(0, iModel) && CheckOptional(pState, argc, 1, vecPosition);
}

bool FunctionCreateVehicle(CNativeState* pState, int argc, void* pUser)
{
    int32_t iModel = 0;
    CVector3D vecPosition;
    if (!CheckModelAndPosition(pState, argc, iModel, vecPosition))
        return false;
    CGTAServerManager* pMgr = Manager(pUser);
    // Only this model under GAME_GTA_III becomes ELEMENT_TRAIN; the same model under any other
    // game is an ordinary vehicle.
    const bool bTrain = iModel == TRAIN_MODEL_III && pMgr->GetGameId() == GAME_GTA_III;
    return Create<CServerVehicle>(pState, pMgr, bTrain ? ELEMENT_TRAIN : ELEMENT_VEHICLE, "Failed to create vehicle",
                                  [&](CServerVehicle* pVehicle)
                                  {
                                      pVehicle->SetModelIndex(iModel);
                                      pVehicle->SetPosition(vecPosition);
                                  }) != nullptr;
}

// The entities a model and a place make; peds also get their ped type and announce their spawn.
struct SModelled
{
    // The factory element type to create.
    int32_t iType;
    // Reported when the element cannot be created or registered.
    const char* szFailure;
    // Set only on elements that turn out to be CServerPed; the 0 given to objects and buildings is
    // never used.
    int32_t iPedType;
};

constexpr SModelled PED = {ELEMENT_PED, "Failed to create ped", PED_TYPE_SCRIPT};
constexpr SModelled PLAYER = {ELEMENT_PLAYER, "Failed to create player", PED_TYPE_PLAYER};
constexpr SModelled OBJECT = {ELEMENT_OBJECT, "Failed to create object", 0};
constexpr SModelled BUILDING = {ELEMENT_BUILDING, "Failed to create building", 0};

// KIND is a reference to one of the constexpr kinds below, so each kind gets its own native.
template <const SModelled& KIND> bool FunctionCreateModelled(CNativeState* pState, int argc, void* pUser)
{
    int32_t iModel = 0;
    CVector3D vecPosition;
    if (!CheckModelAndPosition(pState, argc, iModel, vecPosition))
        return false;
    CServerEntity* pEntity = Create<CServerEntity>(pState, Manager(pUser), KIND.iType, KIND.szFailure,
                                                   [&](CServerEntity* pNew)
                                                   {
                                                       // Players are CServerPeds as well, so createPlayer
                                                       // also sets the ped type here.
                                                       if (auto* pPed = dynamic_cast<CServerPed*>(pNew))
                                                           pPed->m_iPedType = KIND.iPedType;
                                                       pNew->SetModelIndex(iModel);
                                                       pNew->SetPosition(vecPosition);
                                                   });
    if (pEntity == nullptr)
        return false;
    // The spawn event is raised only after Create has registered the element and returned it to
    // the script.
    if (auto* pPed = dynamic_cast<CServerPed*>(pEntity))
        RaiseSpawned(Manager(pUser), pPed);
    return true;
}

// A non-zero icon shows the icon; icon 0 shows the colour.
void SetBlipLook(CServerBlip* pBlip, int32_t iIcon, uint8_t ucSize, uint32_t uiColour)
{
    // Only the icon-mode bit is changed; any other flag bits on the blip are kept. For example,
    // icon 0 with colour 5 clears the bit and stores 5, while icon 3 sets the bit and stores 3 and
    // ignores the colour.
    pBlip->m_ucSize = ucSize;
    if (iIcon != 0)
    {
        pBlip->m_ucBlipFlags |= BLIP_ICON_MODE;
        pBlip->m_uiIconOrColour = static_cast<uint32_t>(iIcon);
    }
    else
    {
        pBlip->m_ucBlipFlags &= static_cast<uint8_t>(~BLIP_ICON_MODE);
        pBlip->m_uiIconOrColour = uiColour;
    }
}

bool FunctionCreateBlip(CNativeState* pState, int argc, void* pUser)
{
    int32_t iIcon = 0;
    CVector3D vecPosition;
    uint8_t ucSize = BLIP_DEFAULT_SIZE;
    uint32_t uiColour = 0;
    // The icon and position are required; size and colour fall back to BLIP_DEFAULT_SIZE and 0.
    if (!pState->CheckNumber(0, iIcon) || !pState->CheckVector3D(1, vecPosition) ||
        !CheckOptional(pState, argc, 2, ucSize) || !CheckOptional(pState, argc, 3, uiColour))
        return false;
    return Create<CServerBlip>(pState, Manager(pUser), ELEMENT_BLIP, "Failed to create blip",
                               [&](CServerBlip* pBlip)
                               {
                                   SetBlipLook(pBlip, iIcon, ucSize, uiColour);
                                   pBlip->SetPosition(vecPosition);
                               }) != nullptr;
}

bool FunctionCreateBlipAttachedTo(CNativeState* pState, int argc, void* pUser)
{
    CNetObject* pTarget = nullptr;
    int32_t iIcon = 0;
    uint8_t ucSize = BLIP_DEFAULT_SIZE;
    uint32_t uiColour = 0;
    bool bFlag0 = true;
    bool bFlag1 = false;
    // The target must be an element that is still registered before anything is created.
    if (!CNetObjectScriptAPI::CheckElement(pState, Manager(pUser), 0, false, &pTarget) ||
        !CGameScriptAPI::CheckLive(pState, pTarget) || !pState->CheckNumber(1, iIcon) ||
        !CheckOptional(pState, argc, 2, ucSize) || !CheckOptional(pState, argc, 3, uiColour) ||
        !CheckOptional(pState, argc, 4, bFlag0) || !CheckOptional(pState, argc, 5, bFlag1))
        return false;
    return Create<CServerBlip>(pState, Manager(pUser), ELEMENT_BLIP, "Failed to create blip",
                               [&](CServerBlip* pBlip)
                               {
                                   // This replaces every flag bit the factory set before
                                   // SetBlipLook adds the icon mode. With the defaults and icon 3
                                   // the flags become 1 | 4 = 5; with icon 0 they stay 1.
                                   pBlip->m_ucBlipFlags = (bFlag0 ? BLIP_FLAG_0 : 0) | (bFlag1 ? BLIP_FLAG_1 : 0);
                                   SetBlipLook(pBlip, iIcon, ucSize, uiColour);
                                   // An attached blip gets a parent in place of a position.
                                   pBlip->SetParent(pTarget);
                               }) != nullptr;
}

bool FunctionCreatePickup(CNativeState* pState, int argc, void* pUser)
{
    int32_t iModel = 0;
    CVector3D vecPosition;
    uint8_t ucType = PICKUP_DEFAULT_TYPE;
    if (!CheckModelAndPosition(pState, argc, iModel, vecPosition) || !CheckOptional(pState, argc, 2, ucType))
        return false;
    // Type 0 is refused after parsing and before any element exists.
    if (ucType == 0)
        return pState->Error("Pickup type 0 is invalid");
    return Create<CServerPickup>(pState, Manager(pUser), ELEMENT_PICKUP, "Failed to create pickup",
                                 [&](CServerPickup* pPickup)
                                 {
                                     pPickup->m_iPickupModel = iModel;
                                     pPickup->m_ucPickupType = ucType;
                                     pPickup->SetPosition(vecPosition);
                                 }) != nullptr;
}

bool FunctionCreateSphere(CNativeState* pState, int argc, void* pUser)
{
    CVector3D vecPosition;
    // The radius is 3.0 unless the script passes one.
    float fRadius = SPHERE_DEFAULT_RADIUS;
    if (!pState->CheckVector3D(0, vecPosition) || !CheckOptional(pState, argc, 1, fRadius))
        return false;
    return Create<CServerMarker>(pState, Manager(pUser), ELEMENT_MARKER, "Failed to create marker",
                                 [&](CServerMarker* pMarker)
                                 {
                                     pMarker->m_fRadius = fRadius;
                                     pMarker->SetPosition(vecPosition);
                                 }) != nullptr;
}

bool FunctionCreateDummyElement(CNativeState* pState, int argc, void* pUser)
{
    CVector3D vecPosition;
    // A dummy takes only a required position.
    if (!pState->CheckVector3D(0, vecPosition))
        return false;
    return Create<CServerDummy>(pState, Manager(pUser), ELEMENT_DUMMY, "Failed to create dummy",
                                [&](CServerDummy* pDummy) { pDummy->SetPosition(vecPosition); }) != nullptr;
}

// The client's previous player goes; the new one is simulated by the client alone, created for it at once and
// belongs to no resource.
bool FunctionSpawnPlayer(CNativeState* pState, int argc, void* pUser)
{
    CGTAServerManager* pMgr = Manager(pUser);
    CNetMachine* pClient = nullptr;
    CVector3D vecPosition;
    float fHeading = 0.0f;
    int32_t iSkin = 0;
    uint8_t ucInterior = 0;
    int32_t iDimension = 0;
    if (!CNetObjectScriptAPI::CheckClient(pState, pMgr, 0, false, &pClient) || !pState->CheckVector3D(1, vecPosition) ||
        !CheckOptional(pState, argc, 2, fHeading) || !CheckOptional(pState, argc, 3, iSkin) ||
        !CheckOptional(pState, argc, 4, ucInterior) || !CheckOptional(pState, argc, 5, iDimension))
        return false;
    // The old player is destroyed and unlinked before the new one is built, so a client has at
    // most one player element.
    if (CNetObject* pOld = pClient->GetPlayerElement())
    {
        pMgr->DestroyObject(pOld, true, false);
        pClient->SetPlayer(nullptr);
    }
    // This path bypasses Create: no resource is set and nothing is returned to the script.
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(pMgr->Create(ELEMENT_PLAYER));
    auto* pPlayer = dynamic_cast<CServerPlayer*>(pObject.Get());
    if (pPlayer == nullptr)
        return pState->Error("Failed to create player");
    pPlayer->m_iModelIndex = iSkin;
    // The calling client is set as the syncer of its new player.
    pPlayer->SetSyncer(pClient, true);
    pPlayer->SetHeading(fHeading);
    pPlayer->SetPosition(vecPosition);
    pPlayer->m_ucInterior = ucInterior;
    pPlayer->SetDimension(iDimension);
    if (!pMgr->RegisterNetObject(pPlayer))
        return true;
    // The client is streamed by its own player's place and dimension, so it needs its player before the player can
    // be created for it; the second notice names the created player.
    pClient->SetPlayer(pPlayer);
    pMgr->SendCreatePacket(pClient, pPlayer);
    pClient->SendPlayer();
    // The spawn event is raised last, after the client has its player and has been sent it.
    RaiseSpawned(pMgr, pPlayer);
    return true;
}
} // namespace

// In each signature, the letters after '|' are the optional arguments that CheckOptional fills
// with defaults. spawnPlayer alone goes in the root namespace; the others go in "gta".
void CElementFactoryScriptAPI::Register(CGTAServerManager* pMgr, ReflectedNamespace* pGlobal, ReflectedNamespace* pGame)
{
    pGame->RegisterFunction("createVehicle", "i|v", FunctionCreateVehicle, pMgr);
    pGame->RegisterFunction("createPed", "i|v", FunctionCreateModelled<PED>, pMgr);
    pGame->RegisterFunction("createPlayer", "i|v", FunctionCreateModelled<PLAYER>, pMgr);
    pGame->RegisterFunction("createObject", "i|v", FunctionCreateModelled<OBJECT>, pMgr);
    pGame->RegisterFunction("createBuilding", "i|v", FunctionCreateModelled<BUILDING>, pMgr);
    pGame->RegisterFunction("createBlip", "iv|ii", FunctionCreateBlip, pMgr);
    pGame->RegisterFunction("createBlipAttachedTo", "xi|iibb", FunctionCreateBlipAttachedTo, pMgr);
    pGame->RegisterFunction("createPickup", "i|vi", FunctionCreatePickup, pMgr);
    pGame->RegisterFunction("createSphere", "v|f", FunctionCreateSphere, pMgr);
    pGame->RegisterFunction("createDummyElement", "v", FunctionCreateDummyElement, pMgr);
    pGlobal->RegisterFunction("spawnPlayer", "xv|fiii", FunctionSpawnPlayer, pMgr);
}
