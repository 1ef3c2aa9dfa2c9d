#pragma once

#include "Engine/PumpedEventLoop.h"
#include "Engine/Signalable.h"
#include "Engine/Thread.h"

#include <functional>
#include <memory>
#include <string>

namespace Orvane3D
{
class CCommandHandlers;
class CNetMachine;
} // namespace Orvane3D

// Console commands typed on standard input: a thread of its own reads whole lines and queues them, and the main loop
// runs them between frames.
class CConsoleInput
{
public:
    CConsoleInput();
    ~CConsoleInput();
    CConsoleInput(const CConsoleInput&) = delete;
    CConsoleInput& operator=(const CConsoleInput&) = delete;

    bool Start();
    // Ends the reading thread and waits for it.
    void Stop();
    // Runs the lines queued since the last call as commands of the given (console) machine.
    void RunQueued(Orvane3D::CCommandHandlers& commands, Orvane3D::CNetMachine* pConsole);
    Orvane3D::CPumpedEventLoop& GetQueue() { return m_Lines; }
    // The next line typed goes to the function instead of running as a command (a password that is asked for); on a
    // terminal it is not echoed.
    void TakeNextLine(std::function<void(const std::string&)> taker);

private:
    static int ThreadMain(Orvane3D::Thread* pThread, void* pUser);
    void ReadLines();

    Orvane3D::CPumpedEventLoop m_Lines;
    Orvane3D::Signalable m_StopSignal;
    std::unique_ptr<Orvane3D::Thread> m_pThread;
    std::function<void(const std::string&)> m_Taker;
};
