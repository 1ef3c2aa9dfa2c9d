/*
 * Builds the server out of scripting VMs, resources, the element manager, the handshake admission
 * and the network transport, and drives them. The constructors create and link these parts, and
 * the destructor takes them apart in the reverse order of their dependencies. LoadConfig reads the
 * file into settings, rules, cvars and a start list, StartServer opens the listeners, creates the
 * console machine and starts resources, and MainLoop then runs RunFrame once per frame. Packets
 * reach ProcessPacket, where handshakes go through m_Admission, which hands back admitted peers
 * for AcceptClient to place in free machine slots. OnPlayerDisconnect undoes what AcceptClient set
 * up.
 */
#include "Core/BaseServer.h"

#include "Admin/MasterlistAnnouncer.h"
#include "Admin/RConServer.h"
#include "Admin/ServerMetrics.h"
#include "Core/FunctionCommandHandler.h"
#include "Core/OperatorCommands.h"
#include "Core/ServerConfiguration.h"
#include "Core/ServerEvents.h"
#include "Engine/ArgumentArray.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Interrupt.h"
#include "Engine/LogClientScope.h"
#include "Engine/OS.h"
#include "Engine/ReflectedClass.h"
#include "Engine/StandardStream.h"
#include "Engine/StringManager.h"
#include "Multiplayer/NetGamesList.h"
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "WebAdmin/WebAdmin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

using namespace Orvane3D;

namespace
{
// The log path after strftime expansion is cut to this many characters; an expansion of 80
// characters keeps its first 63.
constexpr size_t MAX_LOG_PATH = 63;
// Script-set server names and game modes are cut like configured ones.
constexpr size_t MAX_SETTING_LENGTH = 63;
// Peer places beyond max players, for peers that are still connecting, handshaking or being refused: room for the
// handshaking peers the admission allows (it drops the oldest past its bound) and for those a refusal leaves
// lingering until their disconnection completes, so that a crowd of silent strangers cannot lock players out.
constexpr int32_t PEER_MARGIN = 1024;
// The value of a chat line that a player typed, as opposed to a script message's colour.
constexpr uint32_t CHAT_TYPE_CHAT = 1;

// Packets are created through Adopt, while existing machines get Share in OnPlayerDisconnect;
// callers here hold the result in a Strong and never release it by hand.
Strong<Packet> NewPacket(uint32_t uiId)
{
    return Strong<Packet>::Adopt(new Packet(uiId));
}

// A null text goes out as an empty line.
Strong<Packet> NewChatPacket(const char* szText, size_t uiLength, uint32_t uiValue)
{
    // With a null text the length is forced to 0, so NewChatPacket(nullptr, 5, 1) writes the
    // length 0, the value 1 and no text bytes.
    if (szText == nullptr)
        uiLength = 0;
    Strong<Packet> pPacket = NewPacket(PACKET_CHAT);
    CBinaryWriter writer(pPacket);
    // Layout: uint32 text length, uint32 value (chat type or colour), then the raw text bytes with
    // no terminator.
    writer.WriteUInt32(static_cast<uint32_t>(uiLength));
    writer.WriteUInt32(uiValue);
    if (uiLength != 0)
        writer.Write(szText, uiLength);
    return pPacket;
}

// The rule of exactly that name, in a const or mutable list.
template <typename TRules> auto FindRule(TRules& rules, const char* szName)
{
    // Exact, case-sensitive comparison, returning the first match; SetRule updates in place, so
    // names added through it stay unique.
    return std::find_if(rules.begin(), rules.end(), [szName](const auto& rule) { return rule.m_strName == szName; });
}

// Where resources publish their client files: "htdocs" below the executable's directory, whatever the working one.
std::string HtDocsDirectory()
{
    Context* pContext = Context::GetCurrent();
    std::string strNative;
    // The file system's mapping of "/htdocs" wins when it resolves; the fallbacks below are used
    // only without a context, without a file system, or when resolution fails.
    if (pContext != nullptr && pContext->GetFileSystem() != nullptr &&
        pContext->GetFileSystem()->ResolvePath("/htdocs", strNative))
        return strNative;
    std::optional<std::string> directory = OS::GetBaseDirectory();
    // The base directory is joined with "htdocs" directly, with no separator added; with no base
    // directory the relative "htdocs" is resolved against the working directory.
    return directory ? *directory + "htdocs" : std::string("htdocs");
}
} // namespace

// Delegates with a default object manager, so both constructors wire the parts the same way.
CBaseServer::CBaseServer() : CBaseServer(std::make_unique<CNetObjectMgr>()) {}

