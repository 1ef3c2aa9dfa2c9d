/*
 * Lets scripts start or join the fourth game's own sessions for clients. RegisterFunctions binds
 * three natives with this object as user pointer. Each one passes its client arguments through
 * CheckSessionClient, which checks the game, the client's class and the client's session, and only
 * then calls into CClientSession.
 */
#include "ScriptAPI/SessionScriptAPI.h"

#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/ClientSession.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"

using namespace Orvane3D;

namespace
{
// The client argument with its session, after checking that the server runs the fourth game.
CNetMachine* CheckSessionClient(CNativeState* pState, void* pUser, size_t uiIndex, CClientSession** ppSession)
{
    // The game is checked before any argument, so on another game every call fails the same way
    // whatever it was given.
    auto* pAPI = static_cast<CSessionScriptAPI*>(pUser);
    if (!pAPI->IsIV())
    {
        pState->Error("GTA IV specific function.");
        return nullptr;
    }
    CBaseObject* pObject = nullptr;
    if (!pState->CheckClass(pAPI->GetObjectMgr()->GetClientClass(), uiIndex, false, &pObject))
        return nullptr;
    auto* pClient = dynamic_cast<CNetMachine*>(pObject);
    CClientSession* pSession = pClient != nullptr ? pAPI->SessionOf(pClient) : nullptr;
    // A client without a session gets the same message as an argument of the wrong class.
    if (pSession == nullptr)
    {
        pState->Error("Expected %s for argument %d", "Client", static_cast<int>(uiIndex + 1));
        return nullptr;
    }
    *ppSession = pSession;
    return pClient;
}

template <void (CClientSession::*pfnStart)(CNetMachine*, int32_t, int32_t)>
bool FunctionStartSession(CNativeState* pState, int argc, void* pUser)
{
    CClientSession* pSession = nullptr;
    CNetMachine* pClient = CheckSessionClient(pState, pUser, 0, &pSession);
    int32_t iGameMode = 0;
    int32_t iEpisode = 0;
    // All three arguments must pass before the session starts; pfnStart is QuickMatch or
    // HostSession, as chosen at registration.
    if (pClient == nullptr || !pState->CheckNumber(1, iGameMode) || !pState->CheckNumber(2, iEpisode))
        return false;
    (pSession->*pfnStart)(pClient, iGameMode, iEpisode);
    pState->ReturnBoolean(true);
    return true;
}

bool FunctionJoinSession(CNativeState* pState, int argc, void* pUser)
{
    CClientSession* pSession = nullptr;
    CClientSession* pHostSession = nullptr;
    CNetMachine* pClient = CheckSessionClient(pState, pUser, 0, &pSession);
    // The host is checked only after the client passed, so a failure names the first bad argument.
    CNetMachine* pHost = pClient != nullptr ? CheckSessionClient(pState, pUser, 1, &pHostSession) : nullptr;
    if (pHost == nullptr)
        return false;
    // The client's session joins the host's session, identified by the host's index.
    pSession->JoinSession(pClient, *pHostSession, pHost->m_iIndex);
    pState->ReturnBoolean(true);
    return true;
}
} // namespace

void CSessionScriptAPI::RegisterFunctions(ReflectedNamespace* pNamespace)
{
    pNamespace->RegisterFunction("quickMatch", "xii", FunctionStartSession<&CClientSession::QuickMatch>, this);
    pNamespace->RegisterFunction("hostSession", "xii", FunctionStartSession<&CClientSession::HostSession>, this);
    pNamespace->RegisterFunction("joinSession", "xx", FunctionJoinSession, this);
}
