#include "BaseServer.h"

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/StandardStream.h"
#include "Engine/ThreadCB.h"
#include "ExitCommandHandler.h"
#include "SayCommandHandler.h"
#include "UnhandledCommandHandler2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace Orvane3D;

namespace
{
constexpr size_t MAX_CONSOLE_LINE = 255;
constexpr size_t INPUT_BUFFER_SIZE = 4096;
constexpr int INPUT_POLL_MS = 100;
constexpr uint32_t FRAME_SLEEP_PLAYERS_MS = 5;
constexpr uint32_t FRAME_SLEEP_IDLE_MS = 100;

void FreeConsoleLine(void* pLine)
{
    free(pLine);
}
} // namespace

CBaseServer::CBaseServer() : m_ConsoleInput(&FreeConsoleLine)
{
    RegisterConsoleCommands();
}

CBaseServer::~CBaseServer()
{
    m_ConsoleInput.Clear();
    m_pConsoleMachine = nullptr;
    m_Machines.Clear();
}

void CBaseServer::RegisterConsoleCommands()
{
    m_CommandHandlers.AddCommandHandler(new CSayCommandHandler(this), "say");
    m_CommandHandlers.AddCommandHandler(new CExitCommandHandler(this), "quit");
    m_CommandHandlers.AddCommandHandler(new CExitCommandHandler(this), "exit");
    m_CommandHandlers.AddUnhandledCmdProc(new CUnhandledCommandHandler2(this));
}

bool CBaseServer::LoadConfig(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    if (pFile == nullptr)
    {
        LogError("I can't start because server.xml doesn't exist...");
        return false;
    }
    fclose(pFile);
    return true;
}

void CBaseServer::ApplyCommandLine(const CommandLineOptions& options)
{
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
}

bool CBaseServer::StartServer()
{
    Log("Server is starting...");
    Log(m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    m_FrameTimer.Initialise(1.0 / 60.0, 0.0625);

    CNetMachine* pConsole = NewMachine();
    pConsole->m_sName = "Console";
    pConsole->m_GameId = m_GameId;
    pConsole->m_sGameName = m_strGameName;
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    m_Machines.SetMachine(CONSOLE_MACHINE_INDEX, pConsole);
    pConsole->Release();
    m_pConsoleMachine = pConsole;
    return true;
}

CNetMachine* CBaseServer::NewMachine()
{
    return new CNetMachine();
}

void CBaseServer::RunCommandLineFile()
{
    auto directory = OS::GetExecutableDirectory();
    if (!directory)
        return;
    std::string strPath = *directory + "commandline.txt";
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return;
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CStandardStream(pFile));
    m_CommandHandlers.DoCommandLine(pStream, true);
}

void CBaseServer::UserChat(CNetMachine* pMachine, const char* szText, size_t uiLength)
{
    if (pMachine == nullptr)
        return;
    std::string strLine = pMachine->m_sName + ": " + std::string(szText, strnlen(szText, uiLength));
    Log("%s", strLine.c_str());
}

void CBaseServer::OnProcess(const FrameTimeInfo*) {}

void CBaseServer::RequestQuit()
{
    m_bQuit = true;
    m_QuitSignal.Signal();
}

bool CBaseServer::IsQuitRequested()
{
    if (m_bInterrupted && !m_QuitSignal.IsSignalled())
        m_QuitSignal.Signal();
    return m_QuitSignal.IsSignalled();
}

void CBaseServer::MainLoop()
{
    for (;;)
    {
        {
            CLockable::CLock lock(m_ProcessLock);
            const FrameTimeInfo& frameTime = m_FrameTimer.Process();
            if (m_bQuit || IsQuitRequested())
                return;
            OnProcess(&frameTime);
        }
        ProcessConsoleInput();
        usleep((m_ullPlayerCount > 0 ? FRAME_SLEEP_PLAYERS_MS : FRAME_SLEEP_IDLE_MS) * 1000);
    }
}

void CBaseServer::ProcessConsoleInput()
{
    if (m_ConsoleInput.GetPendingSignal().IsSignalled())
        m_ConsoleInput.Flush();
    for (size_t i = 0; i < m_ConsoleInput.Count(); i++)
    {
        std::string strLine = static_cast<const char*>(m_ConsoleInput.GetEvent(i));
        // The line feed that ended the line is not part of the command; a blank line is no command at all.
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        if (strLine.empty() || strLine.size() > MAX_CONSOLE_LINE)
            continue;
        m_CommandHandlers.ConsoleCommandOnly(strLine.c_str(), m_pConsoleMachine, true);
    }
    m_ConsoleInput.ClearWorking();
}

bool CBaseServer::StartInputThread()
{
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
