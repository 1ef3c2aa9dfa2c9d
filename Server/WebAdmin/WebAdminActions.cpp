/*
 * Serves the web admin's JSON API. A request is matched against a table of method and path pairs,
 * and the chosen member handler reads an SApiCall: the request, the session and the parsed body.
 * The handler writes the status and body back into that call. Fail fills in an error without
 * auditing; Done records a successful change in the audit and makes sure the body is JSON. Player
 * events feed the activity log through CActivityHandler. Update runs each frame to sample the
 * dashboard and to stamp the time each player slot changed occupant, which Status and Players then
 * report.
 */
#include "WebAdmin/WebAdminActions.h"

#include "Admin/PersistentBans.h"
#include "Admin/RConLogger.h"
#include "Admin/ServerStatus.h"
#include "Engine/ArgumentArray.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Multiplayer/HttpServer.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Network/DisconnectReason.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandler.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"
#include "WebAdmin/ActivityLog.h"
#include "WebAdmin/AdminAudit.h"
#include "WebAdmin/HttpFields.h"
#include "WebAdmin/JsonBody.h"
#include "WebAdmin/JsonWriter.h"
#include "WebAdmin/LogRing.h"
#include "WebAdmin/WallClock.h"

#include <arpa/inet.h>
#include <set>

using namespace Orvane3D;

namespace
{
// Turns the ban length in minutes into the milliseconds that Ban takes; for example, 90 minutes is
// 5,400,000 ms.
constexpr uint64_t MS_PER_MINUTE = 60 * 1000;
// A year of minutes, as the console's "ban" allows.
constexpr int64_t MAX_BAN_MINUTES = 366ll * 24 * 60;

// FindRoute compares the path first and the method second, so a path listed here with a different
// method counts as known but yields no route. This lets the caller tell a wrong method apart from
// an unknown path.
const CWebAdminActions::SRoute ROUTES[] = {
    {"GET", "status", false, &CWebAdminActions::Status},
    {"GET", "events", false, &CWebAdminActions::Events},
    {"POST", "console", true, &CWebAdminActions::Console},
    {"GET", "players", false, &CWebAdminActions::Players},
    {"POST", "players/kick", false, &CWebAdminActions::Kick},
    {"POST", "players/ban", false, &CWebAdminActions::BanPlayer},
    {"POST", "players/message", false, &CWebAdminActions::Message},
    {"POST", "chat", false, &CWebAdminActions::Chat},
    {"GET", "bans", false, &CWebAdminActions::Bans},
    {"POST", "bans/add", false, &CWebAdminActions::AddBan},
    {"POST", "bans/remove", false, &CWebAdminActions::RemoveBan},
    {"GET", "resources", true, &CWebAdminActions::Resources},
    {"POST", "resources/action", true, &CWebAdminActions::ResourceAction},
    {"GET", "activity", false, &CWebAdminActions::Activity},
    {"GET", "audit", false, &CWebAdminActions::Audit},
};

// What a server event tells the activity: the first argument is the client.
class CActivityHandler : public CEventHandler
{
public:
    using Describe = void (*)(CActivityLog& activity, CNetMachine* pClient, const CArgumentArray& arguments);
    // Holding the activity log by shared_ptr keeps it alive for as long as this handler exists.
    CActivityHandler(std::shared_ptr<CActivityLog> pActivity, Describe describe)
        : m_pActivity(std::move(pActivity)), m_Describe(describe)
    {
    }
    void Execute(CEvent*, const char*, const CArgumentArray& arguments) override
    {
        // Events whose first argument is missing, is not an object, or is not a CNetMachine are
        // ignored, as are those raised by the console machine, so only real players reach the
        // activity log.
        const CArgument* pFirst = arguments.GetAt(0);
        auto* pClient =
            pFirst != nullptr && pFirst->IsObject() ? dynamic_cast<CNetMachine*>(pFirst->ToObject()) : nullptr;
        if (pClient != nullptr && !pClient->m_bConsole)
            m_Describe(*m_pActivity, pClient, arguments);
    }

private:
    std::shared_ptr<CActivityLog> m_pActivity;
    Describe m_Describe;
};

// Returns an empty string when the argument is missing or is not a string. The reported length is
// used, so any embedded NUL bytes are kept.
std::string StringArgument(const CArgumentArray& arguments, size_t uiIndex)
{
    const CArgument* pArgument = arguments.GetAt(uiIndex);
    size_t uiLength = 0;
    const char* szText = pArgument != nullptr && pArgument->IsString() ? pArgument->ToString(&uiLength) : nullptr;
    return szText != nullptr ? std::string(szText, uiLength) : std::string();
}

// inet_pton returns 1 only for a complete literal address. Host names, ports and ranges are
// therefore rejected, and 16 bytes holds the larger IPv6 result.
bool IsAddress(const std::string& strAddress)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, strAddress.c_str(), buffer) == 1 || inet_pton(AF_INET6, strAddress.c_str(), buffer) == 1;
}

} // namespace

