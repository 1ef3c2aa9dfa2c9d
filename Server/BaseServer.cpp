/*
 * Runs the game server. It reads server.xml into settings, starts the game transport, the HTTP
 * server, the remote console and the console machine, and then runs frames until quit. Each frame
 * runs under m_ProcessLock and handles resources, HTTP requests, password answers, the network,
 * the server listing, handshake deadlines, streaming and sync, the OnProcess event and the query
 * cache. A connecting peer passes a handshake: ban, protocol, version, password, name, game and
 * room. When a password is set, the check runs on a worker, and the rest of the handshake bytes
 * wait in m_PendingHandshakes for its answer. An input thread turns standard input into console
 * lines, which the main loop runs after each frame.
 */
#include "BaseServer.h"

#include "Engine/ArgumentArray.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/MemoryStream.h"
#include "Engine/OS.h"
#include "Engine/ReflectedClass.h"
#include "Engine/StandardStream.h"
#include "Engine/StringManager.h"
#include "Engine/ThreadCB.h"
#include "ExitCommandHandler.h"
#include "MasterlistAnnouncer.h"
#include "Multiplayer/NetGamesList.h"
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "RConServer.h"
#include "SayCommandHandler.h"
#include "ServerConfiguration.h"
#include "ServerMetrics.h"
#include "UnhandledCommandHandler2.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;

namespace
{
// Longer console lines are skipped, not cut.
constexpr size_t MAX_CONSOLE_LINE = 255;
constexpr size_t INPUT_BUFFER_SIZE = 4096;
constexpr int INPUT_POLL_MS = 100;
constexpr uint32_t FRAME_SLEEP_PLAYERS_MS = 5;
constexpr uint32_t FRAME_SLEEP_IDLE_MS = 100;
constexpr uint32_t METRICS_PERIOD_MS = 1000;
// A frame woken by the network starts no sooner than this after the one before, so a stream of packets cannot make
// the loop spin.
constexpr auto MIN_FRAME_PERIOD = std::chrono::microseconds(1000);
constexpr size_t MAX_LOG_PATH = 63;
constexpr size_t MAX_LISTING_URL = 255;
// Used when "serverlistingurl" is empty; server owners who announce their server set their list's address.
constexpr const char* DEFAULT_SERVER_LISTING_URL = "localhost:22010";

// Upper bound on the u32 lengths of the chat and command texts that clients send.
constexpr uint32_t MAX_CHAT_LENGTH = 4096;
constexpr uint16_t MAX_NAME_LENGTH = 31;
// Script-set server names and game modes are cut like configured ones.
constexpr size_t MAX_SETTING_LENGTH = 63;
// The value of a chat line that a player typed, as opposed to a script message's colour.
constexpr uint32_t CHAT_TYPE_CHAT = 1;
// Password checks cost tens of milliseconds each: they run on a worker thread, and the handshakes waiting for them
// are bounded in all and per address.
constexpr size_t MAX_PENDING_HANDSHAKES = 32;
// Peer places beyond max players, for peers that are still connecting or being refused: the table is no larger than
// the server needs, so it costs little to walk and strangers run into the per-address limit long before it fills.
constexpr int32_t PEER_MARGIN = 128;

Strong<Packet> NewPacket(uint32_t uiId)
{
    return Strong<Packet>::Adopt(new Packet(uiId));
}

// A null text goes out as an empty line.
Strong<Packet> NewChatPacket(const char* szText, size_t uiLength, uint32_t uiValue)
{
    // A null text sends a zero length and no bytes.
    if (szText == nullptr)
        uiLength = 0;
    Strong<Packet> pPacket = NewPacket(PACKET_CHAT);
    CBinaryWriter writer(pPacket);
    // Payload: the u32 length, the u32 value, then the text's bytes.
    writer.WriteUInt32(static_cast<uint32_t>(uiLength));
    writer.WriteUInt32(uiValue);
    if (uiLength != 0)
        writer.Write(szText, uiLength);
    return pPacket;
}

// The rule of exactly that name, in a const or mutable list.
template <typename TRules> auto FindRule(TRules& rules, const char* szName)
{
    // Compares names exactly, case included; returns end() when no rule matches.
    return std::find_if(rules.begin(), rules.end(), [szName](const auto& rule) { return rule.m_strName == szName; });
}

// Reads a u32 length within 1 (or 0 when empty text is allowed) to the limit, then that many bytes.
bool ReadLengthPrefixedText(CBinaryReader& reader, uint32_t uiMinimum, std::string& strText)
{
    uint32_t uiLength = 0;
    // The length is checked before any resize. A length of 5000, for example, fails here, so a
    // client never makes this allocate more than 4096 bytes.
    if (!reader.ReadUInt32(&uiLength) || uiLength < uiMinimum || uiLength > MAX_CHAT_LENGTH)
        return false;
    strText.resize(uiLength);
    // A zero length reads nothing; any other length needs all its bytes present.
    return uiLength == 0 || reader.Read(strText.data(), uiLength);
}

bool IsMaxPlayersValid(int32_t iMaxPlayers)
{
    if (iMaxPlayers == 0)
    {
        LogError("The max players should at least be 1!");
        return false;
    }
    // Only 1 to 127 pass; 0, negative values and values above 127 are refused with a message.
    if (iMaxPlayers < 0 || iMaxPlayers > 127)
    {
        LogError("The max players should not be set to anything more than 127!");
        return false;
    }
    return true;
}

// Looks a keyword up without regard to case; -1 when it is none of them.
template <size_t N> int FindKeyword(const char* szValue, const std::array<const char*, N>& keywords)
{
    for (size_t i = 0; i < N; i++)
    {
        // Callers cast the returned position straight to their own enums or numbers, so each
        // keyword array's order sets the values.
        if (strcasecmp(szValue, keywords[i]) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Console lines are strdup copies made by the input thread, so the queue releases them with free.
void FreeConsoleLine(void* pLine)
{
    free(pLine);
}

// Where resources publish their client files: "htdocs" below the executable's directory, whatever the working one.
std::string HtDocsDirectory()
{
    Context* pContext = Context::GetCurrent();
    std::string strNative;
    // The file system's mapping of /htdocs wins; otherwise the executable's directory is used, and
    // htdocs relative to the working directory when even that is unknown.
    if (pContext != nullptr && pContext->GetFileSystem() != nullptr &&
        pContext->GetFileSystem()->ResolvePath("/htdocs", strNative))
        return strNative;
    std::optional<std::string> directory = OS::GetExecutableDirectory();
    return directory ? *directory + "htdocs" : std::string("htdocs");
}

// The clock of the sync schedule, in microseconds: syncs go out within a fraction of a millisecond of their time, so
// that states a client sends at the sync interval do not fall two into one interval for want of precision.
uint64_t SyncClockMicroseconds(std::chrono::steady_clock::time_point time)
{
    // The steady clock's epoch is arbitrary, so these values are only compared with one another.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
}
} // namespace

CBaseServer::CBaseServer() : CBaseServer(std::make_unique<CNetObjectMgr>()) {}

// m_ConsoleInput releases each queued line through FreeConsoleLine.
CBaseServer::CBaseServer(std::unique_ptr<CNetObjectMgr> pObjectMgr) : m_ConsoleInput(&FreeConsoleLine)
{
    // From the start, so that the script time of the resources started with the server counts too.
    CFrameProfile::SetActive(&m_FrameProfile);
    m_pScripting = std::make_unique<CScripting>();
    m_pScripting->RegisterFunctions();
    m_pModules = std::make_unique<CNativeModules>(m_pScripting.get());
    m_pHTTPMgr = std::make_unique<CHTTPMgr>();
    Context* pContext = Context::GetCurrent();
    m_pResourceMgr = std::make_unique<CServerResourceMgr>(
        m_pScripting.get(), pContext != nullptr ? pContext->GetFileSystem() : nullptr, this);
    CreateServerEvents();
    // Must follow the resource manager's creation, since this registers that manager's commands.
    RegisterConsoleCommands();
    RegisterFunctions();
    m_pLuaScripting = std::make_unique<CLuaScripting>(m_pScripting.get());
    m_pSqScripting = std::make_unique<CSqScripting>(m_pScripting.get());
    m_pJSScripting = std::make_unique<CJSScripting>(m_pScripting.get());
    m_pElementSender = std::make_unique<CNetServerSender>(GetNetServer());
    // The object manager is wired to the sender, machines, net server and scripting before the
    // element events are built.
    m_pObjectMgr = std::move(pObjectMgr);
    m_pObjectMgr->SetServerMode(true);
    m_pObjectMgr->SetSender(m_pElementSender.get());
    m_pObjectMgr->SetMachines(&m_Machines);
    m_pObjectMgr->SetNetServer(GetNetServer());
    m_pObjectMgr->RegisterFunctions(m_pScripting.get());
    // The element events are built on the resource manager's events, so they can exist only after
    // it.
    m_pElementEvents = std::make_unique<CElementEvents>(&m_pResourceMgr->GetEvents());
    m_pResourceMgr->SetObjectMgr(m_pObjectMgr.get());
    m_pObjectMgr->SetEvents(m_pElementEvents.get());
    m_pRConServer = std::make_unique<CRConServer>(this);
    m_pMasterlist = std::make_unique<CMasterlistAnnouncer>(this);
}

CBaseServer::~CBaseServer()
{
    // The profile is cleared only when it is still this server's, so another active profile stays
    // in place.
    if (CFrameProfile::GetActive() == &m_FrameProfile)
        CFrameProfile::SetActive(nullptr);
    // Queued console lines are released before anything they might refer to goes.
    m_ConsoleInput.Clear();
    m_pRConServer.reset();
    m_pMasterlist.reset();
    // Resources stop while scripting, elements and the transport still exist.
    m_pResourceMgr->ClearAllResources();
    // Requests not owned by a resource still hold script functions: they go before the script VMs.
    m_pHTTPMgr.reset();
    m_HttpServer.StopServer();
    // Elements keep plain pointers to their syncer machines: they go first.
    m_pObjectMgr->SetEvents(nullptr);
    m_pResourceMgr->SetObjectMgr(nullptr);
    m_pObjectMgr->DestroyAll();
    // The console machine lives in m_Machines; the plain pointer is dropped before the table is
    // cleared.
    m_pConsoleMachine = nullptr;
    m_Machines.Clear();
    // The transport goes last: stopping resources and destroying elements still send to its peers.
    ShutdownNetwork();
    m_pObjectMgr.reset();
    m_pElementEvents.reset();
    // Modules are unregistered before the script runtimes go and closed only after them.
    m_pModules->UnregisterAll();
    m_pResourceMgr.reset();
    m_pJSScripting.reset();
    m_pSqScripting.reset();
    m_pLuaScripting.reset();
    m_pScripting.reset();
    m_pModules->CloseAll();
}

void CBaseServer::RegisterConsoleCommands()
{
    CCommandHandlers& commands = GetCommandHandlers();
    commands.AddCommandHandler(new CSayCommandHandler(this), "say");
    commands.AddCommandHandler(new CExitCommandHandler(this), "quit");
    commands.AddCommandHandler(new CExitCommandHandler(this), "exit");
    m_pResourceMgr->RegisterCommands();
    commands.AddUnhandledCmdProc(new CUnhandledCommandHandler2(this));
    commands.SetPassClient(true);
}

void CBaseServer::CreateServerEvents()
{
    CEventHandlers& events = GetEvents();
    m_pOnPlayerConnect =
        events.CreateEventType("OnPlayerConnect", "Called when a player is attempting to connect", 1, true);
    m_pOnPlayerJoin =
        events.CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false);
    m_pOnPlayerJoined =
        events.CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false);
    m_pOnPlayerQuit = events.CreateEventType("OnPlayerQuit", "Called when a player disconnects", 2, false);
    m_pOnPlayerChat = events.CreateEventType("OnPlayerChat", "Called when a player chats", 2, true);
    m_pOnPlayerCommand = events.CreateEventType("OnPlayerCommand", "Called when a player types a command", 3, true);
    m_pOnProcess = events.CreateEventType("OnProcess", "Called every process", 1, false);
    m_pOnServerStart =
        events.CreateEventType("OnServerStart", "Called when the server finished the start sequence", 0, false);
}

void CBaseServer::TriggerClientEvent(CEventType* pType, CNetMachine* pClient)
{
    CArgumentArray arguments(1);
    arguments.AddObject(pClient);
    TriggerServerEvent(pType, arguments);
}

bool CBaseServer::TriggerServerEvent(CEventType* pType, const CArgumentArray& arguments)
{
    // A missing event type counts as not prevented.
    if (pType == nullptr)
        return true;
    if (!pType->IsCancellable())
    {
        pType->Trigger(arguments);
        return true;
    }
    bool bPrevented = false;
    // Only cancellable types can report a prevention; the event goes ahead unless a handler
    // prevented it.
    pType->Trigger(arguments, bPrevented);
    return !bPrevented;
}

bool CBaseServer::LoadConfig(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    if (pFile == nullptr)
    {
        LogError("I can't start because server.xml doesn't exist...");
        return false;
    }
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CStandardStream(pFile));
    std::string strError;
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pStream, &strError);
    if (!pRoot)
    {
        LogError("I can't start because server.xml failed to parse...");
        // The parser's reason (with its line for XML) tells the owner what to fix.
        if (!strError.empty())
            LogError("%s", strError.c_str());
        return false;
    }
    // The configuration takes over the parsed tree, and ParseConfig's result is the load's result.
    CServerConfiguration config(std::move(pRoot));
    return ParseConfig(config);
}

