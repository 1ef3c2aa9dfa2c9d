/*
 * Keeps script and native handlers for named network events, and moves those events between
 * scripts and the network. Handlers are kept in a multimap keyed by a lowercase CRC32 of the event
 * name, so one name can have several handlers. Outgoing events become PACKET_NETWORK_EVENT packets
 * made of the name followed by the argument array; they go to one client, or are broadcast through
 * the object manager's sender. Incoming packets are read back the same way and dispatched by
 * Trigger. Handlers removed during dispatch are only marked deleted while m_iIterating is above
 * zero, and are swept away when the outermost Trigger ends, so the snapshot in progress keeps
 * valid pointers.
 */
#include "Multiplayer/NetworkHandlers.h"

#include "Engine/ArgumentArray.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/LogMute.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Engine/StringManager.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetObjectSender.h"
#include "Multiplayer/ScriptNetworkHandler.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

#include <cstring>
#include <string>
#include <vector>

namespace Orvane3D
{

namespace
{
CNetworkHandlers* Registry(void* pUser)
{
    return static_cast<CNetworkHandlers*>(pUser);
}

bool TriggerNetworkEvent(CNativeState* pState, void* pUser, bool bReliable)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    CNetMachine* pTarget = nullptr;
    if (!pState->IsNull(1))
    {
        pTarget = dynamic_cast<CNetMachine*>(pState->CheckReferenceable(1));
        if (pTarget == nullptr)
            return pState->Error("Expected %s for argument %d", "client", 2);
    }
    CArgumentArray arguments(pState->GetArgumentCount());
    for (size_t i = 2; i < pState->GetArgumentCount(); ++i)
        arguments.Add(pState->GetArgument(i));
    // This packet is built only to check that the arguments can be written, so a bad argument
    // becomes a script error; Send then builds its own packet.
    Strong<Packet> pPacket = Strong<Packet>::Adopt(Registry(pUser)->BuildPacket(szName, arguments));
    if (!pPacket)
        return pState->Error("Network event %s has arguments that cannot be sent", szName);
    Registry(pUser)->Send(pTarget, szName, arguments, bReliable);
    return true;
}

bool FunctionTriggerNetworkEvent(CNativeState* pState, int argc, void* pUser)
{
    return TriggerNetworkEvent(pState, pUser, true);
}

bool FunctionTriggerNetworkEventUnreliable(CNativeState* pState, int argc, void* pUser)
{
    return TriggerNetworkEvent(pState, pUser, false);
}

bool FunctionAddNetworkHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    // A missing name skips the function check, and both failures return false through the null
    // pFunction.
    CFunction* pFunction = szName != nullptr ? pState->CheckFunction(1) : nullptr;
    if (pFunction == nullptr)
        return false;
    auto* pHandler = new CScriptNetworkHandler(pFunction);
    // The resource is recorded so that RemoveHandlers(resource) can later drop every handler the
    // script added.
    pHandler->m_pResource = pState->GetResource();
    pHandler->m_uiHash = CNetworkHandlers::HashName(szName);
    Registry(pUser)->AddHandler(pHandler);
    pState->ReturnBoolean(true);
    return true;
}

bool FunctionRemoveNetworkHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    // Returns true only if at least one handler was removed; a null resource from the state
    // matches handlers of every resource.
    pState->ReturnBoolean(Registry(pUser)->RemoveHandlers(szName, pState->GetResource()) > 0);
    return true;
}
} // namespace

CNetworkHandlers::CNetworkHandlers(CNetObjectMgr* pObjectMgr) : m_pObjectMgr(pObjectMgr) {}

CNetworkHandlers::~CNetworkHandlers()
{
    // Destruction during a dispatch would free handlers that Trigger still holds in its snapshot.
    SoftAssert(m_iIterating == 0, "m_iIterating == 0", __FILE__, __func__, __LINE__);
}

void CNetworkHandlers::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    pGlobal->RegisterFunction("triggerNetworkEvent", "sx*", FunctionTriggerNetworkEvent, this);
    pGlobal->RegisterFunction("triggerNetworkEventUnreliable", "sx*", FunctionTriggerNetworkEventUnreliable, this);
    pGlobal->RegisterFunction("addNetworkHandler", "sc", FunctionAddNetworkHandler, this);
    pGlobal->RegisterFunction("removeNetworkHandler", "s", FunctionRemoveNetworkHandler, this);
}

uint32_t CNetworkHandlers::HashName(const char* szName)
{
    // Lowercasing makes names case-insensitive, so "Ping" and "ping" share handlers; a null name
    // hashes like the empty string.
    return CRC32HashLowerCase(szName != nullptr ? szName : "");
}

void CNetworkHandlers::AddHandler(CNetworkHandler* pHandler)
{
    // The registry takes ownership, and the handler gets a back pointer to it.
    pHandler->m_pHandlers = this;
    m_Handlers.emplace(pHandler->m_uiHash, std::unique_ptr<CNetworkHandler>(pHandler));
}