// Folds the engine's log types into the four levels the browser shows. Any type not listed,
// including plain informational lines, becomes "info".
const char* CWebAdminActions::LevelName(eLogType type)
{
    switch (type)
    {
    case LOG_VERBOSE:
    case LOG_DEBUG:
        return "debug";
    case LOG_WARN:
        return "warn";
    case LOG_ERROR:
    case LOG_CRITICAL:
        return "error";
    default:
        return "info";
    }
}

// Writes an entry's fields without its sequence number, so the caller can put its own fields first
// in the same object.
void CWebAdminActions::WriteActivityFields(CJsonWriter& json, const CActivityLog::SEntry& entry)
{
    json.Key("time").Integer(static_cast<int64_t>(entry.m_ullTime)).Key("kind").String(entry.m_strKind);
    json.Key("who").String(entry.m_strWho).Key("text").String(entry.m_strText);
}

namespace
{
// An empty list still produces "[]", and each entry leads with "seq" so the browser can ask only
// for later entries.
void WriteActivity(CJsonWriter& json, const std::vector<CActivityLog::SEntry>& entries)
{
    json.BeginArray();
    for (const CActivityLog::SEntry& entry : entries)
    {
        json.BeginObject().Key("seq").Integer(static_cast<int64_t>(entry.m_ullSequence));
        CWebAdminActions::WriteActivityFields(json, entry);
        json.EndObject();
    }
    json.EndArray();
}
} // namespace

CWebAdminActions::CWebAdminActions(SWebAdminHost& host, std::shared_ptr<CActivityLog> pActivity, CAdminAudit& audit,
                                   CLogRing& log)
    : m_Host(host), m_pActivity(std::move(pActivity)), m_Audit(audit), m_Log(log)
{
}

// A linear scan over the small route table. bKnownPath is reset first, so it reports only on this
// lookup.
const CWebAdminActions::SRoute* CWebAdminActions::FindRoute(const std::string& strMethod, const std::string& strPath,
                                                            bool& bKnownPath)
{
    bKnownPath = false;
    for (const SRoute& route : ROUTES)
    {
        if (strPath != route.m_szPath)
            continue;
        bKnownPath = true;
        if (strMethod == route.m_szMethod)
            return &route;
    }
    return nullptr;
}

std::string CWebAdminActions::ErrorBody(const std::string& strMessage)
{
    CJsonWriter json;
    json.BeginObject().Key("error").String(strMessage).EndObject();
    return json.Take();
}

