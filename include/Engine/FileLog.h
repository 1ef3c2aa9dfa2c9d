#pragma once

#include "Engine/Logger.h"

#include <mutex>
#include <string>

namespace Orvane3D
{
class Stream;

// The log file: each line carries the local time in the configured format and the level's tag. Lines are buffered;
// a warning or worse is written through at once, the rest when Flush is called (the server does so every frame).
// Web and network threads log too, so every use of the stream holds the lock: a reopen on the main thread (after a
// log rotation) never pulls the stream from under a line being written elsewhere.
class CFileLog
{
public:
    CFileLog() = default;
    ~CFileLog();
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    void SetTimestampFormat(const char* szFormat) { m_strTimestampFormat = szFormat != nullptr ? szFormat : ""; }
    const std::string& GetTimestampFormat() const { return m_strTimestampFormat; }

    // Takes a reference to the opened log stream and writes the opening banner.
    void StartLogging(Stream* pStream);
    void WriteToLog(eLogType type, const char* szText);
    void Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    // Hands what is buffered to the file.
    void Flush();
    // Writes the closing banner and lets the stream go.
    void Close();
    bool IsOpen() const;

private:
    // The callers hold m_Lock.
    void WriteLine(eLogType type, const char* szText);
    void FlushStream();

    std::string m_strTimestampFormat = "%d/%m/%Y - %X";
    mutable std::mutex m_Lock;
    Stream* m_pStream = nullptr;
};
} // namespace Orvane3D
