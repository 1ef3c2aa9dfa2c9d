/*
 * Forwards plain and printf-style log text to LogMessage. LogFormatted formats into a 4096-byte
 * buffer, truncating longer text, and then goes through Log.
 */
#include "Engine/Logger.h"

#include "Engine/Context.h"

#include <cstdarg>
#include <cstdio>

namespace Orvane3D
{
void Logger::Log(eLogType type, const char* szText)
{
    // Passing the text through "%s" keeps any '%' in it from being read as a format directive.
    LogMessage(type, "%s", szText);
}

void Logger::LogFormatted(eLogType type, const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    Log(type, szBuffer);
}
} // namespace Orvane3D