// The lambdas capture nothing, so they convert to the plain function pointers that
// CActivityHandler stores. An event type missing from the registry is skipped without error. Every
// call adds one more handler per event, so a second call would log each event twice.
void CWebAdminActions::ListenToPlayers()
{
    struct SListener
    {
        const char* m_szEvent;
        CActivityHandler::Describe m_Describe;
    };
    static const SListener listeners[] = {
        {"OnPlayerJoin", [](CActivityLog& activity, CNetMachine* pClient, const CArgumentArray&)
         { activity.Add("join", pClient->m_sName, "joined from " + AddressOf(pClient)); }},
        {"OnPlayerQuit", [](CActivityLog& activity, CNetMachine* pClient, const CArgumentArray&)
         { activity.Add("quit", pClient->m_sName, "left"); }},
        {"OnPlayerChat", [](CActivityLog& activity, CNetMachine* pClient, const CArgumentArray& arguments)
         { activity.Add("chat", pClient->m_sName, StringArgument(arguments, 1)); }},
        {"OnPlayerCommand",
         [](CActivityLog& activity, CNetMachine* pClient, const CArgumentArray& arguments)
         {
             // For example, command "kick" with parameters "Bob" reads "/kick Bob"; with no
             // parameters it is just "/kick".
             std::string strParameters = StringArgument(arguments, 2);
             activity.Add("command", pClient->m_sName,
                          "/" + StringArgument(arguments, 1) + (strParameters.empty() ? "" : " " + strParameters));
         }},
    };
    for (const SListener& listener : listeners)
    {
        if (CEventType* pType = m_Host.m_Events.GetEventType(listener.m_szEvent))
            pType->AddHandler(new CActivityHandler(m_pActivity, listener.m_Describe));
    }
}

// The first call fixes the start time. Status subtracts it from OS::GetTicks(), so ullNowMs is
// expected on that clock.
void CWebAdminActions::Update(uint64_t ullNowMs)
{
    if (m_ullStartedMs == 0)
        m_ullStartedMs = ullNowMs;
    m_Samples.Pulse(ullNowMs, m_Host.m_Status.m_ullPlayerCount, m_Host.m_Profile);
    // A slot whose machine pointer differs from the last frame has been taken or freed. Its join
    // time becomes the current wall-clock time, which Players reports to the browser.
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        const CNetMachine* pMachine = m_Host.m_Machines.GetMachine(i);
        if (m_SlotMachines[static_cast<size_t>(i)] == pMachine)
            continue;
        m_SlotMachines[static_cast<size_t>(i)] = pMachine;
        m_JoinTimes[static_cast<size_t>(i)] = WallClockMs();
    }
}

// Yields an empty string if the address cannot be formatted into the 64-byte buffer.
std::string CWebAdminActions::AddressOf(const CNetMachine* pClient)
{
    char szAddress[64] = {};
    return pClient->m_Address.ToString(szAddress, sizeof(szAddress)) ? std::string(szAddress) : std::string();
}

// Drops control bytes below 0x20 and DEL but keeps bytes from 0x80 upward, then cuts the result to
// MAX_TEXT bytes. For example, "hi\nthere" becomes "hithere".
std::string CWebAdminActions::TextField(const SApiCall& call, const char* szKey)
{
    std::string strText;
    for (char c : call.m_Body.GetString(szKey))
    {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            strText += c;
    }
    if (strText.size() > MAX_TEXT)
        strText.resize(MAX_TEXT);
    return strText;
}

// Sets only the status and body; nothing is audited, so a failed action leaves no audit row.
void CWebAdminActions::Fail(SApiCall& call, unsigned int uiStatus, const std::string& strMessage)
{
    call.m_uiStatus = uiStatus;
    call.m_strBody = ErrorBody(strMessage);
}

// Callers reach this only after the change has taken effect. An action that built no body of its
// own still returns valid JSON.
void CWebAdminActions::Done(SApiCall& call, const std::string& strAction, const std::string& strDetail)
{
    m_Audit.Record(call.m_Session.m_strName, call.m_Request.m_strAddress, strAction, strDetail);
    if (call.m_strBody.empty())
        call.m_strBody = "{}";
}

// GetInteger limits the id to a valid slot index, and a missing or out-of-range id gives no value.
// Empty slots, the console machine and machines without a peer all fail alike with 404. Because
// the failure is already written into the call, a caller that gets null simply returns.
CNetMachine* CWebAdminActions::FindPlayer(SApiCall& call)
{
    std::optional<int64_t> id = call.m_Body.GetInteger("id", 0, MAX_MACHINES - 1);
    CNetMachine* pClient = id ? m_Host.m_Machines.GetMachine(static_cast<int>(*id)) : nullptr;
    if (pClient == nullptr || pClient->m_bConsole || pClient->m_pPeer == nullptr)
    {
        Fail(call, 404, "no such player");
        return nullptr;
    }
    return pClient;
}

