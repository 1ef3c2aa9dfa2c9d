#include "Engine/Interrupt.h"

#include "Engine/ScriptGuard.h"

#include <atomic>
#include <csignal>

namespace Orvane3D
{
namespace
{
std::atomic<QuitProcedure> QuitProc{nullptr};
static_assert(std::atomic<QuitProcedure>::is_always_lock_free);
std::atomic<bool> Hangup{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void hangup_handler(int)
{
    Hangup = true;
}

bool Install(int iSignal, void (*pHandler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = pHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(iSignal, &action, nullptr) == 0;
}
} // namespace

void SetQuitProc(QuitProcedure pProcedure)
{
    QuitProc = pProcedure;
}

QuitProcedure GetQuitProc()
{
    return QuitProc;
}

void sigint_handler(int iSignal)
{
    QuitProcedure pProcedure = QuitProc.exchange(nullptr);
    if (pProcedure != nullptr)
    {
        pProcedure();
        return;
    }
    // The first stop signal asked the main loop to end, which it cannot while a script holds the main thread (with
    // the time budget turned off): a second one ends the process the way the signal does by default.
    if (CScriptGuard::IsAnyScriptRunning())
    {
        signal(iSignal, SIG_DFL);
        raise(iSignal);
    }
}

bool InstallInterruptHandler()
{
    bool bInterrupt = Install(SIGINT, &sigint_handler);
    bool bTerminate = Install(SIGTERM, &sigint_handler);
    bool bHangup = Install(SIGHUP, &hangup_handler);
    return bInterrupt && bTerminate && bHangup;
}

bool TakeHangup()
{
    return Hangup.exchange(false);
}
} // namespace Orvane3D
