/*
 * Provides the operator console commands ban, unban, bans, kick and players. Register wraps each
 * member action in a command handler that lets only the console, the remote console and
 * administrators run it. The actions parse their parameter text themselves and answer through the
 * command handlers' logger. Bans go through the persistent ban store, and ban and kick disconnect
 * the affected peers through the transport. OnJoined records each slot's join time for the player
 * list.
 */
#include "Core/OperatorCommands.h"

#include "Admin/PersistentBans.h"
#include "Core/FunctionCommandHandler.h"
#include "Engine/Logger.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Network/DisconnectReason.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Scripting/CommandHandlers.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <strings.h>

using namespace Orvane3D;

namespace
{
constexpr size_t MAX_ADDRESS_LENGTH = 45;
// Ban and kick reasons are cut to this many bytes.
constexpr size_t MAX_REASON_LENGTH = 200;
constexpr uint64_t MS_PER_MINUTE = 60 * 1000;
// A year of minutes: longer bans are bans without end in all but name.
constexpr uint64_t MAX_BAN_MINUTES = 366ull * 24 * 60;

// IPv4 and IPv6 addresses in text: digits, hex letters, dots and colons.
bool IsAddressText(const std::string& strAddress)
{
    if (strAddress.empty() || strAddress.size() > MAX_ADDRESS_LENGTH)
        return false;
    // Only the character set is checked, not the form, so "abc" or "::::" pass as addresses.
    return strAddress.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
}

bool IsDigits(const std::string& strText)
{
    // At most nine digits, so std::stoull and std::stoi below cannot overflow: the largest such
    // number, 999999999, fits an int32_t.
    return !strText.empty() && strText.size() <= 9 && strText.find_first_not_of("0123456789") == std::string::npos;
}

// The first word and what follows it, leading blanks dropped.
std::pair<std::string, std::string> SplitWord(const std::string& strText)
{
    size_t uiStart = strText.find_first_not_of(' ');
    if (uiStart == std::string::npos)
        return {};
    size_t uiEnd = strText.find(' ', uiStart);
    if (uiEnd == std::string::npos)
        return {strText.substr(uiStart), {}};
    size_t uiRest = strText.find_first_not_of(' ', uiEnd);
    return {strText.substr(uiStart, uiEnd - uiStart), uiRest == std::string::npos ? "" : strText.substr(uiRest)};
}

std::string AddressOf(const CNetMachine* pClient)
{
    char szAddress[64] = {};
    // An address that cannot be formatted yields empty text, which never equals an address
    // accepted by IsAddressText.
    if (!pClient->m_Address.ToString(szAddress, sizeof(szAddress)))
        return {};
    return szAddress;
}

std::string FormatUTC(uint64_t ullMs)
{
    time_t seconds = static_cast<time_t>(ullMs / 1000);
    tm utc{};
    // Takes milliseconds since the epoch and shows them in UTC; 0 shows as 1970-01-01 00:00:00.
    gmtime_r(&seconds, &utc);
    char szText[32];
    strftime(szText, sizeof(szText), "%Y-%m-%d %H:%M:%S", &utc);
    return szText;
}
} // namespace

// Lets any machine slot index from 0 to MAX_MACHINES - 1 index m_JoinTimes directly.
static_assert(COperatorCommands::MAX_SLOTS == MAX_MACHINES, "one join time per machine slot");

void COperatorCommands::Register()
{
    using Action = void (COperatorCommands::*)(const std::string&, CNetMachine*);
    static constexpr std::pair<const char*, Action> actions[] = {
        {"ban", &COperatorCommands::Ban},
        {"unban", &COperatorCommands::Unban},
        {"bans", &COperatorCommands::ListBans},
        {"kick", &COperatorCommands::Kick},
        {"players", &COperatorCommands::ListPlayers},
    };
    CCommandHandlers& commands = m_Commands;
    for (const auto& [szName, action] : actions)
    {
        // The console, the remote console (no client) and admins; anyone else is not answered.
        auto handler = [this, action](const char*, const char* szParameters, CNetMachine* pClient)
        {
            if (pClient != nullptr && !pClient->m_bConsole && !pClient->m_bAdministrator)
                return;
            (this->*action)(szParameters != nullptr ? szParameters : "", pClient);
        };
        // Each handler is allocated with new and registered under its command name. It calls back
        // through the captured this, so this object has to outlive the registrations.
        commands.AddCommandHandler(new CFunctionCommandHandler(handler), szName);
    }
}

void COperatorCommands::OnJoined(int iSlot)
{
    if (iSlot >= 0 && static_cast<size_t>(iSlot) < MAX_SLOTS)
        m_JoinTimes[static_cast<size_t>(iSlot)] = m_Bans.GetList().Now();
}