// The uptime is whole seconds since the first Update. "interval" tells the browser how far apart
// the samples are.
void CWebAdminActions::Status(SApiCall& call)
{
    const SServerStatus& status = m_Host.m_Status;
    CJsonWriter json;
    json.BeginObject().Key("server").String(status.m_strServerName).Key("game").String(status.m_strGameName);
    json.Key("mode").String(status.m_strGameMode);
    json.Key("uptime").Integer(static_cast<int64_t>((OS::GetTicks() - m_ullStartedMs) / 1000));
    json.Key("players").Integer(static_cast<int64_t>(status.m_ullPlayerCount));
    json.Key("maxPlayers").Integer(status.m_iMaxPlayers);
    json.Key("interval").Integer(static_cast<int64_t>(CServerSamples::INTERVAL_MS));
    json.Key("samples").BeginArray();
    for (const CServerSamples::SSample& sample : m_Samples.GetSamples())
    {
        json.BeginObject().Key("t").Integer(static_cast<int64_t>(sample.m_ullTime));
        json.Key("players").Integer(static_cast<int64_t>(sample.m_ullPlayers));
        json.Key("p50").Number(sample.m_dFrameP50Ms).Key("p99").Number(sample.m_dFrameP99Ms);
        json.Key("cpu").Number(sample.m_dCpuPercent).Key("rss").Number(sample.m_dResidentMB).EndObject();
    }
    json.EndArray().EndObject();
    call.m_strBody = json.Take();
}

// Each list takes its own "after" cursor from the query, and each reply is capped at MAX_EVENTS
// entries. For sessions that are not admins, the "log" key is left out entirely rather than sent
// empty.
void CWebAdminActions::Events(SApiCall& call)
{
    auto after = [&](const char* szName) { return CHttpFields::QueryNumber(call.m_Request.m_strQuery, szName); };
    CJsonWriter json;
    json.BeginObject();
    // The live log is the console's: moderators do not see it.
    if (call.m_Session.m_Role == EAdminRole::ADMIN)
    {
        json.Key("log").BeginArray();
        for (const CLogRing::SLine& line : m_Log.After(after("log"), MAX_EVENTS))
        {
            json.BeginObject().Key("seq").Integer(static_cast<int64_t>(line.m_ullSequence));
            json.Key("level").String(LevelName(line.m_Type)).Key("text").String(line.m_strText).EndObject();
        }
        json.EndArray();
    }
    json.Key("activity");
    WriteActivity(json, m_pActivity->After(after("activity"), MAX_EVENTS));
    json.EndObject();
    call.m_strBody = json.Take();
}

// While the logger is pushed, every line the command prints is appended to the "output" array of
// the object the caller has open. Popping it afterwards stops later console output from landing in
// this reply. strLine must not be empty, because its first byte is read.
void CWebAdminActions::RunCommand(const std::string& strLine, CJsonWriter& json)
{
    json.Key("output").BeginArray();
    CRConLogger logger(
        [&json](eLogType type, const char* szText)
        { json.BeginObject().Key("level").String(LevelName(type)).Key("text").String(szText).EndObject(); });
    CCommandHandlers& commands = m_Host.m_Commands;
    commands.PushLogger(&logger);
    // As typed on the server's console: the line is a command (a leading "/" is allowed), and the server's fallback
    // says when no command has that name.
    commands.ConsoleCommandOnly(strLine.c_str() + (strLine[0] == '/' ? 1 : 0), nullptr, true);
    commands.PopLogger();
    json.EndArray();
}