CBaseServer::CBaseServer(std::unique_ptr<CNetObjectMgr> pObjectMgr)
{
    m_pScripting = std::make_unique<CScripting>();
    m_pScripting->RegisterFunctions();
    m_pModules = std::make_unique<CNativeModules>(m_pScripting.get());
    m_pHTTPMgr = std::make_unique<CHTTPMgr>();
    Context* pContext = Context::GetCurrent();
    // Without a current context the resource manager gets a null file system.
    m_pResourceMgr = std::make_unique<CServerResourceMgr>(
        m_pScripting.get(), pContext != nullptr ? pContext->GetFileSystem() : nullptr, this);
    m_pResourceMgr->SetHTTPMgr(m_pHTTPMgr.get());
    m_pResourceMgr->SetScriptDatabase(&m_ScriptDatabase);
    // Must run before CClientMessages is built: that part takes the chat and command event
    // pointers, which stay null until the events are created.
    CreateServerEvents();
    m_pClientMessages =
        std::make_unique<CClientMessages>(m_Limits, *m_pResourceMgr, m_pOnPlayerChat, m_pOnPlayerCommand);
    // Needs m_pResourceMgr already built, since it registers the resource commands; it does not
    // touch the object manager, which arrives below.
    RegisterConsoleCommands();
    RegisterFunctions();
    m_pLuaScripting = std::make_unique<CLuaScripting>(m_pScripting.get());
    m_pSqScripting = std::make_unique<CSqScripting>(m_pScripting.get());
    m_pJSScripting = std::make_unique<CJSScripting>(m_pScripting.get());
    // The element sender is bound to the transport before the object manager is given it as its
    // sender.
    m_pElementSender = std::make_unique<CNetServerSender>(GetNetServer());
    // From here on m_pObjectMgr is set; everything above this line must not reach it.
    m_pObjectMgr = std::move(pObjectMgr);
    m_pObjectMgr->SetServerMode(true);
    m_pObjectMgr->SetSender(m_pElementSender.get());
    m_pObjectMgr->SetMachines(&m_Machines);
    m_pObjectMgr->SetNetServer(GetNetServer());
    m_pObjectMgr->RegisterFunctions(m_pScripting.get());
    m_pElementEvents = std::make_unique<CElementEvents>(&m_pResourceMgr->GetEvents());
    m_pResourceMgr->SetObjectMgr(m_pObjectMgr.get());
    m_pObjectMgr->SetEvents(m_pElementEvents.get());
    // The remote console shares the same command handlers, so remote commands run through the
    // handlers registered above.
    m_pRConServer = std::make_unique<CRConServer>(m_RConPassword, GetCommandHandlers());
    m_pMasterlist = std::make_unique<CMasterlistAnnouncer>(m_Status);
}

CBaseServer::~CBaseServer()
{
    // The database goes first, and queued console lines are cleared so none runs against parts
    // that are being taken down.
    m_pDatabase.reset();
    m_ConsoleInput.GetQueue().Clear();
    m_pRConServer.reset();
    m_pMasterlist.reset();
    m_HttpServer.StopServer();
    m_pWebAdmin.reset();
    // Resources stop while the HTTP manager, object manager and script VMs still exist.
    m_pResourceMgr->ClearAllResources();
    // Requests not owned by a resource still hold script functions: they go before the script VMs.
    m_pResourceMgr->SetHTTPMgr(nullptr);
    m_pHTTPMgr.reset();
    m_HttpServer.StopServer();
    // Elements keep plain pointers to their syncer machines: they go first.
    m_pObjectMgr->SetEvents(nullptr);
    m_pResourceMgr->SetObjectMgr(nullptr);
    m_pObjectMgr->DestroyAll();
    // The console machine pointer is cleared before the table is emptied, since the table held the
    // only reference StartServer kept for it.
    m_pConsoleMachine = nullptr;
    m_Machines.Clear();
    // The transport goes last: stopping resources and destroying elements still send to its peers.
    ShutdownNetwork();
    m_pObjectMgr.reset();
    m_pElementEvents.reset();
    // Modules are unregistered while the script VMs still exist, but closed only after those VMs
    // are gone.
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
    // "say" sends the text as chat from the calling client (the console included).
    auto say = [this](const char*, const char* szParameters, CNetMachine* pClient)
    {
        // A call without a client says nothing; the console's own machine is a client here, so
        // "say" from the console is sent as chat.
        if (pClient == nullptr)
            return;
        const char* szText = szParameters != nullptr ? szParameters : "";
        UserChat(pClient, szText, strlen(szText));
    };
    // "quit" and "exit" end the main loop at the next frame, silently.
    auto quit = [this](const char*, const char*, CNetMachine*) { RequestQuit(); };
    commands.AddCommandHandler(new CFunctionCommandHandler(say), "say");
    commands.AddCommandHandler(new CFunctionCommandHandler(quit), "quit");
    commands.AddCommandHandler(new CFunctionCommandHandler(quit), "exit");
    auto tell = [this](CNetMachine* pClient, const std::string& strText)
    { SendChat(pClient, strText.data(), strText.size(), OPERATOR_NOTICE_COLOUR); };
    // Operator notices go to one client as chat in the operator colour, not as a broadcast.
    m_pOperatorCommands = std::make_unique<COperatorCommands>(commands, m_Bans, m_Machines, *this, tell);
    m_pOperatorCommands->Register();
    m_pResourceMgr->RegisterCommands();
    // Commands no handler takes: the console is told, remote clients are not.
    auto unknown = [this](const char* szCommand, const char*, CNetMachine* pClient)
    {
        // A null client, meaning no caller, is told too; only commands from remote machines other
        // than the console go unanswered.
        if (pClient != nullptr && pClient != m_pConsoleMachine)
            return;
        // Through the commands' logger, so a remote console sees it as the console would.
        GetCommandHandlers().GetLogger()->LogFormatted(
            LOG_ERROR, "'%s' is not recognized as an internal or external command, operable program or batch file.",
            szCommand);
    };
    commands.AddUnhandledCmdProc(new CFunctionCommandHandler(unknown));
    // All handlers above read the calling client from their third argument.
    commands.SetPassClient(true);
}

