#pragma once

// Switches the echo of standard input off while a secret is typed, when standard input is a terminal; from a pipe or
// a file nothing changes. The terminal's settings are put back by Restore, and also when the process exits.
class CTerminalEcho
{
public:
    // Turns the echo off; false when standard input is no terminal or its settings cannot be changed.
    static bool Hide();
    // Puts back the settings Hide found; nothing when the echo is not hidden. Safe from any thread.
    static void Restore();
};
