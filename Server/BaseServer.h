#pragma once

#include "BanList.h"
#include "CommandLineOptions.h"
#include "Engine/BinaryReader.h"
#include "Engine/CVarSystem.h"
#include "Engine/DefineHandlers.h"
#include "Engine/FrameProfile.h"
#include "Engine/IntervalSchedule.h"
#include "Engine/Lockable.h"
#include "Engine/NativeModules.h"
#include "Engine/PasswordHash.h"
#include "Engine/PasswordVerifier.h"
#include "Engine/PumpedEventLoop.h"
#include "Engine/Scripting.h"
#include "Engine/Signalable.h"
#include "Engine/Thread.h"
#include "Engine/TimeManager.h"
#include "HandshakeDeadlines.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScripting.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/HttpServer.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetServerSender.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Network/Packet.h"
#include "RostaneGameProtocolHandler.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ElementEvents.h"
#include "ServerLimits.h"
#include "ServerResourceMgr.h"
#include "SquirrelScripting/SqScripting.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMasterlistAnnouncer;
class CRConServer;
class CServerConfiguration;

enum eSyncMethod
{
    SYNC_METHOD_NONE = 0,
    SYNC_METHOD_INTERVAL = 1,
    SYNC_METHOD_REPLAY = 2,
};

// The server application: start-up, the frame loop, console input and shutdown. The game server derives from it.
class CBaseServer : public Orvane3D::CNetServerCompatibilityShim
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
    // Opens the connection to the server list; false after logging why.
    bool StartMasterlist();
    bool StartInputThread();
    void StopInputThread();
    // Starts the configured resources, then tells scripts that the server has started.
    void StartInitialResources();
    void RunCommandLineFile();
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
    bool IsVersionAllowed(uint32_t uiMajor, uint32_t uiMinor, uint32_t uiPatch, uint32_t uiBuild) const;
    bool IsNameInUse(const char* szName) const;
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
    Orvane3D::CPumpedEventLoop& GetConsoleInput() { return m_ConsoleInput; }
    uint64_t GetPlayerCount() const { return m_ullPlayerCount; }

    struct tRule
    {
        std::string m_strName;
        std::string m_strValue;
    };

    // Replaces the value of a rule of that exact name in place, else appends the rule.
    void SetRule(const char* szName, const char* szValue);
    // Null when no rule has that name.
    const char* GetRule(const char* szName) const;
    // In the order the rules were first set.
    const std::vector<tRule>& GetRules() const { return m_Rules; }
    CBanList& GetBanList() { return m_BanList; }
    // Keep at most 63 characters and tell every client.
    void SetServerName(const char* szName);
    void SetGameMode(const char* szGameMode);
    Orvane3D::CVarSystem& GetCVars() { return m_CVars; }
    // The named constants that scripts see.
    Orvane3D::CDefineHandlers& GetDefines() { return m_pScripting->GetDefineHandlers(); }
    Orvane3D::CScripting& GetScripting() { return *m_pScripting; }
    Orvane3D::CNativeModules& GetModules() { return *m_pModules; }
    const std::vector<std::string>& GetStartList() const { return m_StartList; }

    // Configured values (built-in defaults until the configuration is read).
    std::string m_strBindIP;
    std::string m_strLogPath = "logs/ServerLog.log";
    std::string m_strServerName;
    std::string m_strGameMode;
    std::string m_strServerListingURL;
    bool m_bServerBrowser = false;
    int32_t m_iMaxPlayers = 32;
    bool m_bServerQuery = true;
    uint16_t m_usPort = 22000;
    uint16_t m_usHTTPPort = 22000;
    std::string m_strHTTPURL;
    uint16_t m_usRConPort = 23000;
    bool m_bHTTPServer = true;
    bool m_bRCon = false;
    Orvane3D::CPasswordHash m_RConPassword;
    uint16_t m_usSyncInterval = 30;
    int32_t m_iWaitEventTimeout = 5;
    eSyncMethod m_SyncMethod = SYNC_METHOD_INTERVAL;
    int32_t m_iSyncPacketPriority = 3;
    uint32_t m_uiSyncPacketFlags = 0;
    bool m_bDuplicateNames = false;
    bool m_bMultithreaded = true;
    // A frame longer than this many milliseconds logs a warning; 0 turns it off.
    uint32_t m_uiHitchWarningMs = 100;
    // The HTTP server answers "/metrics".
    bool m_bMetrics = false;
    std::array<int32_t, 4> m_MinClientVersion = {1, 0, 0, 0};
    Orvane3D::CPasswordHash m_Password;
    uint32_t m_uiProtocolVersion = 29;
    int32_t m_GameId = 1;
    std::string m_strGameName = "gta:iii";
    float m_fStreamInDistance = 100.0f;
    float m_fStreamOutDistance = 200.0f;
    uint16_t m_usStreamInterval = 1000;
    CServerLimits m_Limits;

