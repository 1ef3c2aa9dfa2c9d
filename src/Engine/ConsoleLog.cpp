/*
 * Turns one log message into a console line in one of three formats: ANSI-coloured, plain, or one
 * JSON object per line with UTC time, level name, text and an optional client number. The chosen
 * format is stored process-wide in an atomic. Until SetConsoleLogFormat picks one, the first
 * GetConsoleLogFormat call chooses colour when stdout is a terminal and plain otherwise, then
 * caches that choice. FormatConsoleLine is the entry point. JSON lines go through
 * FormatJsonLogLine, which escapes the text so that each line parses as JSON.
 */
#include "Engine/ConsoleLog.h"

#include "Engine/LogClientScope.h"
#include "Engine/UTF8Codec.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace Orvane3D
{
namespace
{
// -1 until chosen.
std::atomic<int> g_iFormat{-1};

const char* ColourOf(eLogType type)
{
    switch (type)
    {
    case LOG_WARN:
        return "\033[33;1m";
    case LOG_ERROR:
        return "\033[31;1m";
    case LOG_CRITICAL:
        return "\033[37;41m";
    default:
        // Types without their own colour (none, verbose, debug and info) print green.
        return "\033[32;1m";
    }
}

const char* LevelName(eLogType type)
{
    static constexpr const char* NAMES[] = {"none", "verbose", "debug", "info", "warn", "error", "critical"};
    // The table is indexed by the enum value, so its order follows LOG_NONE through LOG_CRITICAL;
    // anything outside that range prints as "none".
    return type >= LOG_NONE && type <= LOG_CRITICAL ? NAMES[type] : "none";
}

// A JSON string of the text; broken UTF-8 becomes U+FFFD so that the line stays valid JSON whatever a client sent.
void AppendJsonString(std::string& strOut, std::string_view text)
{
    strOut += '"';
    for (size_t i = 0; i < text.size();)
    {
        size_t uiConsumed = 0;
        char32_t character = 0;
        bool bValid = UTF8::Decode(text.data() + i, text.size() - i, uiConsumed, character) == UTF8::eDecodeResult::OK;
        // On a decode error only one byte is consumed, so decoding resumes at the next byte and
        // each bad byte yields its own U+FFFD.
        i += bValid ? uiConsumed : 1;
        if (!bValid)
            character = UTF8::REPLACEMENT_CHARACTER;
        if (character == '"' || character == '\\')
        {
            strOut += '\\';
            strOut += static_cast<char>(character);
        }
        else if (character < 0x20 || character == 0x7F)
        {
            char szEscape[8];
            snprintf(szEscape, sizeof(szEscape), "\\u%04x", static_cast<unsigned>(character));
            strOut += szEscape;
        }
        else
            UTF8::Append(strOut, character);
    }
    strOut += '"';
}
} // namespace

void SetConsoleLogFormat(eConsoleLogFormat format)
{
    g_iFormat = static_cast<int>(format);
}

eConsoleLogFormat GetTextConsoleLogFormat()
{
    return isatty(STDOUT_FILENO) ? eConsoleLogFormat::COLOUR : eConsoleLogFormat::PLAIN;
}

eConsoleLogFormat GetConsoleLogFormat()
{
    // Read once into a local so the check and the return see the same value even if another thread
    // sets the format meanwhile.
    int iFormat = g_iFormat;
    if (iFormat >= 0)
        return static_cast<eConsoleLogFormat>(iFormat);
    eConsoleLogFormat format = GetTextConsoleLogFormat();
    // Caching the detected format lets later calls skip isatty.
    g_iFormat = static_cast<int>(format);
    return format;
}

std::string FormatConsoleLine(eLogType type, const char* szText)
{
    switch (GetConsoleLogFormat())
    {
    case eConsoleLogFormat::COLOUR:
        return std::string(ColourOf(type)) + szText + "\033[0;0m\n";
    case eConsoleLogFormat::PLAIN:
        return std::string(szText) + "\n";
    case eConsoleLogFormat::JSON:
        // JSON leaves the switch and takes the timestamped path below.
        break;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return FormatJsonLogLine(type, szText, now, CLogClientScope::GetCurrent());
}

std::string FormatJsonLogLine(eLogType type, const char* szText, timespec time, int iClient)
{
    tm utc{};
    gmtime_r(&time.tv_sec, &utc);
    char szTime[64];
    size_t uiLength = strftime(szTime, sizeof(szTime), "%Y-%m-%dT%H:%M:%S", &utc);
    // Appends milliseconds after the seconds; for example tv_nsec 123456789 gives ".123Z".
    snprintf(szTime + uiLength, sizeof(szTime) - uiLength, ".%03ldZ", time.tv_nsec / 1000000);

    std::string strLine = "{\"time\":\"";
    strLine += szTime;
    strLine += "\",\"level\":\"";
    strLine += LevelName(type);
    strLine += "\",\"text\":";
    AppendJsonString(strLine, szText);
    // A negative client number leaves out the client field.
    if (iClient >= 0)
        strLine += ",\"client\":" + std::to_string(iClient);
    strLine += "}\n";
    return strLine;
}
} // namespace Orvane3D
