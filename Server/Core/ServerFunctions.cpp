// The script natives of the server: chat messages to clients and the "server" namespace (rules, bans, shutdown and
// the server's own settings).
#include "Core/BaseServer.h"
#include "Engine/ArgumentType.h"
#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/HTTPRequestScript.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/Resource.h"

#include <algorithm>

using namespace Orvane3D;

namespace
{
// Lime, the colour of a script message that names none.
constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00;
// A longer ban reason is cut to this many bytes before it is stored; for example, a 250-byte
// reason keeps its first 200.
constexpr size_t MAX_BAN_REASON_LENGTH = 200;

// Each native gets back the server that RegisterFunctions passed as its user pointer.
CBaseServer* Server(void* pUser)
{
    return static_cast<CBaseServer*>(pUser);
}

// The optional colour at the index; the default when the script left it out.
bool CheckColour(CNativeState* pState, int argc, size_t uiIndex, uint32_t& uiColour)
{
    // The default is set first, so an argument the script left out leaves lime in place.
    uiColour = DEFAULT_MESSAGE_COLOUR;
    // For example, message("hi") has argc 1 and the colour index is 1, so 1 <= 1 yields the
    // default without reading anything; when the argument is given, CheckNumber must accept it.
    return argc <= static_cast<int>(uiIndex) || pState->CheckNumber(uiIndex, uiColour);
}

// A client object: any instance that is a client machine, never null.
CNetMachine* CheckClient(CNativeState* pState, size_t uiIndex)
{
    // A null here goes back to the caller without a second error from this function.
    CBaseObject* pObject = pState->CheckReferenceable(uiIndex);
    if (pObject == nullptr)
        return nullptr;
    // Other referenceable objects fail the cast; the error counts arguments from 1, so index 1
    // reads "argument 2".
    auto* pClient = dynamic_cast<CNetMachine*>(pObject);
    if (pClient == nullptr)
        pState->Error("Expected Client for argument %d", static_cast<int>(uiIndex + 1));
    return pClient;
}

bool FunctionMessage(CNativeState* pState, int argc, void* pUser)
{
    size_t uiLength = 0;
    // The length is kept and passed on, so the text is sent by its length rather than up to its
    // first NUL.
    const char* szText = pState->CheckString(0, &uiLength);
    uint32_t uiColour = 0;
    // The call fails only after one of the checks failed.
    if (szText == nullptr || !CheckColour(pState, argc, 1, uiColour))
        return false;
    Server(pUser)->SendChat(nullptr, szText, uiLength, uiColour);
    return true;
}

using SendToClient = void (CBaseServer::*)(CNetMachine*, const char*, size_t, uint32_t);

// "messageClient" and "messageAllExcept": a text, a client and an optional colour.
template <SendToClient SEND> bool FunctionMessageWithClient(CNativeState* pState, int argc, void* pUser)
{
    size_t uiLength = 0;
    const char* szText = pState->CheckString(0, &uiLength);
    // The checks are chained, so a bad text stops the call before the client argument is looked
    // at.
    CNetMachine* pClient = szText != nullptr ? CheckClient(pState, 1) : nullptr;
    uint32_t uiColour = 0;
    if (pClient == nullptr || !CheckColour(pState, argc, 2, uiColour))
        return false;
    (Server(pUser)->*SEND)(pClient, szText, uiLength, uiColour);
    return true;
}

bool FunctionServerSetRule(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    // The value is only checked once the name passed.
    const char* szValue = szName != nullptr ? pState->CheckString(1) : nullptr;
    if (szValue == nullptr)
        return false;
    Server(pUser)->SetRule(szName, szValue);
    return true;
}

bool FunctionServerGetRule(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    const char* szValue = Server(pUser)->GetRule(szName);
    // A rule that is not set comes back to the script as null, not as an empty string.
    if (szValue != nullptr)
        pState->ReturnString(szValue);
    else
        pState->ReturnNull();
    return true;
}

// Without a duration (milliseconds) the ban has no end; the reason is optional. The ban is recorded as made by the
// calling resource.
bool FunctionServerBanIP(CNativeState* pState, int argc, void* pUser)
{
    const char* szAddress = pState->CheckString(0);
    uint32_t uiDuration = 0;
    // The duration may be absent, null or a number; null counts as leaving it out, so
    // banIP(address, null, "spam") makes a ban with no end.
    if (szAddress == nullptr || (argc > 1 && !pState->IsNull(1) && !pState->CheckNumber(1, uiDuration)))
        return false;
    size_t uiReasonLength = 0;
    // An absent reason becomes the empty string; a third argument that is no string fails the
    // call.
    const char* szReason = argc > 2 ? pState->CheckString(2, &uiReasonLength) : "";
    if (szReason == nullptr)
        return false;
    std::string strReason(szReason, std::min(uiReasonLength, MAX_BAN_REASON_LENGTH));
    CResource* pResource = pState->GetResource();
    // A ban made outside any resource is recorded with an empty name as its maker.
    Server(pUser)->GetBans().Ban(szAddress, uiDuration, strReason, pResource != nullptr ? pResource->GetName() : "");
    return true;
}

// "unbanIP" and "isIPBanned": an address in, a bool out.
template <bool (CPersistentBans::*LOOKUP)(const char*)>
bool FunctionServerAddressQuery(CNativeState* pState, int argc, void* pUser)
{
    const char* szAddress = pState->CheckString(0);
    if (szAddress == nullptr)
        return false;
    // The lookup's result goes straight back to the script: whether Unban found something to
    // remove, or whether the address is banned.
    pState->ReturnBoolean((Server(pUser)->GetBans().*LOOKUP)(szAddress));
    return true;
}

bool FunctionServerUnbanAllIPs(CNativeState* pState, int argc, void* pUser)
{
    Server(pUser)->GetBans().UnbanAll();
    return true;
}

bool FunctionServerShutdown(CNativeState* pState, int argc, void* pUser)
{
    // The request is logged first, so a shutdown a script asked for shows in the log.
    Log("Script requested server shutdown!");
    Server(pUser)->RequestQuit();
    return true;
}

// MEMBER is any member of the server that reads as a number; it is used here for the game id and
// the port.
template <auto MEMBER> bool FunctionServerGetNumber(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnNumber(Server(pUser)->*MEMBER);
    return true;
}

// The member type names CServerSettings, so the server object is read through its CServerSettings
// part.
template <std::string CServerSettings::*MEMBER> bool FunctionServerGetText(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnString((Server(pUser)->*MEMBER).c_str());
    return true;
}

// Setting goes through the server's setter, not a direct write to the member.
template <void (CBaseServer::*SET)(const char*)> bool FunctionServerSetText(CNativeState* pState, int argc, void* pUser)
{
    const char* szText = pState->CheckString(0);
    if (szText == nullptr)
        return false;
    (Server(pUser)->*SET)(szText);
    return true;
}

// Queues a GET, or a POST when there is post data; false when the request table is full.
bool FunctionHttpGet(CNativeState* pState, int argc, void* pUser)
{
    size_t uiPostLength = 0;
    const char* szURL = pState->CheckString(0);
    // Each argument is checked only when the one before it passed, so a single failure leaves
    // every later pointer null.
    const char* szPostData = szURL != nullptr ? pState->CheckString(1, &uiPostLength) : nullptr;
    CFunction* pDataFunction = szPostData != nullptr ? pState->CheckFunction(2) : nullptr;
    CFunction* pCompletedFunction = pDataFunction != nullptr ? pState->CheckFunction(3) : nullptr;
    CHTTPMgr* pHTTPMgr = Server(pUser)->GetHTTPMgr();
    // A server without an HTTP manager fails the call as well.
    if (pCompletedFunction == nullptr || pHTTPMgr == nullptr)
        return false;
    auto* pRequest = new CHTTPRequestScript(pDataFunction, pCompletedFunction);
    // The owning resource is recorded so that CServerResourceMgr cancels the request when that
    // resource stops.
    pRequest->SetOwner(pState->GetResource());
    Context* pContext = Context::GetCurrent();
    // The post data is copied by its length, so bytes after an embedded NUL are kept; an empty
    // string makes a GET. The user agent is empty when there is no current context.
    pState->ReturnBoolean(pHTTPMgr->Download(szURL, std::string(szPostData, uiPostLength),
                                             pContext != nullptr ? pContext->GetUserAgent().c_str() : "", pRequest));
    return true;
}

bool FunctionServerGetMaxClients(CNativeState* pState, int argc, void* pUser)
{
    // maxClients is read-only, because its property is registered with no setter.
    pState->ReturnLongInteger(Server(pUser)->m_iMaxPlayers);
    return true;
}
} // namespace