protected:
    // A handshake waiting for the answer to its password check, with the part after the password.
    struct SPendingHandshake
    {
        void* m_pPeer;
        uint64_t m_ullTicket;
        Orvane3D::CIPAddress m_Address;
        std::string m_strAddress;
        std::vector<uint8_t> m_Rest;
    };

    void HandleHandshake(void* pPeer, Orvane3D::Stream* pPayload);
    // Reads the handshake from the name on and admits the client or refuses it.
    void CompleteHandshake(void* pPeer, const Orvane3D::CIPAddress& address, const char* szAddress,
                           Orvane3D::CBinaryReader& reader);
    bool Refuse(void* pPeer, uint32_t uiReason, const char* szFormat, const char* szSubject);
    void AcceptClient(void* pPeer, const Orvane3D::CIPAddress& address, const std::string& strName, uint8_t ucGameId);
    void HandleJoined(Orvane3D::CNetMachine* pClient);
    void HandleChat(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    void HandleCommand(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    void HandleNetworkEvent(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    // Takes one message from the client's bucket; false (with a throttled warning) when the message is dropped.
    bool AllowMessage(Orvane3D::CNetMachine* pClient, Orvane3D::CRateLimiter& limiter, const char* szKind,
                      int32_t iPerSecond);
    void HandleQuit(void* pPeer, Orvane3D::Stream* pPayload);
    void SendClientList(Orvane3D::CNetMachine* pClient);
    void ProcessPendingHandshakes();
    // Disconnects peers that did not complete the handshake in time.
    void DropSlowHandshakes();
    // Streaming every stream interval and sync every sync interval, while players are in.
    void UpdateElements();
    // Logs the frame that just ended when it took longer than the hitch warning allows.
    void WarnOfHitch(Orvane3D::CFrameProfile::Clock::duration length);
    // Hands the HTTP server the figures "/metrics" answers with.
    void PublishMetrics();
    bool IsQuitRequested();
    void OpenLogFile(const std::string& strPath, const std::string& strTimestampFormat);
    bool ReadMaxPlayers(const CServerConfiguration& config);
    bool ReadRemoteConsole(const CServerConfiguration& config);
    void ReadSync(const CServerConfiguration& config);
    void ReadResources(const CServerConfiguration& config);
    void ReadNamedValues(const CServerConfiguration& config, const char* szElement, bool bCVars);
    bool ReadStreaming(const CServerConfiguration& config);
    void ProcessConsoleInput();
    static int InputThreadMain(Orvane3D::Thread* pThread, void* pUser);
    void InputThread();
    void RegisterConsoleCommands();
    void RegisterFunctions();
    void CreateServerEvents();
    // Triggers a server event; false when a handler prevented the default of a cancellable one.
    bool TriggerServerEvent(Orvane3D::CEventType* pType, const Orvane3D::CArgumentArray& arguments);
    // A non-cancellable event whose one argument is the client.
    void TriggerClientEvent(Orvane3D::CEventType* pType, Orvane3D::CNetMachine* pClient);

    Orvane3D::CLockable m_ProcessLock;
    bool m_bQuit = false;
    Orvane3D::Signalable m_QuitSignal;
    std::atomic<bool> m_bInterrupted{false};
    Orvane3D::TimeManager m_FrameTimer;
    uint64_t m_ullPlayerCount = 0;
    uint64_t m_ullNextStreamTime = 0;
    Orvane3D::CIntervalSchedule m_SyncSchedule;
    Orvane3D::CFrameProfile m_FrameProfile;
    Orvane3D::CIntervalSchedule m_MetricsSchedule;
    Orvane3D::CPumpedEventLoop m_ConsoleInput;
    // Module libraries are unmapped only after the registry and every VM that may hold their callbacks.
    std::unique_ptr<Orvane3D::CNativeModules> m_pModules;
    // The script VMs and the resource manager go before the registry they are entered in; the VMs outlive the
    // resources whose environments they hold.
    std::unique_ptr<Orvane3D::CScripting> m_pScripting;
    std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
    std::unique_ptr<Orvane3D::CLuaScripting> m_pLuaScripting;
    std::unique_ptr<Orvane3D::CSqScripting> m_pSqScripting;
    std::unique_ptr<Orvane3D::CJSScripting> m_pJSScripting;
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
    std::vector<std::string> m_StartList;
    std::vector<SPendingHandshake> m_PendingHandshakes;
    CHandshakeDeadlines m_HandshakeDeadlines;
    Orvane3D::CPasswordVerifier m_PasswordVerifier;
    Orvane3D::CNetMachine* m_pConsoleMachine = nullptr;
    std::unique_ptr<Orvane3D::Thread> m_pInputThread;
    Orvane3D::CHttpServer m_HttpServer;
    std::unique_ptr<Orvane3D::CHTTPMgr> m_pHTTPMgr;
    CRostaneGameProtocolHandler m_QueryHandler{this};
    std::unique_ptr<CRConServer> m_pRConServer;
    std::unique_ptr<CMasterlistAnnouncer> m_pMasterlist;
};