void CBaseServer::OpenLogFile(const std::string& strPath, const std::string& strTimestampFormat)
{
    Context* pContext = Context::GetCurrent();
    if (pContext == nullptr)
        return;
    CFileLog& log = pContext->GetFileLog();
    // The timestamp format applies even when no log file is opened.
    log.SetTimestampFormat(strTimestampFormat.c_str());
    if (strPath.empty() || pContext->GetFileSystem() == nullptr)
        return;
    char szPath[512];
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The path is an strftime pattern, for example logs/%Y-%m-%d.log for one file a day. strftime
    // returns 0 when the result does not fit 512 bytes, which leaves an empty path; any expansion
    // is cut to 63 characters.
    size_t uiLength = strftime(szPath, sizeof(szPath), strPath.c_str(), &local);
    std::string strExpanded(szPath, std::min(uiLength, MAX_LOG_PATH));
    CFileSystem* pFiles = pContext->GetFileSystem();
    // An existing file is reopened, a missing one created, and writing starts at its end so
    // earlier lines are kept.
    Strong<Stream> pStream = pFiles->Open(strExpanded, true);
    if (!pStream)
        pStream = pFiles->Create(strExpanded);
    if (!pStream)
        return;
    pStream->Seek(0, 2);
    log.StartLogging(pStream);
}

bool CBaseServer::ReadMaxPlayers(const CServerConfiguration& config)
{
    // An absent or empty value means 32 without further checks; a given value must pass
    // IsMaxPlayersValid.
    const char* szValue = config.GetValue("maxplayers");
    if (szValue == nullptr || szValue[0] == '\0')
    {
        m_iMaxPlayers = 32;
        return true;
    }
    m_iMaxPlayers = config.GetIntValue("maxplayers", 32);
    return IsMaxPlayersValid(m_iMaxPlayers);
}

bool CBaseServer::ReadRemoteConsole(const CServerConfiguration& config)
{
    if (!m_bRCon)
        return true;
    // The two ports are compared only when the remote console is on.
    if (m_usRConPort == m_usHTTPPort)
    {
        LogError("The rconport and httpport cannot match!");
        return false;
    }
    const char* szPassword = config.GetValue("rconpassword");
    // A given password must be accepted by Set or the load fails; an absent or empty one leaves it
    // unset.
    if (szPassword != nullptr && szPassword[0] != '\0')
        return m_RConPassword.Set(szPassword);
    return true;
}