void CBaseServer::CreateServerEvents()
{
    CEventHandlers& events = GetEvents();
    // The third value matches the number of arguments this file passes when it triggers each
    // event, for example two for OnPlayerQuit: the client and the reason.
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
    // Events about one client take that client as their only argument.
    CArgumentArray arguments(1);
    arguments.AddObject(pClient);
    TriggerServerEvent(pType, arguments);
}

bool CBaseServer::LoadConfig(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    if (pFile == nullptr)
    {
        // The message names server.xml whatever path was passed.
        LogError("I can't start because server.xml doesn't exist...");
        return false;
    }
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CStandardStream(pFile));
    std::string strError;
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pStream, &strError);
    // strError is filled by the loader only on failure and may stay empty.
    if (!pRoot)
    {
        LogError("I can't start because server.xml failed to parse...");
        // The parser's reason (with its line for XML) tells the owner what to fix.
        if (!strError.empty())
            LogError("%s", strError.c_str());
        return false;
    }
    // The loaded tree moves into the configuration object, which ParseConfig reads from.
    CServerConfiguration config(std::move(pRoot));
    return ParseConfig(config);
}

void CBaseServer::OpenLogFile(const std::string& strPath, const std::string& strTimestampFormat)
{
    Context* pContext = Context::GetCurrent();
    if (pContext == nullptr)
        return;
    CFileLog& log = pContext->GetFileLog();
    // The timestamp format is applied even when no log file is opened.
    log.SetTimestampFormat(strTimestampFormat.c_str());
    if (strPath.empty() || pContext->GetFileSystem() == nullptr)
        return;
    char szPath[512];
    time_t now = time(nullptr);
    tm local{};
    // The path is a strftime format in local time, so "%Y" in it becomes the current year and a
    // new file can start each day or month.
    localtime_r(&now, &local);
    size_t uiLength = strftime(szPath, sizeof(szPath), strPath.c_str(), &local);
    std::string strExpanded(szPath, std::min(uiLength, MAX_LOG_PATH));
    CFileSystem* pFiles = pContext->GetFileSystem();
    // An existing file is opened first and created only when opening fails.
    Strong<Stream> pStream = pFiles->Open(strExpanded, true);
    if (!pStream)
        pStream = pFiles->Create(strExpanded);
    if (!pStream)
        return;
    // Origin 2 is the end in the C convention, so new lines are appended after what the file
    // already held.
    pStream->Seek(0, 2);
    log.StartLogging(pStream);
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
        // "privileged" is applied only to a resource already known and only when the value parses
        // as a boolean; a missing or unreadable value leaves the flag as it was.
        if (pResource != nullptr && StringManager::ToBoolean(pElement->Attribute("privileged"), &bPrivileged))
            pResource->SetPrivileged(bPrivileged);
        // A source that names no known resource is still queued, so StartInitialResources reports
        // it as not found.
        m_StartList.emplace_back(szSource);
    }
}

void CBaseServer::ReadNamedValues(const CServerConfiguration& config, const char* szElement, bool bCVars)
{
    const CElementChunk* pRoot = config.GetRoot();
    for (CChunk* pChild : pRoot->GetChildren())
    {
        auto* pElement = dynamic_cast<const CElementChunk*>(pChild);
        if (pElement == nullptr || pElement->GetName() != szElement)
            continue;
        const char* szName = pElement->Attribute("name");
        const char* szValue = pElement->Attribute("value");
        if (szName == nullptr)
        {
            // Elements with a missing name or value are logged and skipped; the rest of the file
            // is still read.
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
            // Rules go through SetRule, so a name repeated in the file keeps its last value.
            SetRule(szName, szValue);
            continue;
        }
        m_CVars.Set(szName, szValue);
        // A cvar from the file is set first and then marked read-only.
        if (CVar* pVariable = m_CVars.Find(szName))
            pVariable->SetReadOnly(true);
    }
}

bool CBaseServer::ParseConfig(const CServerConfiguration& config)
{
    // A bad log format stops parsing before the log file is opened.
    if (!config.ReadLogFormat())
        return false;
    // The log opens first, so that what is wrong with the rest of the file reaches it too.
    OpenLogFile(config.GetTextValue("logpath", "logs/ServerLog.log"),
                config.GetTextValue("logtimestamp", "%d/%m/%Y - %X"));
    if (!config.ReadSettings(*this))
        return false;
    m_Limits.Apply(m_pScripting->GetGuard());

    // Modules load and classes are defined before resources are refreshed, so resource scripts can
    // find what modules register.
    m_pModules->LoadAll(config.GetElement("modules"));
    if (!m_pScripting->DefineAllClasses())
    {
        LogError("Unable to define all classes");
        return false;
    }
    // Resources must be known before ReadResources, which looks each one up to apply its
    // privileged flag.
    m_pResourceMgr->RefreshResources(false);
    ReadResources(config);
    ReadNamedValues(config, "cvar", true);
    ReadNamedValues(config, "rule", false);
    return true;
}

