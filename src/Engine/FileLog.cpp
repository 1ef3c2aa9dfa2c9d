/*
 * Writes log lines to a stream with an optional local-time stamp and a level tag, framed by start
 * and end banners. StartLogging closes any previous stream, takes a reference on the new one and
 * writes a header with the version and platform. Close writes the end banner, flushes and releases
 * the stream. A mutex guards the stream: the public methods lock it, and WriteLine expects it to
 * be held already. FlushStream acts only on standard-file streams, and WriteLine calls it after
 * each line at warning level or above.
 */
#include "Engine/FileLog.h"

#include "Engine/StandardStream.h"
#include "Engine/Stream.h"
#include "Engine/TextWriter.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sys/utsname.h>

namespace Orvane3D
{
namespace
{
// Tags are padded to the same width so message text lines up; LOG_NONE gets no tag.
const char* TagOf(eLogType type)
{
    switch (type)
    {
    case LOG_VERBOSE:
        return "[VERBOSE] ";
    case LOG_DEBUG:
        return "[DEBUG]   ";
    case LOG_INFO:
        return "[INFO]    ";
    case LOG_WARN:
        return "[WARN]    ";
    case LOG_ERROR:
        return "[ERROR]   ";
    case LOG_CRITICAL:
        return "[CRITICAL]";
    default:
        return "";
    }
}

const char* const RULE = "------------------------------------------------------------";
} // namespace

CFileLog::~CFileLog()
{
    Close();
}

void CFileLog::StartLogging(Stream* pStream)
{
    // Close takes the lock itself, so it runs before this function locks; std::mutex is not
    // recursive.
    Close();
    if (pStream == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    // The log holds its own reference until Close releases it.
    pStream->AddRef();
    m_pStream = pStream;
    WriteLine(LOG_NONE, RULE);
    WriteLine(LOG_NONE, "--------------------- Logging Started ----------------------");
    WriteLine(LOG_NONE, RULE);
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "Orvane %d.%d.%d", 1, 2, 0);
    WriteLine(LOG_NONE, szLine);
    snprintf(szLine, sizeof(szLine), "Platform: %s", "Linux");
    WriteLine(LOG_NONE, szLine);
    utsname name{};
    if (uname(&name) == 0)
    {
        snprintf(szLine, sizeof(szLine), "%s %s", name.sysname, name.machine);
        WriteLine(LOG_NONE, szLine);
    }
    WriteLine(LOG_NONE, RULE);
    FlushStream();
}

void CFileLog::WriteToLog(eLogType type, const char* szText)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    WriteLine(type, szText);
}

// Callers must hold m_Lock.
void CFileLog::WriteLine(eLogType type, const char* szText)
{
    if (m_pStream == nullptr)
        return;
    CTextWriter writer(m_pStream);
    if (!m_strTimestampFormat.empty())
    {
        char szStamp[512];
        time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        // strftime returns 0 when the stamp does not fit, and the stamp then becomes an empty
        // string.
        size_t uiLength = strftime(szStamp, sizeof(szStamp), m_strTimestampFormat.c_str(), &local);
        szStamp[uiLength] = '\0';
        writer.Print("<%s> ", szStamp);
    }
    writer.Print("%s", TagOf(type));
    // Lines end with CR LF.
    writer.Print("%s\r\n", szText);
    // What a crash or a kill would otherwise take with it is usually what explains it.
    if (type >= LOG_WARN)
        FlushStream();
}

void CFileLog::Flush()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    FlushStream();
}

void CFileLog::FlushStream()
{
    // Other stream kinds are not flushed here.
    if (auto* pFile = dynamic_cast<CStandardStream*>(m_pStream))
        pFile->Flush();
}

bool CFileLog::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pStream != nullptr;
}

void CFileLog::Print(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    // Printed lines go through WriteToLog as LOG_NONE, so they carry no level tag.
    WriteToLog(LOG_NONE, szBuffer);
}

void CFileLog::Close()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_pStream == nullptr)
        return;
    WriteLine(LOG_NONE, RULE);
    WriteLine(LOG_NONE, "---------------------- Logging Ended -----------------------");
    WriteLine(LOG_NONE, RULE);
    FlushStream();
    Stream* pStream = m_pStream;
    // Cleared before the release so that a second Close returns early and WriteLine stops writing.
    m_pStream = nullptr;
    pStream->Release();
}
} // namespace Orvane3D