void CBaseServer::ReadSync(const CServerConfiguration& config)
{
    // The interval is read as milliseconds: UpdateElements multiplies it by 1000 for the
    // microsecond sync clock.
    m_usSyncInterval = static_cast<uint16_t>(config.GetIntValue("syncinterval", 30));
    m_iWaitEventTimeout = config.GetIntValue("waiteventtimeout", 5);

    static constexpr std::array<const char*, 3> methods = {"none", "interval", "replay"};
    // Defaults to interval. An unknown name logs an error and keeps the default; a known one is
    // cast by its position to eSyncMethod.
    m_SyncMethod = SYNC_METHOD_INTERVAL;
    const char* szMethod = config.GetValue("syncmethod");
    if (szMethod != nullptr && szMethod[0] != '\0')
    {
        int iMethod = FindKeyword(szMethod, methods);
        if (iMethod < 0)
            LogError("Invalid syncmethod specified, using interval!");
        else
            m_SyncMethod = static_cast<eSyncMethod>(iMethod);
    }

    static constexpr std::array<const char*, 4> priorities = {"immediate", "high", "medium", "low"};
    // 3 is the position of "low", the default; a known keyword's position becomes the priority.
    m_iSyncPacketPriority = 3;
    const char* szPriority = config.GetValue("syncpacketpriority");
    if (szPriority != nullptr && szPriority[0] != '\0')
    {
        int iPriority = FindKeyword(szPriority, priorities);
        if (iPriority < 0)
            LogError("Invalid syncpriority specified, using low!");
        else
            m_iSyncPacketPriority = iPriority;
    }

    // Bit 1 marks reliable sync packets, bit 2 unsequenced ones; both are off by default.
    m_uiSyncPacketFlags = 0;
    if (config.GetBoolValue("syncpacketreliable", false))
        m_uiSyncPacketFlags |= 1;
    if (config.GetBoolValue("syncpacketunsequenced", false))
        m_uiSyncPacketFlags |= 2;
    m_bDuplicateNames = config.GetBoolValue("duplicatenames", false);
    m_bMultithreaded = config.GetBoolValue("multithreaded", true);
    // Negative values clamp to 0, which turns hitch warnings off.
    m_uiHitchWarningMs = static_cast<uint32_t>(std::max(0, config.GetIntValue("hitchwarning", 100)));
    m_bMetrics = config.GetBoolValue("metrics", false);
    m_MinClientVersion = {1, 0, 0, 0};
    if (const char* szVersion = config.GetValue("minclientversion"))
        sscanf(szVersion, "%d.%d.%d.%d", &m_MinClientVersion[0], &m_MinClientVersion[1], &m_MinClientVersion[2],
               &m_MinClientVersion[3]);
}

void CBaseServer::ReadResources(const CServerConfiguration& config)
{
    const CElementChunk* pResources = config.GetElement("resources");
    if (pResources == nullptr)
        return;
    const CElementChunk* pFirst = pResources->FindChunk(0, "resource");
    if (pFirst == nullptr)
        return;
    // The first "resource" element and every element after it, whatever its name.
    for (size_t i = pFirst->GetIndex(); i < pResources->GetChildCount(); i++)
    {
        auto* pElement = dynamic_cast<const CElementChunk*>(pResources->GetChild(i));
        if (pElement == nullptr)
            continue;
        const char* szSource = pElement->Attribute("src");
        if (szSource == nullptr)
            continue;
        bool bPrivileged = false;
        CResource* pResource = m_pResourceMgr->FindResourceByName(szSource);
        // Privilege is set only on a resource that is already known and only when the attribute
        // parses as a boolean; the name is queued to start either way.
        if (pResource != nullptr && StringManager::ToBoolean(pElement->Attribute("privileged"), &bPrivileged))
            pResource->SetPrivileged(bPrivileged);
        m_StartList.emplace_back(szSource);
    }
}

void CBaseServer::ReadNamedValues(const CServerConfiguration& config, const char* szElement, bool bCVars)
{
    const CElementChunk* pRoot = config.GetRoot();
    // Only the root's direct children with this element name are read, in document order.
    for (CChunk* pChild : pRoot->GetChildren())
    {
        auto* pElement = dynamic_cast<const CElementChunk*>(pChild);
        if (pElement == nullptr || pElement->GetName() != szElement)
            continue;
        const char* szName = pElement->Attribute("name");
        const char* szValue = pElement->Attribute("value");
        if (szName == nullptr)
        {
            LogError(bCVars ? "CVar in config without name attribute!" : "Rule in config without name attribute!");
            continue;
        }
        if (szValue == nullptr)
        {
            LogError(bCVars ? "CVar %s in config without value attribute!"
                            : "Rule %s in config without value attribute!",
                     szName);
            continue;
        }
        if (!bCVars)
        {
            // Rules go through SetRule, so a later rule of the same name replaces the earlier
            // one's value.
            SetRule(szName, szValue);
            continue;
        }
        // Cvars from the file are made read-only as soon as they are set.
        m_CVars.Set(szName, szValue);
        if (CVar* pVariable = m_CVars.Find(szName))
            pVariable->SetReadOnly(true);
    }
}

bool CBaseServer::ReadStreaming(const CServerConfiguration& config)
{
    m_fStreamInDistance = config.GetFloatValue("streamindistance", 100.0f);
    m_fStreamOutDistance = config.GetFloatValue("streamoutdistance", 200.0f);
    m_usStreamInterval = static_cast<uint16_t>(config.GetIntValue("streaminterval", 1000));
    // The value is checked after being narrowed to 16 bits; outside 500 to 5000 ms the whole load
    // fails.
    if (m_usStreamInterval < 500 || m_usStreamInterval > 5000)
    {
        LogError("The streaminterval must be greater than or equal to 500 and less than or equal to 5000!");
        return false;
    }
    return true;
}

bool CBaseServer::ParseConfig(const CServerConfiguration& config)
{
    m_strLogPath = config.GetTextValue("logpath", "logs/ServerLog.log");
    // The log opens first, so errors from the rest of the parse reach it.
    OpenLogFile(m_strLogPath, config.GetTextValue("logtimestamp", "%d/%m/%Y - %X"));

    m_strBindIP = config.GetTextValue("bindip", "");
    m_strServerName = config.GetTextValue("servername", "");
    m_strGameMode = config.GetTextValue("gamemode", "");
    m_strServerListingURL = config.GetTextValue("serverlistingurl", "");
    // An empty listing address falls back to DEFAULT_SERVER_LISTING_URL.
    if (m_strServerListingURL.empty())
        m_strServerListingURL = DEFAULT_SERVER_LISTING_URL;
    m_bServerBrowser = config.GetBoolValue("serverbrowser", false);
    if (!ReadMaxPlayers(config))
        return false;

    m_bServerQuery = config.GetBoolValue("serverquery", true);
    m_usPort = static_cast<uint16_t>(config.GetIntValue("port", 22000));
    // The HTTP port defaults to the same number as the game port.
    m_usHTTPPort = static_cast<uint16_t>(config.GetIntValue("httpport", 22000));
    m_strHTTPURL = config.GetTextValue("httpurl", "", std::string::npos);
    m_usRConPort = static_cast<uint16_t>(config.GetIntValue("rconport", 23000));
    m_bHTTPServer = config.GetBoolValue("httpserver", true);
    m_bRCon = config.GetBoolValue("rcon", false);
    if (!ReadRemoteConsole(config))
        return false;

    ReadSync(config);
    m_Limits.Read(config);
    m_Limits.Apply(m_pScripting->GetGuard());
    const char* szPassword = config.GetValue("password");
    // A password that Set refuses stops the start; an empty or absent one leaves the server
    // without a password.
    if (szPassword != nullptr && szPassword[0] != '\0' && !m_Password.Set(szPassword))
        return false;

    m_pModules->LoadAll(config.GetElement("modules"));
    // Classes are defined only after the modules have loaded.
    if (!m_pScripting->DefineAllClasses())
    {
        LogError("Unable to define all classes");
        return false;
    }
    // Resources are refreshed before the start list is read, because ReadResources looks each one
    // up by name to set its privilege.
    m_pResourceMgr->RefreshResources(false);
    ReadResources(config);
    ReadNamedValues(config, "cvar", true);
    ReadNamedValues(config, "rule", false);

    m_strGameName = config.GetTextValue("game", "gta:iii");
    m_GameId = CNetGamesList::FindId(m_strGameName);
    // Streaming settings come last, and their failure fails the whole parse.
    return ReadStreaming(config);
}

