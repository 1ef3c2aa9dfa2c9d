#include "Core/ConsoleInput.h"

#include "Core/TerminalEcho.h"
#include "Engine/ThreadCB.h"
#include "Scripting/CommandHandlers.h"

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

void FreeConsoleLine(void* pLine)
{
    free(pLine);
}
} // namespace

CConsoleInput::CConsoleInput() : m_Lines(&FreeConsoleLine) {}

CConsoleInput::~CConsoleInput()
{
    Stop();
    m_Lines.Clear();
}

bool CConsoleInput::Start()
{
    auto pThread = std::make_unique<CThreadCB>("InputThread", &CConsoleInput::ThreadMain, this);
    if (!pThread->Start())
        return false;
    m_pThread = std::move(pThread);
    return true;
}

void CConsoleInput::TakeNextLine(std::function<void(const std::string&)> taker)
{
    m_Taker = std::move(taker);
    CTerminalEcho::Hide();
}

void CConsoleInput::Stop()
{
    CTerminalEcho::Restore();
    if (!m_pThread)
        return;
    m_StopSignal.Signal();
    m_pThread->Join();
    m_pThread.reset();
}

void CConsoleInput::RunQueued(CCommandHandlers& commands, CNetMachine* pConsole)
{
    if (m_Lines.GetPendingSignal().IsSignalled())
        m_Lines.Flush();
    for (size_t i = 0; i < m_Lines.Count(); i++)
    {
        std::string strLine = static_cast<const char*>(m_Lines.GetEvent(i));
        // The line feed that ended the line is not part of the command; a blank line is no command at all.
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        if (m_Taker)
        {
            auto taker = std::move(m_Taker);
            m_Taker = nullptr;
            CTerminalEcho::Restore();
            taker(strLine);
            continue;
        }
        if (strLine.empty() || strLine.size() > MAX_CONSOLE_LINE)
            continue;
        commands.ConsoleCommandOnly(strLine.c_str(), pConsole, true);
    }
    m_Lines.ClearWorking();
}

int CConsoleInput::ThreadMain(Thread*, void* pUser)
{
    static_cast<CConsoleInput*>(pUser)->ReadLines();
    return 0;
}

void CConsoleInput::ReadLines()
{
    // Standard input is polled rather than read with a blocking call, so the thread notices the stop signal and can
    // be joined at shutdown instead of being left behind blocked on a read.
    std::string strPending;
    bool bDiscarding = false;
    char szBuffer[INPUT_BUFFER_SIZE];
    while (!m_StopSignal.IsSignalled())
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, INPUT_POLL_MS) <= 0)
            continue;
        ssize_t iRead = read(STDIN_FILENO, szBuffer, sizeof(szBuffer));
        if (iRead <= 0)
        {
            // End of input or an error: try again every second, the server keeps running.
            m_StopSignal.WaitForSignal(1000u);
            continue;
        }
        for (ssize_t i = 0; i < iRead; i++)
        {
            char c = szBuffer[i];
            if (c == '\n')
            {
                if (!bDiscarding)
                    m_Lines.Push(strdup(strPending.c_str()));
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
