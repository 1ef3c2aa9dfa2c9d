/*
 * Turns a joined client's chat, command and network-event packets into server actions. Each
 * handler reads its payload, then takes one message from that client's rate limiter for the kind,
 * and only then acts. Chat and commands are first offered to a script event that can stop them,
 * and chat comes back to the caller as the line to broadcast. A payload that fails to read is
 * dropped without a warning; a rate-limited one is dropped with a warning.
 */
#include "Core/ClientMessages.h"

#include "Core/ServerEvents.h"
#include "Core/ServerLimits.h"
#include "Core/ServerResourceMgr.h"
#include "Engine/BinaryReader.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/StringManager.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandlers.h"

#include <cstring>
#include <string>

using namespace Orvane3D;

namespace
{
// Caps every length prefix read here, so one text field never makes the server allocate more than
// 4096 bytes.
constexpr uint32_t MAX_CHAT_LENGTH = 4096;
constexpr size_t MAX_COMMAND_ARGUMENTS = 255;

// Reads a u32 length within 1 (or 0 when empty text is allowed) to the limit, then that many bytes.
bool ReadLengthPrefixedText(CBinaryReader& reader, uint32_t uiMinimum, std::string& strText)
{
    uint32_t uiLength = 0;
    if (!reader.ReadUInt32(&uiLength) || uiLength < uiMinimum || uiLength > MAX_CHAT_LENGTH)
        return false;
    strText.resize(uiLength);
    // A zero length reads nothing and succeeds. A payload shorter than its prefix fails the read,
    // and the caller drops the whole message.
    return uiLength == 0 || reader.Read(strText.data(), uiLength);
}
} // namespace

CClientMessages::CClientMessages(const CServerLimits& limits, CServerResourceMgr& resources, CEventType* pOnPlayerChat,
                                 CEventType* pOnPlayerCommand)
    : m_Limits(limits), m_Resources(resources), m_pOnPlayerChat(pOnPlayerChat), m_pOnPlayerCommand(pOnPlayerCommand)
{
}

std::optional<std::string> CClientMessages::HandleChat(CNetMachine* pClient, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    std::string strText;
    // A line that starts with a NUL byte would be empty once UserChat cuts the text at its first
    // NUL, so it is refused here.
    if (!ReadLengthPrefixedText(reader, 1, strText) || strText[0] == '\0')
        return std::nullopt;
    if (!AllowMessage(pClient, pClient->m_ChatLimit, "chat lines", m_Limits.m_iChatPerSecond))
        return std::nullopt;
    return UserChat(pClient, strText.c_str(), strText.size());
}

void CClientMessages::HandleCommand(CNetMachine* pClient, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    std::string strCommand, strArguments;
    if (!ReadLengthPrefixedText(reader, 1, strCommand) || !ReadLengthPrefixedText(reader, 0, strArguments))
        return;
    if (!AllowMessage(pClient, pClient->m_CommandLimit, "commands", m_Limits.m_iCommandsPerSecond))
        return;
    CArgumentArray arguments(3);
    arguments.AddObject(pClient);
    arguments.AddString(strCommand);
    arguments.AddString(strArguments);
    // A handler of OnPlayerCommand that stops the event also stops the command; the event sees the
    // arguments at their full length, up to 4096 bytes.
    if (!TriggerServerEvent(m_pOnPlayerCommand, arguments))
        return;
    // Only the command handlers are held to 255 bytes of arguments; longer arguments are dropped
    // silently after the event has run.
    if (strArguments.size() > MAX_COMMAND_ARGUMENTS)
        return;
    m_Resources.GetCommands().Trigger(strCommand.c_str(), strArguments.c_str(), pClient, pClient->m_bAdministrator);
}

void CClientMessages::HandleNetworkEvent(CNetMachine* pClient, Stream* pPayload)
{
    // The payload goes on unread; only the rate limit is applied here.
    if (AllowMessage(pClient, pClient->m_EventLimit, "network events", m_Limits.m_iEventsPerSecond))
        m_Resources.GetNetworkHandlers().HandlePacket(pClient, pPayload);
}

std::optional<std::string> CClientMessages::UserChat(CNetMachine* pMachine, const char* szText, size_t uiLength)
{
    if (pMachine == nullptr)
        return std::nullopt;
    CArgumentArray arguments(2);
    arguments.AddObject(pMachine);
    // strnlen stops at the first NUL within uiLength, so text after an embedded NUL reaches
    // neither the scripts, the log nor the players.
    arguments.AddString(szText, strnlen(szText, uiLength));
    if (!TriggerServerEvent(m_pOnPlayerChat, arguments))
        return std::nullopt;
    std::string strText(szText, strnlen(szText, uiLength));
    // Clients get the line as typed; the console and the log get it with its control characters written out.
    Log("%s: %s", pMachine->m_sName.c_str(), StringManager::EscapeControlCharacters(strText).c_str());
    return pMachine->m_sName + ": " + strText;
}

bool CClientMessages::AllowMessage(CNetMachine* pClient, CRateLimiter& limiter, const char* szKind, int32_t iPerSecond)
{
    if (limiter.TryTake(OS::GetTicks()))
        return true;
    pClient->WarnFlood("%s (%d) sends more than %d %s a second; the excess is dropped", pClient->m_sName.c_str(),
                       pClient->m_iIndex, iPerSecond, szKind);
    return false;
}