template <typename TPredicate> size_t CNetworkHandlers::RemoveIf(TPredicate predicate)
{
    size_t uiRemoved = 0;
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();)
    {
        CNetworkHandler* pHandler = it->second.get();
        // Handlers already marked are skipped, so a second removal call does not count them again.
        if (pHandler->m_bDeleted || !predicate(*pHandler))
        {
            ++it;
            continue;
        }
        ++uiRemoved;
        // While dispatching, a handler is only marked, because erasing it would free memory that
        // Trigger's snapshot still points at.
        if (m_iIterating > 0)
        {
            pHandler->m_bDeleted = true;
            ++it;
        }
        else
            it = m_Handlers.erase(it);
    }
    return uiRemoved;
}

size_t CNetworkHandlers::RemoveHandlers(const char* szName, CResource* pResource)
{
    uint32_t uiHash = HashName(szName);
    return RemoveIf(
        [uiHash, pResource](const CNetworkHandler& handler)
        { return handler.m_uiHash == uiHash && (pResource == nullptr || handler.m_pResource == pResource); });
}

size_t CNetworkHandlers::RemoveHandlers(CResource* pResource)
{
    return RemoveIf([pResource](const CNetworkHandler& handler) { return handler.m_pResource == pResource; });
}

size_t CNetworkHandlers::GetHandlerCount() const
{
    size_t uiCount = 0;
    for (const auto& entry : m_Handlers)
        uiCount += entry.second->m_bDeleted ? 0 : 1;
    return uiCount;
}

void CNetworkHandlers::FinishedIterating()
{
    std::erase_if(m_Handlers, [](const auto& entry) { return entry.second->m_bDeleted; });
}

bool CNetworkHandlers::Trigger(CBaseObject* pSource, const char* szName, const CArgumentArray& arguments)
{
    // The handlers of this name as they are now: ones added by a handler first run for the next event.
    std::vector<CNetworkHandler*> handlers;
    // The snapshot means a handler added during dispatch first runs on the next event, and one
    // removed is skipped through its mark.
    auto range = m_Handlers.equal_range(HashName(szName));
    for (auto it = range.first; it != range.second; ++it)
        handlers.push_back(it->second.get());
    bool bRan = false;
    ++m_iIterating;
    for (CNetworkHandler* pHandler : handlers)
    {
        if (pHandler->m_bDeleted)
            continue;
        pHandler->Execute(pSource, szName, arguments);
        bRan = true;
    }
    // Nested Triggers from inside handlers each raise the counter, and only the outermost one
    // sweeps.
    if (--m_iIterating <= 0)
    {
        m_iIterating = 0;
        FinishedIterating();
    }
    // False means no live handler matched; HandlePacket uses this to warn about unbound events.
    return bRan;
}

void CNetworkHandlers::HandlePacket(CNetMachine* pClient, Stream* pPayload)
{
    std::string strName;
    if (!CBinaryReader(pPayload).ReadString(strName))
        return;
    // Used as a C string from here on.
    strName.resize(strnlen(strName.c_str(), strName.size()));
    CArgumentArray arguments;
    // The argument reader is given the object manager as its context.
    arguments.SetContext(m_pObjectMgr);
    bool bRead = false;
    {
        // The reader's own warnings, one for each level of a nested value, give way to the throttled one below.
        CLogMute mute;
        bRead = arguments.Read(pPayload);
    }
    if (!bRead)
    {
        // Control characters in the name are escaped before logging, and the read failure stops
        // the event from being dispatched.
        pClient->WarnMalformed("Failed to read network arguments for network event %s.",
                               StringManager::EscapeControlCharacters(strName).c_str());
        return;
    }
    if (!Trigger(pClient, strName.c_str(), arguments))
        pClient->WarnMalformed("Network event %s not bound serverside",
                               StringManager::EscapeControlCharacters(strName).c_str());
}

Packet* CNetworkHandlers::BuildPacket(const char* szName, const CArgumentArray& arguments) const
{
    auto* pPacket = new Packet(PACKET_NETWORK_EVENT);
    if (CBinaryWriter(pPacket).WriteString(szName) && arguments.Write(pPacket))
        return pPacket;
    // On a failed write the packet is released here, so callers only ever get a whole packet or
    // null.
    pPacket->Release();
    return nullptr;
}

void CNetworkHandlers::Send(CNetMachine* pClient, const char* szName, const CArgumentArray& arguments, bool bReliable)
{
    Strong<Packet> pPacket = Strong<Packet>::Adopt(BuildPacket(szName, arguments));
    if (!pPacket)
        return;
    // An unreliable event sends with no flags; a null client broadcasts with PACKET_BROADCAST
    // added, and without a manager or sender the event is dropped.
    uint32_t uiFlags = bReliable ? static_cast<uint32_t>(PACKET_RELIABLE) : 0u;
    if (pClient != nullptr)
    {
        pClient->SendPacket(pPacket, PRIORITY_LOW, uiFlags, 0);
        return;
    }
    INetObjectSender* pSender = m_pObjectMgr != nullptr ? m_pObjectMgr->GetSender() : nullptr;
    if (pSender != nullptr)
        pSender->Broadcast(pPacket, PRIORITY_LOW, uiFlags | PACKET_BROADCAST, 0);
}

} // namespace Orvane3D
