#pragma once

#include "CommandLineOptions.h"
#include "Engine/Lockable.h"
#include "Engine/PumpedEventLoop.h"
#include "Engine/Signalable.h"
#include "Engine/Thread.h"
#include "Engine/TimeManager.h"
#include "Multiplayer/NetMachines.h"
#include "Scripting/CommandHandlers.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The server application: start-up, the frame loop, console input and shutdown. The game server derives from it.
class CBaseServer
{
public:
    CBaseServer();
    virtual ~CBaseServer();
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    // Opens and reads the configuration file; false after logging why.
    bool LoadConfig(const char* szPath);
    void ApplyCommandLine(const CommandLineOptions& options);
    bool StartServer();
    bool StartInputThread();
    void StopInputThread();
    void RunCommandLineFile();
    void MainLoop();

    // Ends the main loop at the next frame.
    void RequestQuit();
    // Async-signal-safe: only sets a flag that the main loop reads.
    void Interrupt() { m_bInterrupted = true; }

    virtual Orvane3D::CNetMachine* NewMachine();
    void UserChat(Orvane3D::CNetMachine* pMachine, const char* szText, size_t uiLength);
    virtual void OnProcess(const Orvane3D::FrameTimeInfo* pFrameTime);

    Orvane3D::CCommandHandlers& GetCommandHandlers() { return m_CommandHandlers; }
    Orvane3D::CNetMachines& GetMachines() { return m_Machines; }
    Orvane3D::CNetMachine* GetConsoleMachine() const { return m_pConsoleMachine; }
    Orvane3D::CPumpedEventLoop& GetConsoleInput() { return m_ConsoleInput; }
    uint64_t GetPlayerCount() const { return m_ullPlayerCount; }

    // Configured values (built-in defaults until the configuration is read).
    uint16_t m_usPort = 22000;
    uint16_t m_usHTTPPort = 22000;
    uint16_t m_usRConPort = 23000;
    int32_t m_iMaxPlayers = 32;
    std::string m_strBindIP;
    bool m_bMultithreaded = true;
    uint16_t m_usSyncInterval = 30;
    uint16_t m_usStreamInterval = 1000;
    int32_t m_GameId = 1;
    std::string m_strGameName = "gta:iii";

protected:
    bool IsQuitRequested();
    void ProcessConsoleInput();
    static int InputThreadMain(Orvane3D::Thread* pThread, void* pUser);
    void InputThread();
    void RegisterConsoleCommands();

    Orvane3D::CLockable m_ProcessLock;
    bool m_bQuit = false;
    Orvane3D::Signalable m_QuitSignal;
    std::atomic<bool> m_bInterrupted{false};
    Orvane3D::TimeManager m_FrameTimer;
    uint64_t m_ullPlayerCount = 0;
    uint64_t m_ullNextStreamTime = 0;
    uint64_t m_ullNextSyncTime = 0;
    Orvane3D::CPumpedEventLoop m_ConsoleInput;
    Orvane3D::CCommandHandlers m_CommandHandlers;
    Orvane3D::CNetMachines m_Machines;
    Orvane3D::CNetMachine* m_pConsoleMachine = nullptr;
    std::unique_ptr<Orvane3D::Thread> m_pInputThread;
};
