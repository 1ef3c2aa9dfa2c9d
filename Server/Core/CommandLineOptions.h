#pragma once

#include <cstdint>
#include <string>

// What the command line asked for. Options compare without regard to case; an option that takes a value consumes
// the next argument, whatever it is, and has no effect when it stands last.
struct CommandLineOptions
{
    std::string m_strConfigPath = "server.xml";
    // Where the server works: relative paths (the configuration, resources, logs, data) resolve against it instead of
    // the executable's directory. Empty: the executable's directory.
    std::string m_strWorkDir;
    bool m_bHelp = false;
    bool m_bVersion = false;
    bool m_bDumpDoc = false;
    bool m_bNoInput = false;
    bool m_bHasMultithreaded = false;
    bool m_bMultithreaded = false;
    bool m_bHasPort = false;
    int32_t m_iPort = 0;
    bool m_bHasHttpPort = false;
    int32_t m_iHttpPort = 0;
    bool m_bHasRconPort = false;
    int32_t m_iRconPort = 0;
    bool m_bHasMaxPlayers = false;
    int32_t m_iMaxPlayers = 0;
    bool m_bHasBindIP = false;
    std::string m_strBindIP;

    static CommandLineOptions Parse(int argc, const char* const* argv);
    // What --help prints: one line per option.
    static const char* GetUsage();
};
