#pragma once

#include "Engine/Logger.h"

#include <ctime>
#include <string>

namespace Orvane3D
{
// How log lines are printed on standard output.
enum class eConsoleLogFormat
{
    // The level's colour around the text.
    COLOUR,
    // The text alone, for a pipe or a file.
    PLAIN,
    // One JSON object a line, for log shippers.
    JSON,
};

// Until a format is chosen, lines are coloured when standard output is a terminal and plain otherwise.
void SetConsoleLogFormat(eConsoleLogFormat format);
eConsoleLogFormat GetConsoleLogFormat();
// The text format that suits standard output: colour on a terminal, plain elsewhere.
eConsoleLogFormat GetTextConsoleLogFormat();

// One log line for the console in the chosen format, ending in a line feed. A JSON line carries the time (UTC, with
// milliseconds), the level, the text (bytes that are not UTF-8 become U+FFFD) and, when the line is about a client
// (iClient is not negative), the client's id.
std::string FormatConsoleLine(eLogType type, const char* szText);
std::string FormatJsonLogLine(eLogType type, const char* szText, timespec time, int iClient);
} // namespace Orvane3D