void CBaseServer::SetRule(const char* szName, const char* szValue)
{
    auto it = FindRule(m_Rules, szName);
    // Updating in place keeps the rule's position; a new rule is appended at the end, the order
    // the status and query answer carry.
    if (it != m_Rules.end())
        it->m_strValue = szValue;
    else
        m_Rules.push_back({szName, szValue});
}

const char* CBaseServer::GetRule(const char* szName) const
{
    auto it = FindRule(m_Rules, szName);
    // The pointer is into the stored string; it lasts until that rule changes or a later push_back
    // moves the vector.
    return it != m_Rules.end() ? it->m_strValue.c_str() : nullptr;
}

bool CBaseServer::ApplyCommandLine(const CommandLineOptions& options)
{
    // Slots above 127 would reach the console's slot and past the machine table, so the command line is held to
    // the same limits as the file.
    if (options.m_bHasMaxPlayers && !CServerSettings::IsMaxPlayersValid(options.m_iMaxPlayers))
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
    if (!OpenDatabase())
        return false;
    Log(m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    // The frame loop is configured and started before the network opens; MainLoop configures it
    // again before running.
    m_FrameLoop.Configure(*this);
    m_FrameLoop.Start();
    m_pObjectMgr->SetSyncSettings(static_cast<eNetSyncMethod>(m_SyncMethod),
                                  static_cast<ePacketPriority>(m_iSyncPacketPriority), m_uiSyncPacketFlags);
    Orvane3D::SSyncTuning tuning = m_SyncTuning;
    // Refresh passes are the refresh time divided by the sync interval, the interval held to at
    // least 1 to avoid dividing by zero. Example: 1000 ms over 100 ms gives 10 passes.
    tuning.m_uiRefreshPasses = m_uiSyncRefreshMs / std::max<uint32_t>(m_usSyncInterval, 1);
    if (m_uiSyncRefreshMs != 0)
        tuning.m_uiRefreshPasses = std::max<uint32_t>(tuning.m_uiRefreshPasses, 1);
    m_pObjectMgr->SetSyncTuning(tuning);
    // The peer cap is max players plus PEER_MARGIN: with 32 players the transport accepts up to
    // 1056 peers.
    SetPeerLimits(static_cast<size_t>(m_iMaxPlayers + PEER_MARGIN),
                  static_cast<size_t>(m_Limits.m_iMaxPeersPerAddress));
    // The budget is configured in kilobytes and shifted into bytes: 256 becomes 262144.
    SetSendBudget(static_cast<size_t>(m_Limits.m_iClientSendBudgetKB) << 10);
    SetNetworkThreads(static_cast<size_t>(m_iNetworkThreads));
    // Interval sync keeps what clients send until the next sync pass, and the frame before that pass delivers it:
    // waking for each unreliable state on arrival only costs thread switches.
    SetDeferUnreliable(m_SyncMethod == SYNC_METHOD_INTERVAL);
    if (!InitAsServer(m_usPort, m_strBindIP.c_str(), m_bMultithreaded))
    {
        LogError("Failed to start the server!");
        return false;
    }
    // Any failure from here on returns false with the game port already listening.
    Log("Server is now listening on port %hu max players %d...", m_usPort, m_iMaxPlayers);
    m_HttpServer.SetConnectionLimits(static_cast<size_t>(m_iHTTPMaxConnections),
                                     static_cast<size_t>(m_iHTTPMaxConnectionsPerAddress));
    if (m_bWebAdmin && !StartWebAdmin())
        return false;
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

    // The console becomes a machine in its own fixed slot, so status and client lists include it
    // like a player.
    CNetMachine* pConsole = NewMachine();
    pConsole->m_sName = "Console";
    pConsole->m_GameId = m_GameId;
    pConsole->m_sGameName = m_strGameName;
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    m_Machines.SetMachine(CONSOLE_MACHINE_INDEX, pConsole);
    // The creation reference is dropped once the table holds the machine; m_pConsoleMachine is a
    // plain pointer that stays valid while the table keeps it.
    pConsole->Release();
    m_pConsoleMachine = pConsole;
    // Resources start only after the console machine exists and the listeners are open.
    StartInitialResources();
    // The service notifier is told the server is ready only after every start step succeeded.
    m_ServiceNotifier.Ready(m_ullPlayerCount, m_iMaxPlayers);
    return true;
}

void CBaseServer::StartInitialResources()
{
    Log("Starting resources...");
    // Example: three listed names, one unknown, give "2/3 Resources loaded, 1 failed", logged as a
    // warning because a failure occurred.
    int iLoaded = 0;
    int iFailed = 0;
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
    // The list is cleared, so a second call starts nothing, and OnServerStart fires whether or not
    // any resource failed.
    m_StartList.clear();
    TriggerServerEvent(m_pOnServerStart, CArgumentArray());
}

CNetMachine* CBaseServer::NewMachine()
{
    // The machine comes back with its creation reference; callers either Adopt it or Release it
    // once the table holds it.
    return new CNetMachine(m_pObjectMgr.get());
}

void CBaseServer::RunCommandLineFile()
{
    Context* pContext = Context::GetCurrent();
    if (pContext == nullptr || pContext->GetFileSystem() == nullptr)
        return;
    // The file is optional: without a file system or without the file nothing runs and nothing is
    // logged.
    Strong<Stream> pStream = pContext->GetFileSystem()->Open("/commandline.txt", false);
    if (pStream)
        GetCommandHandlers().DoCommandLine(pStream, true);
}

void CBaseServer::OnProcess(const FrameTimeInfo* pFrameTime)
{
    // Once per frame: nothing is built while no script listens.
    if (m_pOnProcess == nullptr || !m_pOnProcess->HasHandlers())
        return;
    CArgumentArray arguments(1);
    // Without frame time the delta passed to scripts is 0.
    arguments.AddNumber(pFrameTime != nullptr ? pFrameTime->m_fFrameDelta : 0.0);
    TriggerServerEvent(m_pOnProcess, arguments);
}

void CBaseServer::RequestQuit()
{
    m_bQuit = true;
    // Both the flag and the signal are set; RunFrame checks the flag first and IsQuitRequested the
    // signal.
    m_QuitSignal.Signal();
}

bool CBaseServer::IsQuitRequested()
{
    // An interruption is turned into the quit signal on the first check after it, and stays
    // signalled.
    if (m_bInterrupted && !m_QuitSignal.IsSignalled())
        m_QuitSignal.Signal();
    return m_QuitSignal.IsSignalled();
}

bool CBaseServer::RunFrame()
{
    // The whole frame runs under m_ProcessLock, so other holders of that lock never see a frame
    // half done.
    CLockable::CLock lock(m_ProcessLock);
    const FrameTimeInfo& frameTime = m_FrameLoop.AdvanceClock();
    m_pResourceMgr->Process(frameTime.m_fFrameDelta);
    {
        CFramePhaseScope web(FRAME_PHASE_WEB);
        m_pHTTPMgr->Process();
    }
    if (m_pDatabase)
    {
        CFramePhaseScope scripts(FRAME_PHASE_SCRIPTS);
        // Finished database work is dispatched, and bans pulsed, only while a database is open.
        m_pDatabase->DispatchFinished();
        m_Bans.Pulse(OS::GetTicks());
    }
    // A quit stops the frame before network work, so no peer is admitted or updated once quitting
    // has begun.
    if (m_bQuit || IsQuitRequested())
        return false;
    {
        CFramePhaseScope network(FRAME_PHASE_NETWORK);
        // Answered handshakes are admitted before UpdateNetwork, so a peer admitted here is
        // already a client when its next packets are handled.
        while (std::optional<SAdmittedPeer> admitted = m_Admission.TakeAnsweredHandshake())
            AcceptClient(*admitted);
        UpdateNetwork();
        m_pRConServer->Update();
    }
    if (m_pWebAdmin)
    {
        CFramePhaseScope web(FRAME_PHASE_WEB);
        m_pWebAdmin->Update();
    }
    if (m_bServerBrowser)
    {
        CFramePhaseScope web(FRAME_PHASE_WEB);
        // The result is OR-ed in, so a change seen here still forces the rebuild at the end of the
        // frame even if the second RefreshStatus finds nothing new.
        m_bQueryAnswerStale |= RefreshStatus(m_Status);
        m_pMasterlist->Pulse(frameTime.m_fFrameDelta);
    }
    {
        CFramePhaseScope network(FRAME_PHASE_NETWORK);
        // Deadlines are checked after the network update, so a handshake that arrived this frame
        // is handled before its peer could be dropped.
        m_Admission.DropSlowHandshakes(OS::GetTicks());
    }
    UpdateElements();
    OnProcess(&frameTime);
    if (m_pDatabase)
        m_pDatabase->Flush();
    CFramePhaseScope network(FRAME_PHASE_NETWORK);
    // Most frames change nothing that browsers see: the answer is only rebuilt when something did.
    if (RefreshStatus(m_Status) || m_bQueryAnswerStale)
        m_QueryHandler.UpdateResponse();
    // Reset only after the rebuild decision, so a pending change is never lost between frames.
    m_bQueryAnswerStale = false;
    return true;
}

bool CBaseServer::ReceiveDatagram(INetSocket* pSocket)
{
    return m_QueryHandler.ReceiveDatagram(pSocket);
}

void CBaseServer::UpdateElements()
{
    // With no players neither streaming nor sync runs, and the loop's due flags are not taken.
    if (m_ullPlayerCount == 0)
        return;
    if (m_FrameLoop.TakeStreamingDue())
    {
        CFramePhaseScope streaming(FRAME_PHASE_STREAMING);
        m_pObjectMgr->UpdateStreaming();
    }
    if (m_FrameLoop.TakeSyncDue())
    {
        CFramePhaseScope sync(FRAME_PHASE_SYNC);
        m_pObjectMgr->SendAllSync();
    }
}

void CBaseServer::MainLoop()
{
    m_FrameLoop.Configure(*this);
    SFrameSteps steps;
    steps.m_Frame = [this] { return RunFrame(); };
    // The auto-restart watcher exists only when enabled, and is created here rather than at start.
    if (m_bAutoRestart)
        m_pAutoRestart = std::make_unique<CResourceAutoRestart>(m_pResourceMgr.get());
    steps.m_AfterFrame = [this]
    {
        m_ConsoleInput.RunQueued(GetCommandHandlers(), m_pConsoleMachine);
        // Restarts happen here, between frames, as a console "restart" would.
        if (m_pAutoRestart != nullptr)
            m_pAutoRestart->Poll();
        AfterFrame();
    };
    steps.m_PublishMetrics = [this] { PublishMetrics(); };
    steps.m_HasPlayers = [this] { return m_ullPlayerCount > 0; };
    steps.m_TimeUntilTimer = [this]
    {
        // Without a resource manager there is never a timer due, reported as infinity.
        return m_pResourceMgr != nullptr ? m_pResourceMgr->GetTimers().GetTimeUntilNextDue()
                                         : std::numeric_limits<double>::infinity();
    };
    m_FrameLoop.Run(steps, *this);
    // Runs once Run returns, after the last frame.
    m_ServiceNotifier.Stopping();
}

void CBaseServer::AfterFrame()
{
    Context* pContext = Context::GetCurrent();
    // TakeHangup is checked only when there is a context, so a hangup waits until one exists.
    if (pContext != nullptr && TakeHangup())
    {
        // The old file (renamed by a log rotation, say) gets its closing banner; the path is opened afresh.
        pContext->GetFileLog().Close();
        OpenLogFile(m_strLogPath, pContext->GetFileLog().GetTimestampFormat());
        Log("Log file reopened");
    }
    if (pContext != nullptr)
        pContext->GetFileLog().Flush();
    m_ServiceNotifier.Pulse(m_ullPlayerCount, m_iMaxPlayers);
}

void CBaseServer::UserChat(CNetMachine* pMachine, const char* szText, size_t uiLength)
{
    // The client messages part decides whether and how the line goes out; nothing is sent when it
    // returns no line.
    if (std::optional<std::string> line = m_pClientMessages->UserChat(pMachine, szText, uiLength))
        SendChat(nullptr, line->data(), line->size(), CHAT_TYPE_CHAT);
}

SServerStatus CBaseServer::DescribeStatus() const
{
    SServerStatus status;
    // A fresh status differs in every field, so the change result is ignored here.
    RefreshStatus(status);
    return status;
}

bool CBaseServer::RefreshStatus(SServerStatus& status) const
{
    // Compared before copied: this runs every frame, and copying the player list every time was a cost of its own.
    bool bChanged = false;
    auto update = [&bChanged](auto& field, const auto& value)
    {
        if (field == value)
            return;
        field = value;
        bChanged = true;
    };
    update(status.m_strServerName, m_strServerName);
    update(status.m_strGameMode, m_strGameMode);
    update(status.m_strGameName, m_strGameName);
    update(status.m_iGameId, static_cast<int32_t>(m_GameId));
    update(status.m_uiProtocolVersion, m_uiProtocolVersion);
    update(status.m_usPort, m_usPort);
    update(status.m_iMaxPlayers, m_iMaxPlayers);
    update(status.m_ullPlayerCount, m_ullPlayerCount);
    update(status.m_bPassword, m_Password.IsSet());
    update(status.m_bConsole, m_pConsoleMachine != nullptr);
    update(status.m_MinClientVersion, m_MinClientVersion);
    update(status.m_Rules, m_Rules);
    update(status.m_strServerListingURL, m_strServerListingURL);
    size_t uiPlayers = 0;
    // Entries are reused in slot order, and only fields that differ count as changes; a new slot
    // appends an entry.
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = m_Machines.GetMachine(i);
        if (pMachine == nullptr)
            continue;
        if (uiPlayers == status.m_Players.size())
        {
            status.m_Players.emplace_back();
            bChanged = true;
        }
        SServerStatus::SPlayer& entry = status.m_Players[uiPlayers++];
        update(entry.m_iSlot, i);
        update(entry.m_strName, pMachine->m_sName);
        update(entry.m_strGameName, pMachine->m_sGameName);
        update(entry.m_bConsole, pMachine->m_bConsole);
    }
    // Extra old entries are trimmed: three entries last time and two machines now resize to two
    // and count as a change.
    if (status.m_Players.size() != uiPlayers)
    {
        status.m_Players.resize(uiPlayers);
        bChanged = true;
    }
    return bChanged;
}

