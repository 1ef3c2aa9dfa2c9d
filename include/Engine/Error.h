#pragma once

namespace Orvane3D
{
// The last error text, set by SetError and reported by module registration.
extern char g_szError[1024];
// Assertion reports are shown only while this is set; the server clears it at start-up.
extern bool g_bAsserts;

// Formats the text into g_szError (at most 1,023 characters) and returns false, so callers can write
// `return SetError(...)`.
bool SetError(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

void _GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

// A soft assertion: reports a failed check while assertion reports are enabled, and always returns the result so
// the caller handles the failed case.
inline bool SoftAssert(bool bCondition, const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
    if (!bCondition && g_bAsserts)
        _GShowAssert(szExpression, szFile, szFunction, iLine);
    return bCondition;
}
} // namespace Orvane3D