void CBaseServer::SetRule(const char* szName, const char* szValue)
{
    // Keeps the order rules were first set: an existing rule is changed in place, and a new one is
    // appended.
    auto it = FindRule(m_Rules, szName);
    if (it != m_Rules.end())
        it->m_strValue = szValue;
    else
        m_Rules.push_back({szName, szValue});
}

const char* CBaseServer::GetRule(const char* szName) const
{
    auto it = FindRule(m_Rules, szName);
    // Returns null for an unknown rule; the pointer stays valid only until that rule's value is
    // changed.
    return it != m_Rules.end() ? it->m_strValue.c_str() : nullptr;
}

bool CBaseServer::ApplyCommandLine(const CommandLineOptions& options)
{
    // Slots above 127 would reach the console's slot and past the machine table, so the command line is held to
    // the same limits as the file.
    if (options.m_bHasMaxPlayers && !IsMaxPlayersValid(options.m_iMaxPlayers))
        return false;
    if (options.m_bHasPort)
        m_usPort = static_cast<uint16_t>(options.m_iPort);
    if (options.m_bHasHttpPort)
        m_usHTTPPort = static_cast<uint16_t>(options.m_iHttpPort);
    if (options.m_bHasRconPort)
        m_usRConPort = static_cast<uint16_t>(options.m_iRconPort);
    if (options.m_bHasMaxPlayers)
        m_iMaxPlayers = options.m_iMaxPlayers;
    if (options.m_bHasBindIP)
        m_strBindIP = options.m_strBindIP;
    if (options.m_bHasMultithreaded)
        m_bMultithreaded = options.m_bMultithreaded;
    return true;
}

bool CBaseServer::StartServer()
{
    Log("Server is starting...");
    Log(m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    m_FrameTimer.Initialise(1.0 / 60.0, 0.0625);
    m_pObjectMgr->SetSyncSettings(static_cast<eNetSyncMethod>(m_SyncMethod),
                                  static_cast<ePacketPriority>(m_iSyncPacketPriority), m_uiSyncPacketFlags);
    // The peer table holds max players plus PEER_MARGIN, for example 32 + 128 = 160 peers; the
    // per-address cap comes from the limits.
    SetPeerLimits(static_cast<size_t>(m_iMaxPlayers + PEER_MARGIN),
                  static_cast<size_t>(m_Limits.m_iMaxPeersPerAddress));
    if (!InitAsServer(m_usPort, m_strBindIP.c_str(), m_bMultithreaded))
    {
        LogError("Failed to start the server!");
        return false;
    }
    Log("Server is now listening on port %hu max players %d...", m_usPort, m_iMaxPlayers);
    // A failed HTTP or remote console start fails the whole start, even though the game port is
    // already listening.
    if (m_bHTTPServer && !m_HttpServer.StartServer(m_strBindIP, m_usHTTPPort, HtDocsDirectory()))
    {
        LogError("Failed to start the HTTP server!");
        return false;
    }
    m_HttpServer.EnableMetrics(m_bMetrics);
    if (m_bRCon)
    {
        // Like the game port, the remote console listens on the configured address only.
        if (!m_pRConServer->StartServer(m_usRConPort, m_strBindIP))
        {
            LogError("Failed to start the RCon server!");
            return false;
        }
        Log("Remote console is listening on port %hu", m_usRConPort);
    }

    // The console machine takes the fixed CONSOLE_MACHINE_INDEX slot. The table holds it after
    // Release drops the creator's reference, and m_pConsoleMachine is a plain pointer to it.
    CNetMachine* pConsole = NewMachine();
    pConsole->m_sName = "Console";
    pConsole->m_GameId = m_GameId;
    pConsole->m_sGameName = m_strGameName;
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    m_Machines.SetMachine(CONSOLE_MACHINE_INDEX, pConsole);
    pConsole->Release();
    m_pConsoleMachine = pConsole;
    StartInitialResources();
    return true;
}

bool CBaseServer::StartMasterlist()
{
    Log("Connecting to the server listing...");
    // A bare host (with an optional port) is reached as ws://host/; an address with its scheme is used as it
    // stands, so a list behind TLS can be named with wss://.
    std::string strURL = m_strServerListingURL.substr(0, MAX_LISTING_URL);
    if (strURL.rfind("ws://", 0) != 0 && strURL.rfind("wss://", 0) != 0)
        strURL = "ws://" + strURL + "/";
    Context* pContext = Context::GetCurrent();
    // One header line ending in CRLF, with the context's user agent or "server" when there is no
    // context.
    std::string strHeader =
        "User-Agent: " + (pContext != nullptr ? pContext->GetUserAgent() : std::string("server")) + "\r\n";
    if (!m_pMasterlist->Connect(strURL.c_str(), CMasterlistAnnouncer::SUBPROTOCOL, strHeader.c_str()))
    {
        LogError("Failed connecting to the server listing!");
        return false;
    }
    return true;
}

void CBaseServer::StartInitialResources()
{
    Log("Starting resources...");
    int iLoaded = 0;
    int iFailed = 0;
    // Names start in configuration order; each failure is logged and counted, and the rest still
    // start.
    for (const std::string& strName : m_StartList)
    {
        CResource* pResource = m_pResourceMgr->FindResourceByName(strName.c_str());
        if (pResource == nullptr)
        {
            LogError("Error loading resource %s: resource not found!", strName.c_str());
            iFailed++;
        }
        else if (!pResource->Start())
        {
            LogError("Error loading resource %s!", strName.c_str());
            iFailed++;
        }
        else
            iLoaded++;
    }
    LogMessage(iFailed == 0 ? LOG_INFO : LOG_WARN, "%i/%i Resources loaded, %i failed", iLoaded,
               static_cast<int>(m_StartList.size()), iFailed);
    // The list is emptied so a later call starts nothing twice, and OnServerStart fires even when
    // some resources failed.
    m_StartList.clear();
    TriggerServerEvent(m_pOnServerStart, CArgumentArray());
}

CNetMachine* CBaseServer::NewMachine()
{
    // The new machine carries its creator's reference, which callers either Release or Adopt.
    return new CNetMachine(m_pObjectMgr.get());
}

void CBaseServer::RunCommandLineFile()
{
    Context* pContext = Context::GetCurrent();
    if (pContext == nullptr || pContext->GetFileSystem() == nullptr)
        return;
    Strong<Stream> pStream = pContext->GetFileSystem()->Open("/commandline.txt", false);
    // When /commandline.txt exists, its lines run as console commands.
    if (pStream)
        GetCommandHandlers().DoCommandLine(pStream, true);
}

void CBaseServer::UserChat(CNetMachine* pMachine, const char* szText, size_t uiLength)
{
    if (pMachine == nullptr)
        return;
    CArgumentArray arguments(2);
    arguments.AddObject(pMachine);
    // The text is cut at its first zero byte within uiLength, and a chat event that a handler
    // cancels drops the line entirely.
    arguments.AddString(szText, strnlen(szText, uiLength));
    if (!TriggerServerEvent(m_pOnPlayerChat, arguments))
        return;
    std::string strText(szText, strnlen(szText, uiLength));
    std::string strLine = pMachine->m_sName + ": " + strText;
    // Clients get the line as typed; the console and the log get it with its control characters written out.
    Log("%s: %s", pMachine->m_sName.c_str(), StringManager::EscapeControlCharacters(strText).c_str());
    // Goes to every client as CHAT_TYPE_CHAT, prefixed with the sender's name.
    SendChat(nullptr, strLine.data(), strLine.size(), CHAT_TYPE_CHAT);
}

void CBaseServer::OnProcess(const FrameTimeInfo* pFrameTime)
{
    // Once per frame: nothing is built while no script listens.
    if (m_pOnProcess == nullptr || !m_pOnProcess->HasHandlers())
        return;
    CArgumentArray arguments(1);
    // A missing frame time passes 0 as the delta.
    arguments.AddNumber(pFrameTime != nullptr ? pFrameTime->m_fFrameDelta : 0.0);
    TriggerServerEvent(m_pOnProcess, arguments);
}

void CBaseServer::RequestQuit()
{
    m_bQuit = true;
    // The flag ends the next RunFrame; the signal also ends the input thread's loop.
    m_QuitSignal.Signal();
}

bool CBaseServer::IsQuitRequested()
{
    // An interrupt becomes the quit signal the first time this is asked after it.
    if (m_bInterrupted && !m_QuitSignal.IsSignalled())
        m_QuitSignal.Signal();
    return m_QuitSignal.IsSignalled();
}

bool CBaseServer::RunFrame()
{
    // The whole frame runs under m_ProcessLock.
    CLockable::CLock lock(m_ProcessLock);
    const FrameTimeInfo& frameTime = m_FrameTimer.Process();
    m_pResourceMgr->Process(frameTime.m_fFrameDelta);
    {
        CFramePhaseScope web(FRAME_PHASE_WEB);
        m_pHTTPMgr->Process();
    }
    // Quit is checked after resources and HTTP have run but before the network; false ends
    // MainLoop.
    if (m_bQuit || IsQuitRequested())
        return false;
    {
        CFramePhaseScope network(FRAME_PHASE_NETWORK);
        // Password answers are applied before new packets are read, so a handshake finished here
        // has its machine before that peer's next packets arrive.
        ProcessPendingHandshakes();
        UpdateNetwork();
        m_pRConServer->UpdateNetwork();
    }
    if (m_bServerBrowser)
    {
        CFramePhaseScope web(FRAME_PHASE_WEB);
        m_pMasterlist->Pulse(frameTime.m_fFrameDelta);
    }
    {
        CFramePhaseScope network(FRAME_PHASE_NETWORK);
        // Handshakes past their deadline are dropped only after this frame's packets have had
        // their chance.
        DropSlowHandshakes();
    }
    UpdateElements();
    OnProcess(&frameTime);
    CFramePhaseScope network(FRAME_PHASE_NETWORK);
    // The query cache is refreshed last, from the status as it stands at the end of the frame.
    m_QueryHandler.UpdateResponse();
    return true;
}

bool CBaseServer::ReceiveDatagram(INetSocket* pSocket)
{
    // True means the datagram was a query for the handler, answered or not.
    return m_QueryHandler.ReceiveDatagram(pSocket);
}

void CBaseServer::MainLoop()
{
    // This server's profile is the active one for the whole loop.
    CFrameProfile::SetActive(&m_FrameProfile);
    for (;;)
    {
        auto frameStart = std::chrono::steady_clock::now();
        m_FrameProfile.BeginFrame(frameStart);
        if (!RunFrame())
            break;
        // Console lines run after the frame, outside m_ProcessLock.
        ProcessConsoleInput();
        WarnOfHitch(m_FrameProfile.EndFrame());
        // Scrapes get figures at most a second old, gathered here on the main thread.
        if (m_bMetrics && m_HttpServer.IsStarted() && m_MetricsSchedule.IsDue(OS::GetTicks(), METRICS_PERIOD_MS))
            PublishMetrics();
        // The next frame comes after the pacing time, or as soon as the network has something for it, or when the
        // next sync falls due, whichever is first; but never sooner than the shortest frame period after this one
        // began (a sync interval of 0 must not spin the loop).
        uint64_t ullWait = m_ullPlayerCount > 0 ? FRAME_SLEEP_PLAYERS_MS : FRAME_SLEEP_IDLE_MS;
        std::optional<std::chrono::steady_clock::time_point> syncDue;
        if (m_ullPlayerCount > 0 && m_SyncMethod == SYNC_METHOD_INTERVAL)
        {
            auto now = std::chrono::steady_clock::now();
            // For example, with 5 ms of pacing and the next sync due in 2.7 ms, the network waits
            // 2 ms and the remaining time is slept until the exact due time.
            auto untilSync = std::chrono::microseconds(m_SyncSchedule.GetTimeUntilDue(SyncClockMicroseconds(now)));
            if (untilSync <= std::chrono::milliseconds(ullWait))
            {
                syncDue = now + untilSync;
                ullWait =
                    static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(untilSync).count());
            }
        }
        // The network waits in whole milliseconds; the rest of the time until a sync falls due is slept here.
        if (!WaitForNetwork(static_cast<uint32_t>(ullWait)) && syncDue)
            std::this_thread::sleep_until(*syncDue);
        // For example, a frame that took 0.3 ms sleeps until at least 1 ms after it began.
        std::this_thread::sleep_until(frameStart + MIN_FRAME_PERIOD);
    }
}

