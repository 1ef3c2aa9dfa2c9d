/*
 * Registers the script class "Client", whose properties and functions read and change a
 * CNetMachine. Each handler receives the machine and the object manager through
 * CNetObjectScriptAPI's Native wrapper, and returns false when an argument check fails. The player
 * setter and the disconnect function are registered only when the manager is in server mode at
 * registration time. ip and ping are registered always, but check server mode on every call.
 */
#include "Multiplayer/ClientScriptAPI.h"

#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetObjectScriptAPI.h"
#include "Multiplayer/ScriptDataFunctions.h"
#include "Network/DisconnectReason.h"
#include "Network/NetServer.h"

namespace Orvane3D
{
namespace
{
// Size of the buffer the address text is written into; a failed conversion leaves it empty, so
// scripts get "".
constexpr size_t MAX_ADDRESS_TEXT = 128;

// Shorthand that binds a handler to CNetMachine for the wrapper.
template <CNetObjectScriptAPI::Action<CNetMachine> Act>
constexpr NativeFunction Native = CNetObjectScriptAPI::Native<CNetMachine, Act>;

bool GetIndex(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    pState->ReturnNumber(pMachine->m_iIndex);
    return true;
}

bool GetName(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    pState->ReturnString(pMachine->m_sName.data(), pMachine->m_sName.size());
    return true;
}

bool GetGame(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    pState->ReturnNumber(pMachine->m_GameId);
    return true;
}

bool GetPlayer(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    pState->ReturnObject(pMachine->GetPlayerElement());
    return true;
}

bool SetPlayer(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    CNetObject* pPlayer = nullptr;
    if (!CNetObjectScriptAPI::CheckElement(pState, pMgr, 0, true, &pPlayer))
        return false;
    pMachine->SetPlayer(pPlayer);
    return true;
}

bool GetAdministrator(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    pState->ReturnBoolean(pMachine->m_bAdministrator);
    return true;
}

bool SetAdministrator(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    bool bAdministrator = false;
    if (!pState->CheckBoolean(0, bAdministrator))
        return false;
    // An unchanged value returns early, so no update is sent.
    if (pMachine->m_bAdministrator == bAdministrator)
        return true;
    pMachine->m_bAdministrator = bAdministrator;
    pMachine->SendUpdate();
    return true;
}

bool GetConsole(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    pState->ReturnBoolean(pMachine->m_bConsole);
    return true;
}

bool RequireServerMode(CNativeState* pState, CNetObjectMgr* pMgr)
{
    // Returns true in server mode; otherwise it reports the error and returns whatever Error gives
    // back.
    return pMgr->IsServerMode() || pState->Error("Must be used serverside");
}

bool GetIP(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    if (!RequireServerMode(pState, pMgr))
        return false;
    char szAddress[MAX_ADDRESS_TEXT] = {};
    if (!pMachine->m_Address.ToString(szAddress, sizeof(szAddress)))
        szAddress[0] = '\0';
    pState->ReturnString(szAddress);
    return true;
}

bool GetPing(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    if (!RequireServerMode(pState, pMgr))
        return false;
    CNetServer* pNetServer = pMgr->GetNetServer();
    int32_t iPing = -1;
    // The console always reports 0, and a machine with no peer, or a manager with no server,
    // reports -1.
    if (pMachine->m_bConsole)
        iPing = 0;
    else if (pMachine->m_pPeer != nullptr && pNetServer != nullptr)
        iPing = static_cast<int32_t>(pNetServer->GetLastPing(pMachine->m_pPeer));
    pState->ReturnNumber(iPing);
    return true;
}

bool DespawnPlayer(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    CNetObject* pPlayer = pMachine->GetPlayerElement();
    // A machine without a player succeeds without doing anything.
    if (pPlayer == nullptr)
        return true;
    pMgr->DestroyObject(pPlayer, true, false);
    pMachine->SetPlayer(nullptr);
    return true;
}

bool Disconnect(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr* pMgr)
{
    uint32_t uiReason = DISCONNECT_KICKED;
    // The reason is optional; null keeps DISCONNECT_KICKED.
    if (!pState->IsNull(0) && !pState->CheckNumber(0, uiReason))
        return false;
    // The console is refused before the server-mode check is made.
    if (pMachine->m_bConsole)
        return pState->Error("Cannot disconnect the console");
    if (!RequireServerMode(pState, pMgr))
        return false;
    CNetServer* pNetServer = pMgr->GetNetServer();
    // Without a server or a peer nothing is sent, and the call still succeeds.
    if (pNetServer != nullptr && pMachine->m_pPeer != nullptr)
        pNetServer->Disconnect(pMachine->m_pPeer, uiReason);
    return true;
}
} // namespace

ReflectedClass* CClientScriptAPI::RegisterClass(CNetObjectMgr* pMgr, ReflectedNamespace* pNamespace)
{
    // The mode is read once, so the class keeps the shape it had when it was registered.
    bool bServerMode = pMgr->IsServerMode();
    ReflectedClass* pClass = pNamespace->NewClass("Client");
    pClass->AddProperty(pMgr, "index", ARGUMENT_INTEGER, Native<GetIndex>);
    pClass->AddProperty(pMgr, "name", ARGUMENT_STRING, Native<GetName>);
    pClass->AddProperty(pMgr, "game", ARGUMENT_INTEGER, Native<GetGame>);
    pClass->AddProperty(pMgr, "player", ARGUMENT_OBJECT, Native<GetPlayer>, bServerMode ? Native<SetPlayer> : nullptr);
    pClass->AddProperty(pMgr, "administrator", ARGUMENT_BOOLEAN, Native<GetAdministrator>, Native<SetAdministrator>);
    pClass->AddProperty(pMgr, "console", ARGUMENT_BOOLEAN, Native<GetConsole>);
    pClass->AddProperty(pMgr, "ip", ARGUMENT_STRING, Native<GetIP>);
    pClass->AddProperty(pMgr, "ping", ARGUMENT_INTEGER, Native<GetPing>);
    pClass->RegisterFunction("despawnPlayer", "t", Native<DespawnPlayer>, pMgr);
    if (bServerMode)
        pClass->RegisterFunction("disconnect", "t|i", Native<Disconnect>, pMgr);
    // Adds the shared script data functions for machines to the class.
    CScriptDataFunctions<CNetMachine>::Register(pClass, pMgr);
    return pClass;
}
} // namespace Orvane3D
