#include "Core/CommandLineOptions.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/FileSystem.h"
#include "Engine/Interrupt.h"
#include "Engine/OS.h"
#include "Engine/TARArchive.h"
#include "Game/GTAServer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace Orvane3D;

namespace
{
CBaseServer* g_pServer = nullptr;

void QuitServer()
{
    if (g_pServer != nullptr)
        g_pServer->Interrupt();
}

// After a start-up failure: wait for one key (one byte of input) so a console window does not vanish unread.
void WaitForKey()
{
    printf("Press any key to continue ...");
    fflush(stdout);
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) < 0)
        perror("tcsetattr()");
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0)
        perror("tcsetattr ICANON");
    char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) < 0)
        perror("read()");
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved) < 0)
        perror("tcsetattr ~ICANON");
    printf("\n");
    fflush(stdout);
}

// The version, and the commit when built from a checkout.
std::string VersionText()
{
    std::string strText = "Vexmoor server " SERVER_VERSION;
    if (SERVER_COMMIT[0] != '\0')
        strText += " (commit " SERVER_COMMIT ")";
    return strText;
}

// Moves into the working directory the command line names, which then takes the executable directory's place as the
// root of the server's files; false after saying why.
bool EnterWorkDirectory(const std::string& strDirectory)
{
    if (strDirectory.empty())
        return true;
    if (chdir(strDirectory.c_str()) != 0)
    {
        fprintf(stderr, "Cannot use the working directory %s: %s\n", strDirectory.c_str(), strerror(errno));
        return false;
    }
    char szCurrent[4096];
    if (getcwd(szCurrent, sizeof(szCurrent)) == nullptr)
    {
        fprintf(stderr, "Cannot read the working directory: %s\n", strerror(errno));
        return false;
    }
    OS::SetBaseDirectory(szCurrent);
    return true;
}

// Every connection costs a descriptor: the server may open as many as the system lets it, and the web roles keep
// their connections well below that.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        perror("setrlimit(RLIMIT_NOFILE)");
}

int RunServer(int argc, char** argv)
{
    CommandLineOptions options = CommandLineOptions::Parse(argc, argv);
    if (options.m_bHelp)
    {
        printf("%s\nUsage: %s [options]\n%s", VersionText().c_str(), argv[0], CommandLineOptions::GetUsage());
        return 0;
    }
    if (options.m_bVersion)
    {
        printf("%s\n", VersionText().c_str());
        return 0;
    }
    if (!EnterWorkDirectory(options.m_strWorkDir))
        return 1;

    Context context;
    context.AddUserAgent("VexmoorServer/" SERVER_VERSION);
    // The built-in data sits below the executable's directory, so a file placed there hides the built-in copy.
    if (auto pArchive = CTARArchive::FromMemory(g_BuiltinArchive, g_BuiltinArchiveSize, true))
        context.GetFileSystem()->Mount(std::move(pArchive));

    CGTAServer server;
    g_pServer = &server;
    SetQuitProc(&QuitServer);
    InstallInterruptHandler();

    if (!server.LoadConfig(options.m_strConfigPath.c_str()))
    {
        WaitForKey();
        return 1;
    }
    if (!server.ApplyCommandLine(options) || !server.StartServer())
    {
        WaitForKey();
        return 1;
    }

    server.RunCommandLineFile();
    if (options.m_bDumpDoc)
        server.GetCommandHandlers().ConsoleCommand("/dumpdoc", nullptr, true);
    if (!options.m_bNoInput)
        server.StartInputThread();

    server.MainLoop();

    server.StopInputThread();
    Log("Server shutting down...");
    server.GetConsoleInput().Clear();
    g_pServer = nullptr;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    g_bAsserts = false;
    RaiseDescriptorLimit();
    curl_global_init(CURL_GLOBAL_ALL);
    atexit(curl_global_cleanup);
    try
    {
        return RunServer(argc, argv);
    }
    catch (const std::exception& exception)
    {
        fprintf(stderr, "Fatal error: %s\n", exception.what());
    }
    catch (...)
    {
        fprintf(stderr, "Fatal error: unknown exception\n");
    }
    return 1;
}