void CWebAdminActions::Console(SApiCall& call)
{
    std::string strLine = call.m_Body.GetString("command");
    // The search set is built with an explicit length of 3 so that it includes the NUL byte, which
    // a plain string literal would drop. Lines containing CR, LF or NUL are refused.
    if (strLine.empty() || strLine.size() > 255 || strLine.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    {
        Fail(call, 400, "a command is one line of 1 to 255 bytes");
        return;
    }
    CJsonWriter json;
    json.BeginObject();
    RunCommand(strLine, json);
    json.EndObject();
    call.m_strBody = json.Take();
    Done(call, "console", strLine);
}

void CWebAdminActions::Players(SApiCall& call)
{
    CJsonWriter json;
    json.BeginObject().Key("players").BeginArray();
    // The id written here is the slot index that FindPlayer accepts. Clients without a peer are
    // still listed, with a ping of 0.
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pClient = m_Host.m_Machines.GetMachine(i);
        if (pClient == nullptr || pClient->m_bConsole)
            continue;
        json.BeginObject().Key("id").Integer(i).Key("name").String(pClient->m_sName);
        json.Key("address").String(AddressOf(pClient));
        json.Key("ping").Integer(pClient->m_pPeer != nullptr ? m_Host.m_Transport.GetLastPing(pClient->m_pPeer) : 0);
        json.Key("joined").Integer(static_cast<int64_t>(m_JoinTimes[static_cast<size_t>(i)])).EndObject();
    }
    json.EndArray().EndObject();
    call.m_strBody = json.Take();
}

// The player is told the reason before the disconnect so the message can still reach them. The
// detail carries both the name and the slot index.
void CWebAdminActions::Kick(SApiCall& call)
{
    CNetMachine* pClient = FindPlayer(call);
    if (pClient == nullptr)
        return;
    std::string strReason = TextField(call, "reason");
    m_Host.m_Tell(pClient, "You were kicked" + (strReason.empty() ? std::string() : ": " + strReason));
    std::string strDetail =
        pClient->m_sName + " (" + std::to_string(pClient->m_iIndex) + ")" + (strReason.empty() ? "" : ": " + strReason);
    Log("Kicked %s by web admin %s", strDetail.c_str(), call.m_Session.m_strName.c_str());
    m_Host.m_Transport.DisconnectPeer(pClient->m_pPeer, DISCONNECT_KICKED);
    Done(call, "kick", strDetail);
}

// Every connected non-console machine whose formatted address matches is dropped, so several
// clients sharing one address all leave together.
void CWebAdminActions::DisconnectAddress(const std::string& strAddress, uint32_t uiReason)
{
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = m_Host.m_Machines.GetMachine(i);
        if (pMachine != nullptr && !pMachine->m_bConsole && pMachine->m_pPeer != nullptr &&
            AddressOf(pMachine) == strAddress)
            m_Host.m_Transport.DisconnectPeer(pMachine->m_pPeer, uiReason);
    }
}

// The name and address are copied before AddBan, because AddBan disconnects this client. The audit
// row is written here, and only when the ban succeeded.
void CWebAdminActions::BanPlayer(SApiCall& call)
{
    CNetMachine* pClient = FindPlayer(call);
    if (pClient == nullptr)
        return;
    std::string strAddress = AddressOf(pClient);
    std::string strName = pClient->m_sName;
    call.m_strBody.clear();
    AddBan(call, strAddress);
    if (call.m_uiStatus == 200)
        Done(call, "ban player", strName + " (" + strAddress + ")");
}

// Checks that the body names a literal address. The shared helper never audits, so each caller
// writes exactly one row.
void CWebAdminActions::AddBan(SApiCall& call)
{
    std::string strAddress = call.m_Body.GetString("address");
    if (!IsAddress(strAddress))
    {
        Fail(call, 400, "not an IPv4 or IPv6 address");
        return;
    }
    AddBan(call, strAddress);
    if (call.m_uiStatus == 200)
        Done(call, "ban", strAddress);
}

