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
} // namespace

void SetQuitProc(QuitProcedure pProcedure)
{
    QuitProc = pProcedure;
}

QuitProcedure GetQuitProc()
{
    return QuitProc;
}

void sigint_handler(int)
{
    QuitProcedure pProcedure = QuitProc.exchange(nullptr);
    if (pProcedure != nullptr)
    {
        pProcedure();
        return;
    }
    // The first interrupt asked the main loop to end, which it cannot while a script holds the main thread (with
    // the time budget turned off): a second one ends the process.
    if (CScriptGuard::IsAnyScriptRunning())
    {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

bool InstallInterruptHandler()
{
    struct sigaction action
    {
    };
    action.sa_handler = &sigint_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(SIGINT, &action, nullptr) == 0;
}
} // namespace Orvane3D