void CBaseServer::UpdateElements()
{
    // Nothing is streamed or synced while no player is in.
    if (m_ullPlayerCount == 0)
        return;
    uint64_t ullNow = OS::GetTicks();
    // Streaming runs at most once per stream interval, by default every 1000 ms.
    if (m_ullNextStreamTime < ullNow)
    {
        m_ullNextStreamTime = ullNow + m_usStreamInterval;
        CFramePhaseScope streaming(FRAME_PHASE_STREAMING);
        m_pObjectMgr->UpdateStreaming();
    }
    if (m_SyncMethod == SYNC_METHOD_INTERVAL &&
        m_SyncSchedule.IsDue(SyncClockMicroseconds(std::chrono::steady_clock::now()),
                             static_cast<uint32_t>(m_usSyncInterval) * 1000))
    {
        CFramePhaseScope sync(FRAME_PHASE_SYNC);
        m_pObjectMgr->SendAllSync();
    }
}

void CBaseServer::PublishMetrics()
{
    CServerMetrics::SFigures figures;
    figures.m_ullPlayers = m_ullPlayerCount;
    m_pObjectMgr->ForEachElement(
        [&](CNetObject* pObject)
        {
            ReflectedClass* pClass = pObject->GetReflectedClass();
            // Elements are counted under their reflected class's name, or under "Element" when
            // they have none.
            ++figures.m_ElementsByType[pClass != nullptr ? pClass->GetName() : "Element"];
        });
    figures.m_pFrameProfile = &m_FrameProfile;
    if (CNetServer* pNetServer = GetNetServer())
        figures.m_Network = pNetServer->GetStatistics();
    figures.m_ullDownloads = m_HttpServer.GetDownloadCount();
    figures.m_ullDownloadBytes = m_HttpServer.GetDownloadBytes();
    m_HttpServer.PublishMetrics(CServerMetrics::Render(figures));
}

void CBaseServer::WarnOfHitch(CFrameProfile::Clock::duration length)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    auto llLength = static_cast<long long>(duration_cast<milliseconds>(length).count());
    // 0 turns the warning off. Otherwise a frame warns only when strictly longer than the
    // threshold, for example 101 ms against the default 100.
    if (m_uiHitchWarningMs == 0 || llLength <= static_cast<long long>(m_uiHitchWarningMs))
        return;
    eFramePhase slowest = m_FrameProfile.GetSlowestPhase();
    auto llPhase = static_cast<long long>(duration_cast<milliseconds>(m_FrameProfile.GetFramePhase(slowest)).count());
    const std::string& strResource = m_FrameProfile.GetSlowestResource();
    // The resource is named only when scripts were the slowest phase and one resource is known.
    if (slowest == FRAME_PHASE_SCRIPTS && !strResource.empty())
        LogWarn("A frame took %lld ms; slowest: %s (%lld ms), most of it in resource '%s'", llLength,
                CFrameProfile::GetPhaseName(slowest), llPhase, strResource.c_str());
    else
        LogWarn("A frame took %lld ms; slowest: %s (%lld ms)", llLength, CFrameProfile::GetPhaseName(slowest), llPhase);
}

