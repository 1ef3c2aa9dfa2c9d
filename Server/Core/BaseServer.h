#pragma once

#include "Admin/BanList.h"
#include "Admin/PersistentBans.h"
#include "Admin/RostaneGameProtocolHandler.h"
#include "Admin/ServerStatus.h"
#include "Core/Admission.h"
#include "Core/ClientMessages.h"
#include "Core/CommandLineOptions.h"
#include "Core/ConsoleInput.h"
#include "Core/FrameLoop.h"
#include "Core/ScriptDatabase.h"
#include "Core/ServerResourceMgr.h"
#include "Core/ServerSettings.h"
#include "Core/ServiceNotifier.h"
#include "Engine/CVarSystem.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Lockable.h"
#include "Engine/NativeModules.h"
#include "Engine/Scripting.h"
#include "Engine/Signalable.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScripting.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/HttpServer.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetServerSender.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Network/Packet.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ElementEvents.h"
#include "Scripting/ResourceAutoRestart.h"
#include "SquirrelScripting/SqScripting.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMasterlistAnnouncer;
class COperatorCommands;
class CRConServer;
class CServerConfiguration;
class CWebAdmin;

// The server application: it owns the transport, the scripting, the resources and the roles beside the game port, and
// wires them together. The jobs have classes of their own: the settings and their reading (CServerSettings,
// CServerConfiguration), the frame loop's timing (CFrameLoop), console input (CConsoleInput), the handshake
// (CAdmission) and what joined clients say (CClientMessages). The game server derives from it.
class CBaseServer : public Orvane3D::CNetServerCompatibilityShim, public CServerSettings
{
public:
    CBaseServer();
    // A server whose elements are managed by the given manager (the game server's own kind).
    explicit CBaseServer(std::unique_ptr<Orvane3D::CNetObjectMgr> pObjectMgr);
    ~CBaseServer() override;
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    // Opens and reads the configuration file; false after logging why.
    bool LoadConfig(const char* szPath);
    virtual bool ParseConfig(const CServerConfiguration& config);
    // Applies the command-line values over the configured ones; false after logging why.
    bool ApplyCommandLine(const CommandLineOptions& options);
    bool StartServer();
    bool StartInputThread() { return m_ConsoleInput.Start(); }
    void StopInputThread() { m_ConsoleInput.Stop(); }
    // Starts the configured resources, then tells scripts that the server has started.
    void StartInitialResources();
    void RunCommandLineFile();
    // Runs frames until a quit is requested; the timing settings are taken as they stand now.
    void MainLoop();
    // One frame of the main loop under the process lock; false when a quit was requested.
    bool RunFrame();
    // Held by the main loop for each frame; other threads take it to touch server state between frames.
    Orvane3D::CLockable& GetProcessLock() { return m_ProcessLock; }

    // Ends the main loop at the next frame.
    void RequestQuit();
    // Async-signal-safe: only sets a flag that the main loop reads.
    void Interrupt() { m_bInterrupted = true; }

    virtual Orvane3D::CNetMachine* NewMachine();

    // The transport's events, on the main thread.
    bool OnPlayerConnect(void* pPeer) override;
    void ProcessPacket(void* pPeer, unsigned int uiPacketId, Orvane3D::Stream* pPayload) override;
    void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override;
    void OnSendBudgetExceeded(void* pPeer, size_t queuedBytes, size_t budget) override;
    // Server-browser queries on the game port; may arrive on the network thread.
    bool ReceiveDatagram(Orvane3D::INetSocket* pSocket) override;
    virtual void OnPlayerJoin(Orvane3D::CNetMachine* pClient) {}
    virtual void OnPlayerJoined(Orvane3D::CNetMachine* pClient) {}