void CBaseServer::PublishMetrics()
{
    // Metrics are rendered only while the HTTP server runs, since it is what publishes them.
    if (!m_HttpServer.IsStarted())
        return;
    CServerMetrics::SFigures figures;
    figures.m_ullPlayers = m_ullPlayerCount;
    m_pObjectMgr->ForEachElement(
        [&](CNetObject* pObject)
        {
            ReflectedClass* pClass = pObject->GetReflectedClass();
            // Elements without a reflected class are counted under "Element".
            ++figures.m_ElementsByType[pClass != nullptr ? pClass->GetName() : "Element"];
        });
    figures.m_pFrameProfile = &m_FrameLoop.GetProfile();
    if (CNetServer* pNetServer = GetNetServer())
        figures.m_Network = pNetServer->GetStatistics();
    figures.m_ullSyncRecords = m_pObjectMgr->GetSyncRecordsSent();
    figures.m_ullSyncBytes = m_pObjectMgr->GetSyncBytesSent();
    figures.m_ullDownloads = m_HttpServer.GetDownloadCount();
    figures.m_ullDownloadBytes = m_HttpServer.GetDownloadBytes();
    m_HttpServer.PublishMetrics(CServerMetrics::Render(figures));
}

void CBaseServer::SendTo(CNetMachine* pClient, Packet* pPacket)
{
    if (pClient == nullptr)
    {
        // A null client means everyone, as a reliable broadcast.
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
    // The name is cut to MAX_SETTING_LENGTH; a 100-character name keeps its first 63. szName must
    // not be null, since strnlen reads it.
    m_strServerName.assign(szName, strnlen(szName, MAX_SETTING_LENGTH));
    m_pMasterlist->SetName(m_strServerName.data(), m_strServerName.size());
    // Every client is sent the new name, and the masterlist gets it above.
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
    // A given machine is sent the packet through its own SendPacket, not through SendTo, so the
    // console check there does not apply.
    if (pMachine != nullptr)
        pMachine->SendPacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
    else
        SendTo(nullptr, pPacket);
}

void CBaseServer::SendChatExcept(CNetMachine* pExcept, const char* szText, size_t uiLength, uint32_t uiValue)
{
    Strong<Packet> pPacket = NewChatPacket(szText, uiLength, uiValue);
    // The object manager sends to every client except pExcept.
    m_pObjectMgr->SendPacketExcluding(pPacket, pExcept);
}

bool CBaseServer::OnPlayerConnect(void* pPeer)
{
    char szAddress[256] = {};
    GetPeerIP(pPeer, szAddress, sizeof(szAddress));
    Log("CONNECT: %s is attempting to connect", szAddress);
    // The handshake deadline starts before scripts run, so even a peer a script leaves alone must
    // finish the handshake in time.
    m_Admission.OnPeerConnected(pPeer, OS::GetTicks());
    CArgumentArray arguments(1);
    arguments.AddString(szAddress);
    if (TriggerServerEvent(m_pOnPlayerConnect, arguments))
        return true;
    // A script that cancels the connection expects the peer to be refused, not admitted anyway.
    DisconnectPeer(pPeer, DISCONNECT_FAILED);
    return false;
}

void CBaseServer::ProcessPacket(void* pPeer, unsigned int uiPacketId, Stream* pPayload)
{
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (uiPacketId == PACKET_CONNECT)
    {
        // Only peers without a machine handshake; a repeated connect from a client is ignored.
        if (pClient == nullptr)
        {
            if (std::optional<SAdmittedPeer> admitted = m_Admission.HandleHandshake(pPeer, pPayload))
                AcceptClient(*admitted);
        }
        return;
    }
    // Every other packet from a peer that is not a client is dropped.
    if (pClient == nullptr)
        return;
    // Log lines written while this packet is handled are tagged with the client's index.
    CLogClientScope logScope(pClient->m_iIndex);
    switch (uiPacketId)
    {
    case PACKET_JOINED:
        HandleJoined(pClient);
        break;
    case PACKET_CHAT:
        if (std::optional<std::string> line = m_pClientMessages->HandleChat(pClient, pPayload))
            SendChat(nullptr, line->data(), line->size(), CHAT_TYPE_CHAT);
        break;
    case PACKET_COMMAND:
        m_pClientMessages->HandleCommand(pClient, pPayload);
        break;
    case PACKET_NETWORK_EVENT:
        m_pClientMessages->HandleNetworkEvent(pClient, pPayload);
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

void CBaseServer::AcceptClient(const SAdmittedPeer& admitted)
{
    void* pPeer = admitted.m_pPeer;
    uint8_t ucGameId = admitted.m_ucGameId;
    // The admission already checked that a place is free, so the slot is expected to be valid
    // here.
    int iSlot = m_Machines.FindFreeSlot();
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(NewMachine());
    pClient->m_pPeer = pPeer;
    pClient->m_GameId = ucGameId;
    pClient->m_sGameName = std::string(CNetGamesList::FindName(ucGameId));
    pClient->m_Address = admitted.m_Address;
    pClient->m_sName = admitted.m_strName;
    // Streaming stays off until the client reports it has joined.
    pClient->m_bStreamingEnabled = false;
    m_Limits.Apply(pClient);
    // Deadline tracking ends before the machine takes its slot.
    m_Admission.OnPeerAdmitted(pPeer);
    m_Machines.SetMachine(iSlot, pClient);
    m_pOperatorCommands->OnJoined(iSlot);
    m_ullPlayerCount++;
    m_pMasterlist->PlayerAdd(iSlot, pClient->m_sName, pClient->m_sGameName);

    // Join handlers run before anything is sent, so values they set reach the client in the
    // packets below.
    TriggerClientEvent(m_pOnPlayerJoin, pClient);
    OnPlayerJoin(pClient);

    SendCVars(pClient);
    Strong<Packet> pAccepted = NewPacket(PACKET_CONNECT_ACCEPTED);
    CBinaryWriter writer(pAccepted);
    // Layout: uint32 slot, uint16 HTTP port, URL string, uint16 sync interval, a uint8 0, uint8
    // sync method.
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
    // One entry: a uint16 count of 1, the int32 slot, then the machine's own data.
    joinedWriter.WriteUInt16(1);
    joinedWriter.WriteInt32(iSlot);
    pClient->Write(pJoined);
    // Sent to every other machine; SendTo skips the console.
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pOther = m_Machines.GetMachine(i);
        if (pOther != nullptr && pOther != pClient.Get())
            SendTo(pOther, pJoined);
    }
    // The new client gets the full list, itself included.
    SendClientList(pClient);
}

void CBaseServer::SendClientList(CNetMachine* pClient)
{
    Strong<Packet> pList = NewPacket(PACKET_CLIENT_LIST);
    CBinaryWriter writer(pList);
    uint16_t usCount = 0;
    // The count is taken in a first pass because it is written before the entries; the console
    // machine counts too.
    for (int i = 0; i < MAX_MACHINES; i++)
        usCount += m_Machines.GetMachine(i) != nullptr ? 1 : 0;
    writer.WriteUInt16(usCount);
    // Max players is written as uint16 after the count.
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
    // Streaming starts only now, once the join is under way.
    pClient->m_bStreamingEnabled = true;
    Strong<Packet> pResources = NewPacket(PACKET_RESOURCE_LIST);
    // The resource list goes out before OnPlayerJoined scripts run, and JOIN_COMPLETE goes last.
    m_pResourceMgr->WriteClientInfo(pResources);
    SendTo(pClient, pResources);
    OnPlayerJoined(pClient);
    TriggerClientEvent(m_pOnPlayerJoined, pClient);
    pClient->SendPlayer();
    Strong<Packet> pComplete = NewPacket(PACKET_JOIN_COMPLETE);
    SendTo(pClient, pComplete);
}

void CBaseServer::HandleQuit(void* pPeer, Stream* pPayload)
{
    uint32_t uiReason = DISCONNECT_GRACEFUL;
    // A payload too short for the reason leaves it as graceful.
    if (!CBinaryReader(pPayload).ReadUInt32(&uiReason))
        uiReason = DISCONNECT_GRACEFUL;
    // The client is removed here first, then the transport disconnects the peer with the same
    // reason.
    OnPlayerDisconnect(pPeer, uiReason);
    DisconnectPeer(pPeer, uiReason);
}

void CBaseServer::OnSendBudgetExceeded(void* pPeer, size_t queuedBytes, size_t budget)
{
    char szAddress[64] = "";
    GetPeerIP(pPeer, szAddress, sizeof(szAddress));
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    // Peers that are not clients are logged with index -1 and "not joined".
    int iIndex = pClient != nullptr ? pClient->m_iIndex : -1;
    CLogClientScope logScope(iIndex);
    // Only logs; sizes are shifted to kilobytes, so 1572864 queued bytes show as 1536 KB. The name
    // is escaped to keep control characters out of the log.
    LogWarn("Disconnecting client %d (%s, %s): %zu KB queued for it, over its send budget of %zu KB", iIndex,
            pClient != nullptr ? StringManager::EscapeControlCharacters(pClient->m_sName).c_str() : "not joined",
            szAddress, queuedBytes >> 10, budget >> 10);
}

void CBaseServer::OnPlayerDisconnect(void* pPeer, unsigned int uiReason)
{
    // Admission forgets the peer first, whether or not it ever became a client.
    m_Admission.OnPeerLeft(pPeer);
    // Every client that leaves is removed, whatever its reason: a client quitting with reason 12 must not keep its
    // slot for ever.
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (pClient == nullptr)
        return;
    // The extra reference keeps the machine alive through the quit handlers, the element manager's
    // cleanup and the removal from the table.
    Strong<CNetMachine> pKeep = Strong<CNetMachine>::Share(pClient);
    CArgumentArray arguments(2);
    arguments.AddObject(pClient);
    arguments.AddNumber(uiReason);
    // The quit event runs while the client still holds its slot, so handlers can read it.
    TriggerServerEvent(m_pOnPlayerQuit, arguments);
    m_pObjectMgr->OnClientDisconnect(pClient);
    int iIndex = pClient->m_iIndex;
    // Guarded so the count never wraps below zero.
    if (m_ullPlayerCount > 0)
        m_ullPlayerCount--;
    m_pMasterlist->PlayerRemove(iIndex);
    // Index and peer are cleared before removal, so any remaining holder of the machine sees it as
    // gone.
    pClient->m_iIndex = -1;
    pClient->m_pPeer = nullptr;
    m_Machines.RemoveMachine(iIndex);

    Strong<Packet> pLeft = NewPacket(PACKET_CLIENT_LEFT);
    CBinaryWriter writer(pLeft);
    writer.WriteUInt16(1);
    writer.WriteInt32(iIndex);
    // Everyone is told which slot left, using the index saved before it was cleared.
    SendTo(nullptr, pLeft);
}