void CBaseServer::ProcessConsoleInput()
{
    // Lines pushed by the input thread are taken in when its signal is set; ClearWorking ends the
    // pass once all of them have run.
    if (m_ConsoleInput.GetPendingSignal().IsSignalled())
        m_ConsoleInput.Flush();
    for (size_t i = 0; i < m_ConsoleInput.Count(); i++)
    {
        // The line is copied, since the queue keeps its own buffer.
        std::string strLine = static_cast<const char*>(m_ConsoleInput.GetEvent(i));
        // The line feed that ended the line is not part of the command; a blank line is no command at all.
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        if (strLine.empty() || strLine.size() > MAX_CONSOLE_LINE)
            continue;
        GetCommandHandlers().ConsoleCommandOnly(strLine.c_str(), m_pConsoleMachine, true);
    }
    m_ConsoleInput.ClearWorking();
}

bool CBaseServer::StartInputThread()
{
    // The thread is kept only once it has started; after a failed start, m_pInputThread stays
    // empty.
    auto pThread = std::make_unique<CThreadCB>("InputThread", &CBaseServer::InputThreadMain, this);
    if (!pThread->Start())
        return false;
    m_pInputThread = std::move(pThread);
    return true;
}

void CBaseServer::StopInputThread()
{
    if (!m_pInputThread)
        return;
    // The signal ends the poll loop within about INPUT_POLL_MS, and the join then waits for that.
    m_QuitSignal.Signal();
    m_pInputThread->Join();
    m_pInputThread.reset();
}

int CBaseServer::InputThreadMain(Thread*, void* pUser)
{
    static_cast<CBaseServer*>(pUser)->InputThread();
    return 0;
}

void CBaseServer::InputThread()
{
    // Standard input is polled rather than read with a blocking call, so the thread notices the quit signal and can
    // be joined at shutdown instead of being left behind blocked on a read.
    std::string strPending;
    bool bDiscarding = false;
    char szBuffer[INPUT_BUFFER_SIZE];
    while (!m_QuitSignal.IsSignalled())
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // Timeouts and poll errors only loop back to check the quit signal again.
        if (poll(&input, 1, INPUT_POLL_MS) <= 0)
            continue;
        ssize_t iRead = read(STDIN_FILENO, szBuffer, sizeof(szBuffer));
        if (iRead <= 0)
        {
            // End of input or an error: try again every second, the server keeps running.
            m_QuitSignal.WaitForSignal(1000u);
            continue;
        }
        for (ssize_t i = 0; i < iRead; i++)
        {
            char c = szBuffer[i];
            if (c == '\n')
            {
                if (!bDiscarding)
                    m_ConsoleInput.Push(strdup(strPending.c_str()));
                strPending.clear();
                bDiscarding = false;
                continue;
            }
            // A line that does not fit the input buffer is dropped whole rather than run in pieces.
            if (strPending.size() + 1 >= INPUT_BUFFER_SIZE)
                bDiscarding = true;
            if (!bDiscarding)
                strPending += c;
        }
    }
}

void CBaseServer::SendTo(CNetMachine* pClient, Packet* pPacket)
{
    if (pClient == nullptr)
    {
        // A null client means a reliable broadcast to every peer.
        SendEveryonePacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE | PACKET_BROADCAST, 0);
        return;
    }
    // The console machine and machines without a peer get nothing.
    if (!pClient->m_bConsole && pClient->m_pPeer != nullptr)
        SendPacket(pClient->m_pPeer, pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
}

void CBaseServer::SendCVars(CNetMachine* pClient)
{
    Strong<Packet> pPacket = NewPacket(PACKET_CVARS);
    m_CVars.Serialise(pPacket);
    SendTo(pClient, pPacket);
}

void CBaseServer::SendGameMode(CNetMachine* pClient)
{
    Strong<Packet> pPacket = NewPacket(PACKET_GAME_MODE);
    CBinaryWriter(pPacket).WriteString(m_strGameMode.c_str());
    SendTo(pClient, pPacket);
}

void CBaseServer::SendServerName(CNetMachine* pClient)
{
    Strong<Packet> pPacket = NewPacket(PACKET_SERVER_NAME);
    CBinaryWriter(pPacket).WriteString(m_strServerName.c_str());
    SendTo(pClient, pPacket);
}

void CBaseServer::SetServerName(const char* szName)
{
    // Script-set names are cut to 63 characters, then passed to the listing and sent to every
    // client.
    m_strServerName.assign(szName, strnlen(szName, MAX_SETTING_LENGTH));
    m_pMasterlist->SetName(m_strServerName.data(), m_strServerName.size());
    SendServerName(nullptr);
}

void CBaseServer::SetGameMode(const char* szGameMode)
{
    m_strGameMode.assign(szGameMode, strnlen(szGameMode, MAX_SETTING_LENGTH));
    m_pMasterlist->SetGameMode(m_strGameMode.data(), m_strGameMode.size());
    SendGameMode(nullptr);
}

void CBaseServer::SendChat(CNetMachine* pMachine, const char* szText, size_t uiLength, uint32_t uiValue)
{
    Strong<Packet> pPacket = NewChatPacket(szText, uiLength, uiValue);
    // Sent to one machine, or to everyone when the machine is null.
    if (pMachine != nullptr)
        pMachine->SendPacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
    else
        SendTo(nullptr, pPacket);
}

void CBaseServer::SendChatExcept(CNetMachine* pExcept, const char* szText, size_t uiLength, uint32_t uiValue)
{
    Strong<Packet> pPacket = NewChatPacket(szText, uiLength, uiValue);
    // Sent to everyone but pExcept.
    m_pObjectMgr->SendPacketExcluding(pPacket, pExcept);
}

bool CBaseServer::IsVersionAllowed(uint32_t uiMajor, uint32_t uiMinor, uint32_t uiPatch, uint32_t uiBuild) const
{
    const std::array<uint32_t, 4> version = {uiMajor, uiMinor, uiPatch, uiBuild};
    for (size_t i = 0; i < version.size(); i++)
    {
        uint32_t uiMinimum = static_cast<uint32_t>(m_MinClientVersion[i]);
        if (version[i] != uiMinimum)
            return version[i] > uiMinimum;
    }
    return true;
}

bool CBaseServer::IsNameInUse(const char* szName) const
{
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = m_Machines.GetMachine(i);
        // Compares names without regard to case, against every machine in the table.
        if (pMachine != nullptr && strcasecmp(pMachine->m_sName.c_str(), szName) == 0)
            return true;
    }
    return false;
}

bool CBaseServer::OnPlayerConnect(void* pPeer)
{
    char szAddress[256] = {};
    GetPeerIP(pPeer, szAddress, sizeof(szAddress));
    Log("CONNECT: %s is attempting to connect", szAddress);
    // The handshake deadline starts at connect; AcceptClient and a disconnect remove it.
    m_HandshakeDeadlines.Add(pPeer, OS::GetTicks());
    CArgumentArray arguments(1);
    arguments.AddString(szAddress);
    if (TriggerServerEvent(m_pOnPlayerConnect, arguments))
        return true;
    // A script that cancels the connection expects the peer to be refused, not admitted anyway.
    DisconnectPeer(pPeer, DISCONNECT_FAILED);
    return false;
}

bool CBaseServer::Refuse(void* pPeer, uint32_t uiReason, const char* szFormat, const char* szSubject)
{
    LogWarn(szFormat, szSubject);
    DisconnectPeer(pPeer, uiReason);
    return false;
}

void CBaseServer::ProcessPacket(void* pPeer, unsigned int uiPacketId, Stream* pPayload)
{
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    // Connect packets count only from peers that have no machine yet, and every other packet needs
    // a machine.
    if (uiPacketId == PACKET_CONNECT)
    {
        if (pClient == nullptr)
            HandleHandshake(pPeer, pPayload);
        return;
    }
    if (pClient == nullptr)
        return;
    switch (uiPacketId)
    {
    case PACKET_JOINED:
        HandleJoined(pClient);
        break;
    case PACKET_CHAT:
        HandleChat(pClient, pPayload);
        break;
    case PACKET_COMMAND:
        HandleCommand(pClient, pPayload);
        break;
    case PACKET_NETWORK_EVENT:
        HandleNetworkEvent(pClient, pPayload);
        break;
    case PACKET_KEY_INPUT:
        m_pResourceMgr->GetKeyBinds().HandlePacket(pClient, pPayload);
        break;
    case PACKET_QUIT:
        HandleQuit(pPeer, pPayload);
        break;
    case PACKET_SYNC:
    case PACKET_ELEMENT_DELETE:
    case PACKET_REQUEST_SYNCER:
    case PACKET_STREAMING_STATE:
        m_pObjectMgr->HandleElementPacket(pClient, uiPacketId, pPayload);
        break;
    default:
        break;
    }
}

