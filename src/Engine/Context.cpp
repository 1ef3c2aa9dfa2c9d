/*
 * Sets up the engine context and routes log messages. Constructing a Context initialises the OS
 * layer when needed, makes the new context the process-wide current one, mounts the base directory
 * in a new file system and builds a user-agent string. LogMessageV formats a message into a 4 KiB
 * buffer, writes it to the file log and the console, and passes it to the installed tap, if any,
 * under a lock. The free logging functions forward to the current context when one exists;
 * otherwise they print to the console only.
 */
#include "Engine/Context.h"

#include "Engine/ConsoleLog.h"
#include "Engine/FileSystem.h"
#include "Engine/LogMute.h"
#include "Engine/OS.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/utsname.h>

namespace Orvane3D
{
namespace
{
// Points at the most recently constructed context; a destructor clears it only if it still points
// at that context.
std::atomic<Context*> g_pCurrentContext{nullptr};
std::mutex g_LogTapLock;
ILogTap* g_pLogTap = nullptr;
// Mirrors whether g_pLogTap is non-null, so the usual no-tap path skips the mutex.
std::atomic<bool> g_bLogTapped{false};

// Formats a message into the 4 KiB line buffer and drops one trailing line feed.
void FormatLine(char (&szBuffer)[4096], const char* szFormat, va_list args)
{
    // Output longer than 4095 bytes is cut off, and vsnprintf still terminates the buffer.
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    size_t uiLength = strlen(szBuffer);
    // Only one newline is dropped, so "text\n\n" keeps one.
    if (uiLength > 0 && szBuffer[uiLength - 1] == '\n')
        szBuffer[uiLength - 1] = '\0';
}

void PrintConsole(eLogType type, const char* szText)
{
    std::string strLine = FormatConsoleLine(type, szText);
    fwrite(strLine.data(), 1, strLine.size(), stdout);
    // Flushed after each line so output appears at once even when stdout is fully buffered, as it
    // is for a pipe or a file.
    fflush(stdout);
}
} // namespace

Context::Context()
{
    // The strftime pattern for each file log line: day/month/year, then the locale's time.
    m_FileLog.SetTimestampFormat("%d/%m/%Y - %X");
    if (!OS::IsInitialised())
        OS::Initialise();
    m_bInitialised = true;
    // A later Context replaces this one as current, and free-function log calls then go to that
    // one.
    g_pCurrentContext = this;
    // Seeds rand from the wall-clock second, so contexts created within the same second share a
    // sequence.
    srand(static_cast<unsigned>(time(nullptr)));
    m_pFileSystem = new CFileSystem();
    // The base directory is optional; without it no mount is added here.
    if (auto directory = OS::GetBaseDirectory())
        m_pFileSystem->Mount(*directory);

    char szPart[256];
    snprintf(szPart, sizeof(szPart), "Orvane3D/%d.%d.%d", 1, 2, 0);
    AddUserAgent(szPart);
    utsname name{};
    if (uname(&name) == 0)
    {
        // On a 64-bit Linux PC the user agent becomes "Orvane3D/1.2.0 (Linux x86_64)".
        snprintf(szPart, sizeof(szPart), "(%s %s)", name.sysname, name.machine);
        AddUserAgent(szPart);
    }
}

Context::~Context()
{
    // Closing writes the log's end banner and releases its stream before the file system goes
    // away.
    m_FileLog.Close();
    delete m_pFileSystem;
    m_pFileSystem = nullptr;
    Context* pExpected = this;
    // The compare-exchange leaves the pointer alone when a newer context has replaced this one, so
    // destroying an older context does not clear the newer one.
    g_pCurrentContext.compare_exchange_strong(pExpected, nullptr);
}

Context* Context::GetCurrent()
{
    return g_pCurrentContext;
}

void Context::AddUserAgent(const char* szPart)
{
    // Parts are separated by single spaces.
    if (!m_strUserAgent.empty())
        m_strUserAgent += ' ';
    m_strUserAgent += szPart;
}

void Context::LogMessageV(eLogType type, const char* szFormat, va_list args)
{
    // Muted messages are dropped before formatting, so they reach neither the file, the console
    // nor the tap.
    if (CLogMute::Swallow())
        return;
    char szBuffer[4096];
    FormatLine(szBuffer, szFormat, args);
    m_FileLog.WriteToLog(type, szBuffer);
    PrintConsole(type, szBuffer);
    // The acquire pairs with the release in SetLogTap; the lock below still covers the tap being
    // removed between the check and the call.
    if (!g_bLogTapped.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(g_LogTapLock);
    if (g_pLogTap != nullptr)
        g_pLogTap->OnLogLine(type, szBuffer);
}

void Context::SetLogTap(ILogTap* pTap)
{
    std::lock_guard<std::mutex> lock(g_LogTapLock);
    g_pLogTap = pTap;
    // Passing nullptr removes the tap, and the release store publishes the change to LogMessageV.
    g_bLogTapped.store(pTap != nullptr, std::memory_order_release);
}

void Context::LogMessage(eLogType type, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogMessageV(type, szFormat, args);
    va_end(args);
}

// Each expansion defines a member and a free function of the same name at a fixed level; the free
// one goes through the global LogMessageV, so it also works without a context.
#define ORVANE_CONTEXT_LOG_LEVEL(NAME, LEVEL)                                                                          \
    void Context::NAME(const char* szFormat, ...)                                                                      \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, szFormat);                                                                                      \
        LogMessageV(LEVEL, szFormat, args);                                                                            \
        va_end(args);                                                                                                  \
    }                                                                                                                  \
    void NAME(const char* szFormat, ...)                                                                               \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, szFormat);                                                                                      \
        LogMessageV(LEVEL, szFormat, args);                                                                            \
        va_end(args);                                                                                                  \
    }

ORVANE_CONTEXT_LOG_LEVEL(Log, LOG_INFO)
ORVANE_CONTEXT_LOG_LEVEL(LogWarn, LOG_WARN)
ORVANE_CONTEXT_LOG_LEVEL(LogError, LOG_ERROR)
ORVANE_CONTEXT_LOG_LEVEL(LogCritical, LOG_CRITICAL)

#undef ORVANE_CONTEXT_LOG_LEVEL

void LogMessageV(eLogType type, const char* szFormat, va_list args)
{
    // Forwarding to the current context adds the file log and the tap; without a context only the
    // console gets the line.
    Context* pContext = Context::GetCurrent();
    if (pContext != nullptr)
    {
        pContext->LogMessageV(type, szFormat, args);
        return;
    }
    if (CLogMute::Swallow())
        return;
    char szBuffer[4096];
    FormatLine(szBuffer, szFormat, args);
    PrintConsole(type, szBuffer);
}

void LogMessage(eLogType type, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogMessageV(type, szFormat, args);
    va_end(args);
}
} // namespace Orvane3D