// A missing or empty "minutes" field means a ban with no end, stored as 0. Otherwise the value
// must be a whole number from 0 to 527,040 (366 days), or the call fails with 400.
void CWebAdminActions::AddBan(SApiCall& call, const std::string& strAddress)
{
    std::optional<int64_t> minutes = call.m_Body.Has("minutes") && !call.m_Body.GetString("minutes").empty()
                                         ? call.m_Body.GetInteger("minutes", 0, MAX_BAN_MINUTES)
                                         : std::optional<int64_t>(0);
    if (!minutes)
    {
        Fail(call, 400, "minutes is a whole number from 0 (no end) to a year");
        return;
    }
    std::string strReason = TextField(call, "reason");
    m_Host.m_Bans.Ban(strAddress.c_str(), static_cast<uint64_t>(*minutes) * MS_PER_MINUTE, strReason,
                      "web admin " + call.m_Session.m_strName);
    // The temporary string built for "for N min" lives until the end of this full expression, so
    // its pointer stays valid for the Log call.
    Log("Banned %s %s by web admin %s", strAddress.c_str(),
        *minutes == 0 ? "without end" : ("for " + std::to_string(*minutes) + " min").c_str(),
        call.m_Session.m_strName.c_str());
    DisconnectAddress(strAddress, DISCONNECT_BANNED);
}

// An invalid address and an address that is not banned give the same 404, so the browser shows one
// message for both.
void CWebAdminActions::RemoveBan(SApiCall& call)
{
    std::string strAddress = call.m_Body.GetString("address");
    if (!IsAddress(strAddress) || !m_Host.m_Bans.Unban(strAddress.c_str()))
    {
        Fail(call, 404, "that address is not banned");
        return;
    }
    Done(call, "unban", strAddress);
}

// The player is looked up before the text is checked, so an unknown id reports 404 even when the
// message is empty.
void CWebAdminActions::Message(SApiCall& call)
{
    CNetMachine* pClient = FindPlayer(call);
    if (pClient == nullptr)
        return;
    std::string strText = TextField(call, "text");
    if (strText.empty())
    {
        Fail(call, 400, "the message is empty");
        return;
    }
    m_Host.m_Tell(pClient, "(private) " + call.m_Session.m_strName + ": " + strText);
    Done(call, "message", "to " + pClient->m_sName + ": " + strText);
}

// The text is passed to m_Tell with no client and is also written to the server log, with the same
// "(admin)" prefix in both.
void CWebAdminActions::Chat(SApiCall& call)
{
    std::string strText = TextField(call, "text");
    if (strText.empty())
    {
        Fail(call, 400, "the message is empty");
        return;
    }
    m_Host.m_Tell(nullptr, "(admin) " + call.m_Session.m_strName + ": " + strText);
    Log("(admin) %s: %s", call.m_Session.m_strName.c_str(), strText.c_str());
    Done(call, "chat", strText);
}

// "now" comes from the ban list's own clock, so the browser can compare it directly with each
// entry's "created" and "expires" values.
void CWebAdminActions::Bans(SApiCall& call)
{
    CBanList& list = m_Host.m_Bans.GetList();
    uint64_t ullNow = list.Now();
    CJsonWriter json;
    json.BeginObject().Key("now").Integer(static_cast<int64_t>(ullNow)).Key("bans").BeginArray();
    for (const CBanList::tEntry& entry : list.GetEntries())
    {
        json.BeginObject().Key("address").String(entry.m_strAddress).Key("reason").String(entry.m_strReason);
        json.Key("by").String(entry.m_strBannedBy).Key("created").Integer(static_cast<int64_t>(entry.m_ullCreated));
        json.Key("expires").Integer(static_cast<int64_t>(entry.m_ullExpiry)).EndObject();
    }
    json.EndArray().EndObject();
    call.m_strBody = json.Take();
}

