#pragma once

namespace Orvane3D
{
using QuitProcedure = void (*)();

// The procedure the first SIGINT or SIGTERM calls. Only the first stop signal has an effect (the handler clears it),
// unless a script is running when another comes: that one ends the process.
void SetQuitProc(QuitProcedure pProcedure);
QuitProcedure GetQuitProc();

// The handler of the stop signals (SIGINT, SIGTERM). It only swaps the procedure out atomically and calls it, so the
// procedure must itself be async-signal-safe (set an atomic flag, nothing more).
void sigint_handler(int iSignal);

// Installs sigint_handler for SIGINT and SIGTERM, and a handler that records SIGHUP for TakeHangup, with sigaction;
// false when one of them fails.
bool InstallInterruptHandler();

// Whether a SIGHUP came since the last call.
bool TakeHangup();
} // namespace Orvane3D
