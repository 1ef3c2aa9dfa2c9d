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
    Close();
    if (pStream == nullptr)
        return;
    pStream->AddRef();
    m_pStream = pStream;
    Print("%s", RULE);
    Print("%s", "--------------------- Logging Started ----------------------");
    Print("%s", RULE);
    Print("Orvane %d.%d.%d", 1, 2, 0);
    Print("Platform: %s", "Linux");
    utsname name{};
    if (uname(&name) == 0)
        Print("%s %s", name.sysname, name.machine);
    Print("%s", RULE);
    Flush();
}

void CFileLog::WriteToLog(eLogType type, const char* szText)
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
        size_t uiLength = strftime(szStamp, sizeof(szStamp), m_strTimestampFormat.c_str(), &local);
        szStamp[uiLength] = '\0';
        writer.Print("<%s> ", szStamp);
    }
    writer.Print("%s", TagOf(type));
    writer.Print("%s\r\n", szText);
    // What a crash or a kill would otherwise take with it is usually what explains it.
    if (type >= LOG_WARN)
        Flush();
}

void CFileLog::Flush()
{
    if (auto* pFile = dynamic_cast<CStandardStream*>(m_pStream))
        pFile->Flush();
}

void CFileLog::Print(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    WriteToLog(LOG_NONE, szBuffer);
}

void CFileLog::Close()
{
    if (m_pStream == nullptr)
        return;
    Print("%s", RULE);
    Print("%s", "---------------------- Logging Ended -----------------------");
    Print("%s", RULE);
    Flush();
    Stream* pStream = m_pStream;
    m_pStream = nullptr;
    pStream->Release();
}
} // namespace Orvane3D