    void SendCVars(Orvane3D::CNetMachine* pClient);
    void SendGameMode(Orvane3D::CNetMachine* pClient);
    void SendServerName(Orvane3D::CNetMachine* pClient);
    // A chat line to one client, or to every peer when the machine is null. The value is a colour for script
    // messages and 1 for a relayed player line.
    void SendChat(Orvane3D::CNetMachine* pMachine, const char* szText, size_t uiLength, uint32_t uiValue);
    // A chat line to every client but the console and the one left out.
    void SendChatExcept(Orvane3D::CNetMachine* pExcept, const char* szText, size_t uiLength, uint32_t uiValue);
    // Sends to one client (never to the console machine), or to every connected peer when the client is null.
    void SendTo(Orvane3D::CNetMachine* pClient, Orvane3D::Packet* pPacket);
    bool IsNameInUse(const char* szName) const { return m_Admission.IsNameInUse(szName); }
    // A line the client says: offered to scripts, logged and sent to everyone.
    void UserChat(Orvane3D::CNetMachine* pMachine, const char* szText, size_t uiLength);
    virtual void OnProcess(const Orvane3D::FrameTimeInfo* pFrameTime);

    Orvane3D::CCommandHandlers& GetCommandHandlers() { return m_pResourceMgr->GetCommands(); }
    CServerResourceMgr& GetResourceMgr() { return *m_pResourceMgr; }
    // The scripts' HTTP requests; null once the server is shutting down.
    Orvane3D::CHTTPMgr* GetHTTPMgr() const { return m_pHTTPMgr.get(); }
    Orvane3D::CEventHandlers& GetEvents() { return m_pResourceMgr->GetEvents(); }
    Orvane3D::CNetMachines& GetMachines() { return m_Machines; }
    Orvane3D::CNetObjectMgr& GetObjectMgr() { return *m_pObjectMgr; }
    Orvane3D::CNetMachine* GetConsoleMachine() const { return m_pConsoleMachine; }
    Orvane3D::CPumpedEventLoop& GetConsoleInput() { return m_ConsoleInput.GetQueue(); }
    uint64_t GetPlayerCount() const { return m_ullPlayerCount; }

    using tRule = SServerRule;
    // Red, the colour of what an operator tells a player (why they were kicked).
    static constexpr uint32_t OPERATOR_NOTICE_COLOUR = 0xFFFF0000;

    // Replaces the value of a rule of that exact name in place, else appends the rule.
    void SetRule(const char* szName, const char* szValue);
    // Null when no rule has that name.
    const char* GetRule(const char* szName) const;
    // In the order the rules were first set.
    const std::vector<tRule>& GetRules() const { return m_Rules; }
    CBanList& GetBanList() { return m_BanList; }
    // Bans as the natives and the console commands make them: kept in the database unless persistentbans is off.
    CPersistentBans& GetBans() { return m_Bans; }
    // Null before the server has started.
    Orvane3D::CDatabase* GetDatabase() const { return m_pDatabase.get(); }
    // Keep at most 63 characters and tell every client.
    void SetServerName(const char* szName);
    void SetGameMode(const char* szGameMode);
    Orvane3D::CVarSystem& GetCVars() { return m_CVars; }
    // The named constants that scripts see.
    Orvane3D::CDefineHandlers& GetDefines() { return m_pScripting->GetDefineHandlers(); }
    Orvane3D::CScripting& GetScripting() { return *m_pScripting; }
    Orvane3D::CNativeModules& GetModules() { return *m_pModules; }
    const std::vector<std::string>& GetStartList() const { return m_StartList; }

    // What server browsers and the server list are shown, as it stands now.
    SServerStatus DescribeStatus() const;
    // Brings a status up to date in place; true when anything in it changed.
    bool RefreshStatus(SServerStatus& status) const;

protected:
    // Makes the admitted peer a client in a free slot and tells everyone.
    void AcceptClient(const SAdmittedPeer& admitted);
    void HandleJoined(Orvane3D::CNetMachine* pClient);
    void HandleQuit(void* pPeer, Orvane3D::Stream* pPayload);
    void SendClientList(Orvane3D::CNetMachine* pClient);
    // Streaming every stream interval and sync every sync interval, while players are in.
    void UpdateElements();
    // Hands the HTTP server the figures "/metrics" answers with.
    void PublishMetrics();
    bool IsQuitRequested();
    // Between frames: the log written through, the log file reopened after a SIGHUP, the service manager told.
    void AfterFrame();
    void OpenLogFile(const std::string& strPath, const std::string& strTimestampFormat);
    void ReadResources(const CServerConfiguration& config);
    void ReadNamedValues(const CServerConfiguration& config, const char* szElement, bool bCVars);
    void RegisterConsoleCommands();
    // Opens the configured database and loads the bans from it; false after logging why, naming the database.
    bool OpenDatabase();
    // Builds the web admin panel and hands it the HTTP server's "/admin/" paths; false after logging why.
    bool StartWebAdmin();
    void RegisterFunctions();
    void CreateServerEvents();
    // A non-cancellable event whose one argument is the client.
    void TriggerClientEvent(Orvane3D::CEventType* pType, Orvane3D::CNetMachine* pClient);