// The table is indexed by script type to get each language's name. The set removes duplicates
// across server and client scripts and keeps the names sorted.
void CWebAdminActions::Resources(SApiCall& call)
{
    static const char* const LANGUAGES[] = {nullptr, "lua", "squirrel", "javascript", nullptr};
    CJsonWriter json;
    json.BeginObject().Key("resources").BeginArray();
    for (CResource* pResource : m_Host.m_Resources.GetResources())
    {
        std::set<std::string> languages;
        for (const auto* pScripts : {&pResource->GetServerScripts(), &pResource->GetClientScripts()})
        {
            for (const tScript& script : *pScripts)
            {
                if (script.m_Type > CLIENT_SCRIPT_NONE && script.m_Type < CLIENT_SCRIPT_MAP)
                    languages.insert(LANGUAGES[script.m_Type]);
            }
        }
        json.BeginObject().Key("name").String(pResource->GetName());
        // A resource that is started reports "running" even if it is also flagged as starting.
        json.Key("state").String(pResource->IsStarted() ? "running" : pResource->IsStarting() ? "starting" : "stopped");
        json.Key("description").String(pResource->GetDescription()).Key("version").String(pResource->GetVersion());
        json.Key("languages").BeginArray();
        for (const std::string& strLanguage : languages)
            json.String(strLanguage);
        json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
    call.m_strBody = json.Take();
}

// "refresh" takes no name. The other three actions need an existing resource and run as the
// matching console command; for example, "restart" on "race" runs "restart race", and its output
// comes back in "output".
void CWebAdminActions::ResourceAction(SApiCall& call)
{
    std::string strAction = call.m_Body.GetString("action");
    std::string strName = call.m_Body.GetString("name");
    if (strAction != "start" && strAction != "stop" && strAction != "restart" && strAction != "refresh")
    {
        Fail(call, 400, "the action is start, stop, restart or refresh");
        return;
    }
    if (strAction != "refresh" && m_Host.m_Resources.FindResourceByName(strName.c_str()) == nullptr)
    {
        Fail(call, 404, "no such resource");
        return;
    }
    CJsonWriter json;
    json.BeginObject();
    RunCommand(strAction == "refresh" ? strAction : strAction + " " + strName, json);
    json.EndObject();
    call.m_strBody = json.Take();
    Done(call, strAction, strName);
}

// The "q" query value is passed unchanged to the activity search, and the result is capped at
// MAX_EVENTS entries.
void CWebAdminActions::Activity(SApiCall& call)
{
    CJsonWriter json;
    json.BeginObject().Key("activity");
    WriteActivity(json, m_pActivity->Search(CHttpFields::QueryValue(call.m_Request.m_strQuery, "q"), MAX_EVENTS));
    json.EndObject();
    call.m_strBody = json.Take();
}

// The audit is read asynchronously, so the call is marked deferred and the callback answers the
// request itself. The callback captures only the request id and the HTTP server, never the call,
// which may no longer exist when the callback runs. On failure the rows are ignored and the reply
// is a 500 error; "no-store" keeps the audit out of browser caches.
void CWebAdminActions::Audit(SApiCall& call)
{
    call.m_bDeferred = true;
    uint64_t ullRequest = call.m_Request.m_ullId;
    CHttpServer& http = m_Host.m_Http;
    m_Audit.Query(CHttpFields::QueryValue(call.m_Request.m_strQuery, "q"),
                  [&http, ullRequest](bool bOk, const std::vector<CAdminAudit::SRow>& rows)
                  {
                      SHttpResponse response;
                      CJsonWriter json;
                      json.BeginObject().Key("audit").BeginArray();
                      for (const CAdminAudit::SRow& row : rows)
                      {
                          json.BeginObject().Key("time").Integer(static_cast<int64_t>(row.m_ullTime));
                          json.Key("actor").String(row.m_strActor).Key("address").String(row.m_strAddress);
                          json.Key("action").String(row.m_strAction).Key("detail").String(row.m_strDetail);
                          json.EndObject();
                      }
                      json.EndArray().EndObject();
                      response.m_uiStatus = bOk ? 200 : 500;
                      response.m_strBody = bOk ? json.Take() : ErrorBody("the audit cannot be read");
                      response.m_Headers = {{"Cache-Control", "no-store"}};
                      http.Respond(ullRequest, std::move(response));
                  });
}