// The name that is recorded as who banned, and printed as who kicked.
std::string COperatorCommands::DescribeOperator(const CNetMachine* pClient)
{
    if (pClient == nullptr)
        return "remote console";
    if (pClient->m_bConsole)
        return "console";
    return "admin " + pClient->m_sName;
}

std::string COperatorCommands::DescribeTimeLeft(uint64_t ullExpiry, uint64_t ullNow)
{
    // An expiry of 0 is a ban without end.
    if (ullExpiry == 0)
        return "never";
    uint64_t ullLeft = ullExpiry > ullNow ? ullExpiry - ullNow : 0;
    // Rounded up at each unit. Example: 3,661,000 ms left is 3661 s, shown as "1 h 2 min" because
    // the 61 spare seconds round up to 2 minutes. 59,001 ms rounds to 60 s and shows as "1 min",
    // and an expiry that has already passed shows "0 s".
    uint64_t ullSeconds = (ullLeft + 999) / 1000;
    if (ullSeconds < 60)
        return std::to_string(ullSeconds) + " s";
    if (ullSeconds < 3600)
        return std::to_string((ullSeconds + 59) / 60) + " min";
    return std::to_string(ullSeconds / 3600) + " h " + std::to_string((ullSeconds % 3600 + 59) / 60) + " min";
}

Logger& COperatorCommands::Out()
{
    return *m_Commands.GetLogger();
}

void COperatorCommands::Ban(const std::string& strParameters, CNetMachine* pClient)
{
    auto [strAddress, strRest] = SplitWord(strParameters);
    if (!IsAddressText(strAddress))
    {
        Out().LogFormatted(LOG_ERROR, "Usage: ban ADDRESS [MINUTES] [REASON]");
        return;
    }
    uint64_t ullMinutes = 0;
    auto [strMinutes, strReason] = SplitWord(strRest);
    if (IsDigits(strMinutes))
        ullMinutes = std::min<uint64_t>(std::stoull(strMinutes), MAX_BAN_MINUTES);
    else
        strReason = strRest;
    if (strReason.size() > MAX_REASON_LENGTH)
        strReason.resize(MAX_REASON_LENGTH);
    m_Bans.Ban(strAddress.c_str(), ullMinutes * MS_PER_MINUTE, strReason, DescribeOperator(pClient));
    Out().LogFormatted(LOG_INFO, "Banned %s %s", strAddress.c_str(),
                       ullMinutes == 0 ? "without end" : ("for " + std::to_string(ullMinutes) + " min").c_str());
    // Whoever plays from the address now is refused from here on.
    CNetMachines& machines = m_Machines;
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = machines.GetMachine(i);
        // Matching is by exact text against the formatted address; the console and machines
        // without a peer are skipped.
        if (pMachine != nullptr && !pMachine->m_bConsole && pMachine->m_pPeer != nullptr &&
            AddressOf(pMachine) == strAddress)
            m_Transport.DisconnectPeer(pMachine->m_pPeer, DISCONNECT_BANNED);
    }
}

void COperatorCommands::Unban(const std::string& strParameters, CNetMachine*)
{
    auto [strAddress, strRest] = SplitWord(strParameters);
    if (!IsAddressText(strAddress))
    {
        Out().LogFormatted(LOG_ERROR, "Usage: unban ADDRESS");
        return;
    }
    // Unban reports whether the address was banned at all.
    if (m_Bans.Unban(strAddress.c_str()))
        Out().LogFormatted(LOG_INFO, "Unbanned %s", strAddress.c_str());
    else
        Out().LogFormatted(LOG_ERROR, "%s is not banned", strAddress.c_str());
}

void COperatorCommands::ListBans(const std::string&, CNetMachine*)
{
    CBanList& list = m_Bans.GetList();
    // The entries are a copy, and the time left on each is measured against one reading of the
    // list's clock.
    std::vector<CBanList::tEntry> entries = list.GetEntries();
    uint64_t ullNow = list.Now();
    Out().LogFormatted(LOG_INFO, "%zu bans", entries.size());
    for (const CBanList::tEntry& entry : entries)
        Out().LogFormatted(LOG_INFO, "%s | %s | by %s | since %s UTC | ends: %s", entry.m_strAddress.c_str(),
                           entry.m_strReason.empty() ? "(no reason)" : entry.m_strReason.c_str(),
                           entry.m_strBannedBy.c_str(), FormatUTC(entry.m_ullCreated).c_str(),
                           DescribeTimeLeft(entry.m_ullExpiry, ullNow).c_str());
}

