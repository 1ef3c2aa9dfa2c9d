#pragma once

namespace Orvane3D
{
enum eLogType
{
    LOG_NONE = 0,
    LOG_VERBOSE = 1,
    LOG_DEBUG = 2,
    LOG_INFO = 3,
    LOG_WARN = 4,
    LOG_ERROR = 5,
    LOG_CRITICAL = 6,
};

// Where command output goes. The default passes each line to the current context's log; the remote console
// installs its own to capture what a command prints.
class Logger
{
public:
    virtual ~Logger() = default;
    virtual void Log(eLogType type, const char* szText);
    void LogFormatted(eLogType type, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
};
} // namespace Orvane3D
