#pragma once

namespace Orvane3D
{
using QuitProcedure = void (*)();

// The procedure the first SIGINT calls. Only the first interrupt has an effect (the handler clears it), unless a
// script is running when another comes: that one ends the process.
void SetQuitProc(QuitProcedure pProcedure);
QuitProcedure GetQuitProc();

// The SIGINT handler. It only swaps the procedure out atomically and calls it, so the procedure must itself be
// async-signal-safe (set an atomic flag, nothing more).
void sigint_handler(int iSignal);

// Installs sigint_handler for SIGINT with sigaction; false when that fails.
bool InstallInterruptHandler();
} // namespace Orvane3D