CNetMachine* COperatorCommands::FindClient(const std::string& strParameters, std::string& strRest)
{
    CNetMachines& machines = m_Machines;
    auto [strFirst, strAfterFirst] = SplitWord(strParameters);
    // A first word of digits picks a player slot when that slot holds a non-console machine.
    // Otherwise the text falls through to name matching, so a player named "12" is still found
    // when slot 12 is empty.
    if (IsDigits(strFirst))
    {
        int iSlot = std::stoi(strFirst);
        CNetMachine* pMachine = iSlot < MAX_MACHINES ? machines.GetMachine(iSlot) : nullptr;
        if (pMachine != nullptr && !pMachine->m_bConsole)
        {
            strRest = strAfterFirst;
            return pMachine;
        }
    }
    // Names may hold blanks: the longest name the parameters begin with (ignoring case), followed by a blank or
    // nothing, is the player.
    CNetMachine* pFound = nullptr;
    size_t uiStart = strParameters.find_first_not_of(' ');
    std::string strText = uiStart == std::string::npos ? "" : strParameters.substr(uiStart);
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = machines.GetMachine(i);
        if (pMachine == nullptr || pMachine->m_bConsole || pMachine->m_sName.empty())
            continue;
        const std::string& strName = pMachine->m_sName;
        bool bMatches = strText.size() >= strName.size() &&
                        strncasecmp(strText.c_str(), strName.c_str(), strName.size()) == 0 &&
                        (strText.size() == strName.size() || strText[strName.size()] == ' ');
        // Example: with players "Bob" and "Bob Smith", the text "bob smith cheating" matches both;
        // the longer "Bob Smith" wins, leaving "cheating" as the rest.
        if (bMatches && (pFound == nullptr || strName.size() > pFound->m_sName.size()))
            pFound = pMachine;
    }
    // When no player matches, strRest is left as the caller passed it.
    if (pFound != nullptr)
    {
        size_t uiReason = strText.find_first_not_of(' ', pFound->m_sName.size());
        strRest = uiReason == std::string::npos ? "" : strText.substr(uiReason);
    }
    return pFound;
}

void COperatorCommands::Kick(const std::string& strParameters, CNetMachine* pClient)
{
    std::string strReason;
    CNetMachine* pTarget = FindClient(strParameters, strReason);
    // Blank parameters give the usage text rather than a "No player" error.
    if (SplitWord(strParameters).first.empty())
    {
        Out().LogFormatted(LOG_ERROR, "Usage: kick ID|NAME [REASON]");
        return;
    }
    if (pTarget == nullptr || pTarget->m_pPeer == nullptr)
    {
        Out().LogFormatted(LOG_ERROR, "No player %s", strParameters.c_str());
        return;
    }
    if (strReason.size() > MAX_REASON_LENGTH)
        strReason.resize(MAX_REASON_LENGTH);
    std::string strNotice = "You were kicked" + (strReason.empty() ? std::string() : ": " + strReason);
    // The notice is handed to m_Tell before the disconnect is requested.
    m_Tell(pTarget, strNotice);
    Out().LogFormatted(LOG_INFO, "Kicked %s (%d) by %s%s%s", pTarget->m_sName.c_str(), pTarget->m_iIndex,
                       DescribeOperator(pClient).c_str(), strReason.empty() ? "" : ": ", strReason.c_str());
    m_Transport.DisconnectPeer(pTarget->m_pPeer, DISCONNECT_KICKED);
}

void COperatorCommands::ListPlayers(const std::string&, CNetMachine*)
{
    CNetMachines& machines = m_Machines;
    int iPlayers = 0;
    for (int i = 0; i < MAX_MACHINES; i++)
        iPlayers += machines.GetMachine(i) != nullptr && !machines.GetMachine(i)->m_bConsole ? 1 : 0;
    Out().LogFormatted(LOG_INFO, "%d players", iPlayers);
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = machines.GetMachine(i);
        if (pMachine == nullptr || pMachine->m_bConsole)
            continue;
        // A machine without a peer shows a ping of 0.
        uint32_t uiPing = pMachine->m_pPeer != nullptr ? m_Transport.GetLastPing(pMachine->m_pPeer) : 0;
        uint64_t ullJoined = static_cast<size_t>(i) < MAX_SLOTS ? m_JoinTimes[static_cast<size_t>(i)] : 0;
        Out().LogFormatted(LOG_INFO, "%d | %s | %s | %u ms | joined %s UTC", i, pMachine->m_sName.c_str(),
                           AddressOf(pMachine).c_str(), uiPing, FormatUTC(ullJoined).c_str());
    }
}
