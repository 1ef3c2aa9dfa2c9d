/*
 * Keeps the last error message in a fixed 1 KiB global buffer and logs failed assertions as
 * errors. SetError formats into a 4 KiB buffer, keeps at most 1023 bytes and always returns false,
 * so callers can write return SetError(...).
 */
#include "Engine/Error.h"

#include "Engine/Context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Orvane3D
{
char g_szError[1024] = {};
bool g_bAsserts = true;

bool SetError(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    size_t uiLength = strnlen(szBuffer, sizeof(g_szError) - 1);
    memcpy(g_szError, szBuffer, uiLength);
    g_szError[uiLength] = '\0';
    return false;
}

void _GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
    LogError("Assertion failed!\n\nFile: %s\nFunction: %s\nLine: %d\n\nExpression: %s", szFile, szFunction, iLine,
             szExpression);
}
} // namespace Orvane3D
