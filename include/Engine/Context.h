#pragma once

#include "Engine/FileLog.h"
#include "Engine/Logger.h"

#include <cstdarg>
#include <string>

namespace Orvane3D
{
class CFileSystem;

// Sees each line the context logs, on the thread that logs it, after it is written. It must not log itself.
class ILogTap
{
public:
    virtual ~ILogTap() = default;
    virtual void OnLogLine(eLogType type, const char* szText) = 0;
};

// The process's engine context: the log, the virtual file system and the HTTP user agent. One lives on the main
// thread's stack for the whole run; every log call goes through it.
class Context
{
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void Log(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogWarn(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogError(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogCritical(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogMessage(eLogType type, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    void LogMessageV(eLogType type, const char* szFormat, va_list args);

    void AddUserAgent(const char* szPart);
    const std::string& GetUserAgent() const { return m_strUserAgent; }

    CFileLog& GetFileLog() { return m_FileLog; }
    CFileSystem* GetFileSystem() const { return m_pFileSystem; }
    bool IsInitialised() const { return m_bInitialised; }

    // At most one tap; null removes it. Once this returns, the tap removed is not called any more.
    static void SetLogTap(ILogTap* pTap);

    // The context of the process, or null when none exists (log calls then print on the console only).
    static Context* GetCurrent();

private:
    bool m_bInitialised = false;
    CFileSystem* m_pFileSystem = nullptr;
    std::string m_strUserAgent;
    CFileLog m_FileLog;
};

// Log through the current context; without one the line is only printed on the console.
void LogMessage(eLogType type, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void LogMessageV(eLogType type, const char* szFormat, va_list args);
void Log(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void LogWarn(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void LogCritical(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
} // namespace Orvane3D