    Orvane3D::CLockable m_ProcessLock;
    bool m_bQuit = false;
    Orvane3D::Signalable m_QuitSignal;
    std::atomic<bool> m_bInterrupted{false};
    uint64_t m_ullPlayerCount = 0;
    CFrameLoop m_FrameLoop;
    CConsoleInput m_ConsoleInput;
    CServiceNotifier m_ServiceNotifier;
    // Refreshed in the frame before the query answer and the server list read it.
    SServerStatus m_Status;
    // The status changed where the query answer was not rebuilt after it.
    bool m_bQueryAnswerStale = true;
    // Module libraries are unmapped only after the registry and every VM that may hold their callbacks.
    std::unique_ptr<Orvane3D::CNativeModules> m_pModules;
    // The script VMs and the resource manager go before the registry they are entered in; the VMs outlive the
    // resources whose environments they hold.
    std::unique_ptr<Orvane3D::CScripting> m_pScripting;
    std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
    std::unique_ptr<Orvane3D::CLuaScripting> m_pLuaScripting;
    std::unique_ptr<Orvane3D::CSqScripting> m_pSqScripting;
    std::unique_ptr<Orvane3D::CJSScripting> m_pJSScripting;
    // Only with "autorestart" on.
    std::unique_ptr<Orvane3D::CResourceAutoRestart> m_pAutoRestart;
    std::unique_ptr<Orvane3D::CElementEvents> m_pElementEvents;
    Orvane3D::CEventType* m_pOnPlayerConnect = nullptr;
    Orvane3D::CEventType* m_pOnPlayerJoin = nullptr;
    Orvane3D::CEventType* m_pOnPlayerJoined = nullptr;
    Orvane3D::CEventType* m_pOnPlayerQuit = nullptr;
    Orvane3D::CEventType* m_pOnPlayerChat = nullptr;
    Orvane3D::CEventType* m_pOnPlayerCommand = nullptr;
    Orvane3D::CEventType* m_pOnProcess = nullptr;
    Orvane3D::CEventType* m_pOnServerStart = nullptr;
    Orvane3D::CNetMachines m_Machines;
    std::unique_ptr<Orvane3D::CNetServerSender> m_pElementSender;
    std::unique_ptr<Orvane3D::CNetObjectMgr> m_pObjectMgr;
    Orvane3D::CVarSystem m_CVars;
    std::vector<tRule> m_Rules;
    CBanList m_BanList;
    CPersistentBans m_Bans{m_BanList};
    // Reset first when the server goes, finishing the writes still queued without calling their completions.
    std::unique_ptr<Orvane3D::CDatabase> m_pDatabase;
    CScriptDatabase m_ScriptDatabase;
    std::unique_ptr<COperatorCommands> m_pOperatorCommands;
    std::vector<std::string> m_StartList;
    Orvane3D::CNetMachine* m_pConsoleMachine = nullptr;
    Orvane3D::CHttpServer m_HttpServer;
    std::unique_ptr<Orvane3D::CHTTPMgr> m_pHTTPMgr;
    CRostaneGameProtocolHandler m_QueryHandler{m_Status};
    std::unique_ptr<CRConServer> m_pRConServer;
    std::unique_ptr<CMasterlistAnnouncer> m_pMasterlist;
    // Only with "webadmin" on; it goes before the HTTP server that hands it requests.
    std::unique_ptr<CWebAdmin> m_pWebAdmin;
    CAdmission m_Admission{*this, *this, m_BanList, m_Machines, m_ullPlayerCount};
    std::unique_ptr<CClientMessages> m_pClientMessages;
};