// Each type string lists a native's arguments in the order the native checks them, and arguments
// after "|" are optional, as the argc test in CheckColour shows.
void CBaseServer::RegisterFunctions()
{
    ReflectedNamespace* pGlobal = m_pScripting->GetGlobal();
    pGlobal->RegisterFunction("message", "s|i", FunctionMessage, this);
    pGlobal->RegisterFunction("messageClient", "sx|i", FunctionMessageWithClient<&CBaseServer::SendChat>, this);
    pGlobal->RegisterFunction("httpGet", "sscc", FunctionHttpGet, this);
    pGlobal->RegisterFunction("messageAllExcept", "sx|i", FunctionMessageWithClient<&CBaseServer::SendChatExcept>,
                              this);
    // The script database adds its own natives to the global namespace.
    m_ScriptDatabase.Register(pGlobal);

    ReflectedNamespace* pServer = pGlobal->AddNamespace("server");
    // "game", "port" and "maxClients" are read-only, while "name" and "gameMode" also have
    // setters.
    pServer->AddProperty(this, "game", ARGUMENT_INTEGER, FunctionServerGetNumber<&CBaseServer::m_GameId>);
    pServer->AddProperty(this, "name", ARGUMENT_STRING, FunctionServerGetText<&CBaseServer::m_strServerName>,
                         FunctionServerSetText<&CBaseServer::SetServerName>);
    pServer->AddProperty(this, "gameMode", ARGUMENT_STRING, FunctionServerGetText<&CBaseServer::m_strGameMode>,
                         FunctionServerSetText<&CBaseServer::SetGameMode>);
    pServer->AddProperty(this, "port", ARGUMENT_INTEGER, FunctionServerGetNumber<&CBaseServer::m_usPort>);
    pServer->AddProperty(this, "maxClients", ARGUMENT_LONGINTEGER, FunctionServerGetMaxClients);
    pServer->RegisterFunction("setRule", "ss", FunctionServerSetRule, this);
    pServer->RegisterFunction("getRule", "s", FunctionServerGetRule, this);
    pServer->RegisterFunction("banIP", "s|is", FunctionServerBanIP, this);
    pServer->RegisterFunction("unbanIP", "s", FunctionServerAddressQuery<&CPersistentBans::Unban>, this);
    pServer->RegisterFunction("unbanAllIPs", "", FunctionServerUnbanAllIPs, this);
    pServer->RegisterFunction("isIPBanned", "s", FunctionServerAddressQuery<&CPersistentBans::IsBanned>, this);
    pServer->RegisterFunction("shutdown", "", FunctionServerShutdown, this);
}
