/*
 * Turns off the echo of standard input and puts it back later. The settings found before hiding
 * are saved once under a lock, and an atexit hook is registered the first time, so the terminal is
 * restored even when Restore is never called.
 */
#include "Core/TerminalEcho.h"

#include <cstdlib>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace
{
std::mutex g_Lock;
termios g_Saved{};
bool g_bHidden = false;
std::once_flag g_AtExit;
} // namespace

bool CTerminalEcho::Hide()
{
    if (isatty(STDIN_FILENO) == 0)
        return false;
    std::lock_guard<std::mutex> lock(g_Lock);
    // A second Hide keeps the settings saved by the first, so Restore still returns to the
    // original state.
    if (g_bHidden)
        return true;
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) != 0)
        return false;
    termios quiet = current;
    // The line feed still shows, so that the next output starts on a line of its own.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also drops any input that was typed but not yet read.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
        return false;
    // The settings are saved only after the change succeeded, so a failed Hide leaves Restore with
    // nothing to do.
    g_Saved = current;
    g_bHidden = true;
    std::call_once(g_AtExit, [] { atexit(&CTerminalEcho::Restore); });
    return true;
}

void CTerminalEcho::Restore()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    if (!g_bHidden)
        return;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_Saved);
    g_bHidden = false;
}
