/*
 * Parses the server's command-line arguments into a CommandLineOptions value and supplies the help
 * text. Parse walks the arguments once. Flags set a field, and options with a value consume the
 * argument after them. The four numeric options are looked up in a table of member pointers, so
 * each one sets its presence flag and its value together. Anything unrecognised is skipped without
 * an error.
 */
#include "Core/CommandLineOptions.h"

#include <cstdlib>
#include <strings.h>

namespace
{
// Base-10, like atoi: text that is no number reads as 0.
int32_t ReadNumber(const char* szText)
{
    return static_cast<int32_t>(strtol(szText, nullptr, 10));
}

bool Is(const char* szArgument, const char* szOption)
{
    return strcasecmp(szArgument, szOption) == 0;
}
} // namespace

CommandLineOptions CommandLineOptions::Parse(int argc, const char* const* argv)
{
    CommandLineOptions options;
    struct NumberOption
    {
        const char* szName;
        bool CommandLineOptions::*pHas;
        int32_t CommandLineOptions::*pValue;
    };
    const NumberOption numbers[] = {
        {"-port", &CommandLineOptions::m_bHasPort, &CommandLineOptions::m_iPort},
        {"-httpport", &CommandLineOptions::m_bHasHttpPort, &CommandLineOptions::m_iHttpPort},
        {"-rconport", &CommandLineOptions::m_bHasRconPort, &CommandLineOptions::m_iRconPort},
        {"-maxplayers", &CommandLineOptions::m_bHasMaxPlayers, &CommandLineOptions::m_iMaxPlayers},
    };

    // Starts at 0, so argv[0] is compared against the options like any other argument.
    for (int i = 0; i < argc; i++)
    {
        const char* szArgument = argv[i];
        // Null when the argument is the last one; the flag options tested above the null check
        // still work there, and the value options below it are skipped.
        const char* szValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (Is(szArgument, "--help") || Is(szArgument, "-help") || Is(szArgument, "-h"))
            options.m_bHelp = true;
        else if (Is(szArgument, "--version") || Is(szArgument, "-version"))
            options.m_bVersion = true;
        else if (Is(szArgument, "-dumpdoc"))
            options.m_bDumpDoc = true;
        else if (Is(szArgument, "-noinput"))
            options.m_bNoInput = true;
        else if (Is(szArgument, "-allowadmin"))
            continue;
        else if (Is(szArgument, "-multithreaded") || Is(szArgument, "-disablemultithreaded"))
        {
            // Whichever of the two comes last wins; m_bHasMultithreaded records that either one
            // was given.
            options.m_bHasMultithreaded = true;
            options.m_bMultithreaded = Is(szArgument, "-multithreaded");
        }
        else if (szValue == nullptr)
            continue;
        else if (Is(szArgument, "-config"))
        {
            // The next argument is taken whatever it is: "-config -port" sets the path to "-port",
            // and -port is never seen as an option.
            options.m_strConfigPath = szValue;
            i++;
        }
        else if (Is(szArgument, "-workdir"))
        {
            options.m_strWorkDir = szValue;
            i++;
        }
        else if (Is(szArgument, "-bindip"))
        {
            options.m_bHasBindIP = true;
            // Kept to its first 63 characters.
            options.m_strBindIP = std::string(szValue).substr(0, 63);
            i++;
        }
        else
        {
            // An argument that matches none of these is ignored and does not consume its
            // neighbour, so the next argument is still parsed as an option. Example: "-maxplayers
            // 64" sets m_bHasMaxPlayers, sets m_iMaxPlayers to 64 and skips "64"; "-maxplayers x"
            // sets the value to 0.
            for (const NumberOption& number : numbers)
            {
                if (!Is(szArgument, number.szName))
                    continue;
                options.*number.pHas = true;
                options.*number.pValue = ReadNumber(szValue);
                i++;
                break;
            }
        }
    }
    return options;
}

const char* CommandLineOptions::GetUsage()
{
    return "Options (case-insensitive):\n"
           "  -config PATH            read PATH instead of server.xml\n"
           "  -workdir DIR            work in DIR: the configuration, resources, logs and data resolve against it\n"
           "                          instead of the executable's directory\n"
           "  -port N                 UDP game port\n"
           "  -httpport N             HTTP port\n"
           "  -rconport N             remote-console port\n"
           "  -maxplayers N           maximum number of players (1 to 127)\n"
           "  -bindip ADDRESS         local address to bind\n"
           "  -multithreaded          run the network on its own thread\n"
           "  -disablemultithreaded   run the network on the main thread\n"
           "  -noinput                do not read console commands from standard input\n"
           "  -dumpdoc                write the script API documentation after start-up\n"
           "  --version               print the version and exit\n"
           "  --help                  print this help and exit\n"
           "Signals: SIGINT and SIGTERM stop the server cleanly, SIGHUP reopens the log file.\n";
}