void CBaseServer::HandleHandshake(void* pPeer, Stream* pPayload)
{
    CIPAddress address;
    char szAddress[256] = {};
    // A peer whose address cannot be read or printed is disconnected before anything else.
    if (!GetPeerIP(pPeer, address) || !address.ToString(szAddress, sizeof(szAddress)))
    {
        DisconnectPeer(pPeer, DISCONNECT_FAILED);
        return;
    }
    if (m_BanList.IsBanned(szAddress))
    {
        Refuse(pPeer, DISCONNECT_BANNED, "CONNECT: %s revoked connection [BANNED]", szAddress);
        return;
    }

    CBinaryReader reader(pPayload);
    uint32_t uiProtocol = 0;
    reader.ReadUInt32(&uiProtocol);
    if (uiProtocol != m_uiProtocolVersion)
    {
        LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", szAddress, static_cast<int>(uiProtocol));
        DisconnectPeer(pPeer, DISCONNECT_UNSUPPORTEDCLIENT);
        return;
    }

    uint32_t version[4] = {};
    // Four u32 version parts follow; a payload too short for them is refused like an old client.
    if (!reader.ReadUInt32(version, 4) || !IsVersionAllowed(version[0], version[1], version[2], version[3]))
    {
        Refuse(pPeer, DISCONNECT_UNSUPPORTEDCLIENT, "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", szAddress);
        return;
    }

    uint32_t uiPasswordLength = 0;
    std::string strPassword;
    // The password's 7-bit encoded length may not exceed the bytes left, so a false length cannot
    // force a large allocation.
    bool bPasswordRead = reader.Read7BitEncodedInt(uiPasswordLength) &&
                         static_cast<int64_t>(uiPasswordLength) <= pPayload->GetRemaining();
    if (bPasswordRead)
    {
        strPassword.resize(uiPasswordLength);
        bPasswordRead = uiPasswordLength == 0 || reader.Read(strPassword.data(), uiPasswordLength);
    }
    if (!bPasswordRead)
    {
        Refuse(pPeer, DISCONNECT_WRONGPASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]", szAddress);
        return;
    }
    // With no server password the handshake completes at once, reading on from this same reader.
    if (!m_Password.IsSet())
    {
        CompleteHandshake(pPeer, address, szAddress, reader);
        return;
    }

    // The rest of the handshake waits for the worker's answer.
    size_t uiFromAddress = 0;
    for (const SPendingHandshake& pending : m_PendingHandshakes)
    {
        // A peer gets one answer: handshakes it repeats meanwhile are ignored.
        if (pending.m_pPeer == pPeer)
            return;
        if (pending.m_strAddress == szAddress)
            uiFromAddress++;
    }
    size_t uiPerAddress = static_cast<size_t>(m_Limits.m_iPasswordChecksPerAddress);
    // A per-address limit of 0 means no per-address limit; the overall cap of 32 always holds.
    if (m_PendingHandshakes.size() >= MAX_PENDING_HANDSHAKES || (uiPerAddress != 0 && uiFromAddress >= uiPerAddress))
    {
        Refuse(pPeer, DISCONNECT_FAILED, "CONNECT: %s revoked connection [TOO MANY ATTEMPTS]", szAddress);
        return;
    }
    // The payload's remaining bytes (name and game id) are copied so the handshake can finish
    // later from a memory stream.
    int64_t iRemaining = pPayload->GetRemaining();
    std::vector<uint8_t> rest(iRemaining > 0 ? static_cast<size_t>(iRemaining) : 0);
    if (!rest.empty() && pPayload->Read(rest.data(), rest.size()) != rest.size())
        return;
    uint64_t ullTicket = m_PasswordVerifier.Submit(std::move(strPassword), m_Password);
    m_PendingHandshakes.push_back({pPeer, ullTicket, address, szAddress, std::move(rest)});
}

void CBaseServer::CompleteHandshake(void* pPeer, const CIPAddress& address, const char* szAddress,
                                    CBinaryReader& reader)
{
    uint16_t usNameLength = 0;
    char szName[MAX_NAME_LENGTH + 1] = {};
    // A name with a line break or a terminal sequence in it would forge or garble the lines that show it.
    if (!reader.ReadUInt16(&usNameLength) || usNameLength == 0 || usNameLength > MAX_NAME_LENGTH ||
        !reader.Read(szName, usNameLength) || szName[0] == '\0' || StringManager::HasControlCharacters(szName))
    {
        Refuse(pPeer, DISCONNECT_INVALIDNICKNAME, "CONNECT: %s revoked connection [INVALID NICKNAME]", szAddress);
        return;
    }

    uint8_t ucGameId = 0;
    // The game id byte must equal the configured game's id.
    if (!reader.ReadUInt8(&ucGameId) || static_cast<int32_t>(ucGameId) != m_GameId)
    {
        // From here on, refusal lines show the name rather than the address.
        Refuse(pPeer, DISCONNECT_UNSUPPORTEDENGINE, "CONNECT: %s revoked connection [WRONG GAME]", szName);
        return;
    }
    if (!m_bDuplicateNames && IsNameInUse(szName))
    {
        Refuse(pPeer, DISCONNECT_NICKNAMEINUSE, "CONNECT: %s revoked connection [NICKNAME IN USE]", szName);
        return;
    }
    // Full when the player count has reached max players or no slot is free.
    if (m_ullPlayerCount >= static_cast<uint64_t>(std::max(m_iMaxPlayers, 0)) || m_Machines.FindFreeSlot() < 0)
    {
        Refuse(pPeer, DISCONNECT_FULL, "CONNECT: %s revoked connection [SERVER FULL]", szName);
        return;
    }
    AcceptClient(pPeer, address, szName, ucGameId);
}

void CBaseServer::AcceptClient(void* pPeer, const CIPAddress& address, const std::string& strName, uint8_t ucGameId)
{
    // CompleteHandshake checked for a free slot just before this, in the same call.
    int iSlot = m_Machines.FindFreeSlot();
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(NewMachine());
    pClient->m_pPeer = pPeer;
    pClient->m_GameId = ucGameId;
    pClient->m_sGameName = std::string(CNetGamesList::FindName(ucGameId));
    pClient->m_Address = address;
    pClient->m_sName = strName;
    pClient->m_bStreamingEnabled = false;
    m_Limits.Apply(pClient);
    // The deadline is removed before the machine enters the table, so DropSlowHandshakes can no
    // longer disconnect the accepted client.
    m_HandshakeDeadlines.Remove(pPeer);
    m_Machines.SetMachine(iSlot, pClient);
    m_ullPlayerCount++;
    m_pMasterlist->PlayerAdd(iSlot, pClient->m_sName, pClient->m_sGameName);

    // Scripts see the join before the client is sent anything.
    TriggerClientEvent(m_pOnPlayerJoin, pClient);
    OnPlayerJoin(pClient);

    SendCVars(pClient);
    Strong<Packet> pAccepted = NewPacket(PACKET_CONNECT_ACCEPTED);
    CBinaryWriter writer(pAccepted);
    // Accept payload: slot, HTTP port, HTTP URL, sync interval, a zero byte, then the sync method.
    writer.WriteUInt32(static_cast<uint32_t>(iSlot));
    writer.WriteUInt16(m_usHTTPPort);
    writer.WriteString(m_strHTTPURL.c_str());
    writer.WriteUInt16(m_usSyncInterval);
    writer.WriteUInt8(0);
    writer.WriteUInt8(static_cast<uint8_t>(m_SyncMethod));
    SendTo(pClient, pAccepted);
    SendGameMode(pClient);
    SendServerName(pClient);

    Strong<Packet> pJoined = NewPacket(PACKET_CLIENT_JOINED);
    CBinaryWriter joinedWriter(pJoined);
    // The joined notice is a count of 1, the slot, then the newcomer's own data; it goes to every
    // other machine, and SendTo skips those without a peer.
    joinedWriter.WriteUInt16(1);
    joinedWriter.WriteInt32(iSlot);
    pClient->Write(pJoined);
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pOther = m_Machines.GetMachine(i);
        if (pOther != nullptr && pOther != pClient.Get())
            SendTo(pOther, pJoined);
    }
    // The newcomer then gets the whole list, itself included.
    SendClientList(pClient);
}

void CBaseServer::SendClientList(CNetMachine* pClient)
{
    Strong<Packet> pList = NewPacket(PACKET_CLIENT_LIST);
    CBinaryWriter writer(pList);
    uint16_t usCount = 0;
    // Machines are counted first because the count comes before the entries.
    for (int i = 0; i < MAX_MACHINES; i++)
        usCount += m_Machines.GetMachine(i) != nullptr ? 1 : 0;
    writer.WriteUInt16(usCount);
    // Max players goes out as 16 bits.
    writer.WriteUInt16(static_cast<uint16_t>(m_iMaxPlayers));
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = m_Machines.GetMachine(i);
        if (pMachine == nullptr)
            continue;
        writer.WriteInt32(i);
        pMachine->Write(pList);
    }
    SendTo(pClient, pList);
}

void CBaseServer::HandleJoined(CNetMachine* pClient)
{
    // The join runs once: a repeated notice would make every script and client see the player join again.
    if (pClient->m_bJoined)
        return;
    pClient->m_bJoined = true;
    // Streaming has been off since AcceptClient and is turned on only now.
    pClient->m_bStreamingEnabled = true;
    Strong<Packet> pResources = NewPacket(PACKET_RESOURCE_LIST);
    m_pResourceMgr->WriteClientInfo(pResources);
    SendTo(pClient, pResources);
    OnPlayerJoined(pClient);
    TriggerClientEvent(m_pOnPlayerJoined, pClient);
    pClient->SendPlayer();
    Strong<Packet> pComplete = NewPacket(PACKET_JOIN_COMPLETE);
    SendTo(pClient, pComplete);
}

void CBaseServer::HandleChat(CNetMachine* pClient, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    std::string strText;
    // Chat needs at least one byte and must not start with a zero byte.
    if (!ReadLengthPrefixedText(reader, 1, strText) || strText[0] == '\0')
        return;
    // Rate-limited per client: over the limit, the line is dropped and a flood warning logged.
    if (AllowMessage(pClient, pClient->m_ChatLimit, "chat lines", m_Limits.m_iChatPerSecond))
        UserChat(pClient, strText.c_str(), strText.size());
}

void CBaseServer::HandleCommand(CNetMachine* pClient, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    std::string strCommand, strArguments;
    // The command name needs at least one byte; the arguments may be empty.
    if (!ReadLengthPrefixedText(reader, 1, strCommand) || !ReadLengthPrefixedText(reader, 0, strArguments))
        return;
    if (!AllowMessage(pClient, pClient->m_CommandLimit, "commands", m_Limits.m_iCommandsPerSecond))
        return;
    CArgumentArray arguments(3);
    arguments.AddObject(pClient);
    arguments.AddString(strCommand);
    arguments.AddString(strArguments);
    if (!TriggerServerEvent(m_pOnPlayerCommand, arguments))
        return;
    // Arguments over 255 bytes are dropped after the command event has already seen them.
    if (strArguments.size() > 255)
        return;
    GetCommandHandlers().Trigger(strCommand.c_str(), strArguments.c_str(), pClient, pClient->m_bAdministrator);
}

void CBaseServer::HandleNetworkEvent(CNetMachine* pClient, Stream* pPayload)
{
    if (AllowMessage(pClient, pClient->m_EventLimit, "network events", m_Limits.m_iEventsPerSecond))
        m_pResourceMgr->GetNetworkHandlers().HandlePacket(pClient, pPayload);
}

bool CBaseServer::AllowMessage(CNetMachine* pClient, CRateLimiter& limiter, const char* szKind, int32_t iPerSecond)
{
    if (limiter.TryTake(OS::GetTicks()))
        return true;
    pClient->WarnFlood("%s (%d) sends more than %d %s a second; the excess is dropped", pClient->m_sName.c_str(),
                       pClient->m_iIndex, iPerSecond, szKind);
    return false;
}

void CBaseServer::HandleQuit(void* pPeer, Stream* pPayload)
{
    uint32_t uiReason = DISCONNECT_GRACEFUL;
    // A quit packet without a reason counts as graceful.
    if (!CBinaryReader(pPayload).ReadUInt32(&uiReason))
        uiReason = DISCONNECT_GRACEFUL;
    // The machine is removed before its peer is disconnected.
    OnPlayerDisconnect(pPeer, uiReason);
    DisconnectPeer(pPeer, uiReason);
}

void CBaseServer::OnPlayerDisconnect(void* pPeer, unsigned int uiReason)
{
    // Any pending password check for this peer is dropped, so its later answer finds no handshake.
    std::erase_if(m_PendingHandshakes, [pPeer](const SPendingHandshake& pending) { return pending.m_pPeer == pPeer; });
    m_HandshakeDeadlines.Remove(pPeer);
    // Every client that leaves is removed, whatever its reason: a client quitting with reason 12 must not keep its
    // slot for ever.
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (pClient == nullptr)
        return;
    // The reference keeps the machine alive while it is taken out of the table below.
    Strong<CNetMachine> pKeep = Strong<CNetMachine>::Share(pClient);
    CArgumentArray arguments(2);
    arguments.AddObject(pClient);
    arguments.AddNumber(uiReason);
    TriggerServerEvent(m_pOnPlayerQuit, arguments);
    m_pObjectMgr->OnClientDisconnect(pClient);
    // The index is saved before being cleared, because the listing, the table and the left notice
    // all still need it.
    int iIndex = pClient->m_iIndex;
    if (m_ullPlayerCount > 0)
        m_ullPlayerCount--;
    m_pMasterlist->PlayerRemove(iIndex);
    pClient->m_iIndex = -1;
    pClient->m_pPeer = nullptr;
    m_Machines.RemoveMachine(iIndex);

    Strong<Packet> pLeft = NewPacket(PACKET_CLIENT_LEFT);
    CBinaryWriter writer(pLeft);
    writer.WriteUInt16(1);
    writer.WriteInt32(iIndex);
    SendTo(nullptr, pLeft);
}

void CBaseServer::DropSlowHandshakes()
{
    // Expired handshakes lose their pending check as well, so a late password answer is ignored.
    for (void* pPeer : m_HandshakeDeadlines.TakeExpired(OS::GetTicks()))
    {
        std::erase_if(m_PendingHandshakes,
                      [pPeer](const SPendingHandshake& pending) { return pending.m_pPeer == pPeer; });
        DisconnectPeer(pPeer, DISCONNECT_TIMEOUT);
    }
}

void CBaseServer::ProcessPendingHandshakes()
{
    // Each answer is matched to its handshake by ticket and removed from the list before that
    // handshake goes on.
    for (const CPasswordVerifier::SResult& result : m_PasswordVerifier.TakeResults())
    {
        // Handshakes of peers that left meanwhile are gone, and their answers with them.
        auto it = std::find_if(m_PendingHandshakes.begin(), m_PendingHandshakes.end(),
                               [&result](const SPendingHandshake& pending)
                               { return pending.m_ullTicket == result.m_ullTicket; });
        if (it == m_PendingHandshakes.end())
            continue;
        SPendingHandshake pending = std::move(*it);
        m_PendingHandshakes.erase(it);
        const char* szAddress = pending.m_strAddress.c_str();
        if (!result.m_bMatch)
        {
            Refuse(pending.m_pPeer, DISCONNECT_WRONGPASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]",
                   szAddress);
            continue;
        }
        // The saved bytes are read as if they still followed the password in the original payload.
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(pending.m_Rest.data(), pending.m_Rest.size()));
        CBinaryReader reader(pStream);
        CompleteHandshake(pending.m_pPeer, pending.m_Address, szAddress, reader);
    }
}
