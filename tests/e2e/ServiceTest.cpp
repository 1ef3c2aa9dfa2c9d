/*
 * End-to-end checks of the server binary under the conditions a service manager imposes: SIGTERM,
 * SIGINT and SIGHUP, a log file that is written promptly and can be rotated, notify-socket
 * messages including watchdog pings, the version and help options, -workdir, and plain or JSON
 * standard output. Tests start the server either through ResourceServer, which adds Lua resources
 * and config fragments and exposes its ServerProcess, or through a bare ServerProcess for
 * command-line cases. JoinBot provides connected players and NotifyListener receives the notify
 * messages. Each wait polls output text, file contents or notify messages under a deadline, except
 * where a test asserts that nothing happens within a bounded time.
 */
#include "NotifyListener.h"
#include "ResourceServer.h"
#include "support/JoinBot.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace Orvane3D;

// Running under a service manager: stop and hang-up signals, the log file keeping up, readiness and watchdog
// messages on NOTIFY_SOCKET, the version and help, the working directory, and what standard output looks like to a
// log shipper.
namespace
{
// Relative to the server's working directory, so it is joined onto process.Directory() or onto the
// -workdir directory.
const char* const LOG_FILE = "logs/ServerLog.log";

// Reads the whole file as bytes. A file that does not exist yet reads as an empty string, which
// lets WaitForFileText poll before the server has created the log.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Rereads the whole file every 20 ms until the text appears, and returns false once 10 seconds
// have passed without it.
bool WaitForFileText(const std::filesystem::path& path, const std::string& strText)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFile(path).find(strText) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A resource that saves a file when it stops and spins for ever on "/spin" (which only a script time budget of 0
// lets it do).
const char* const SAVER_SCRIPT = R"(
    addEventHandler("OnResourceStop", function(event, resource)
        if resource == thisResource then
            saveTextFile("saved.txt", "saved with " .. #getClients() .. " clients")
            print("saver stopped")
        end
    end)
    addCommandHandler("spin", function() print("spinning") while true do end end)
    addEventHandler("OnPlayerJoined", function(event, client) print("joined: " .. client.name) end)
)";

// Splits on '\n' and drops empty lines, so a trailing newline leaves no empty last entry; the line
// positions counted from the end of the log depend on this.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);)
    {
        if (!strLine.empty())
            lines.push_back(strLine);
    }
    return lines;
}
} // namespace

// SIGTERM must run the same shutdown as quit. The saver's stop handler still sees both clients
// (saved.txt says 2), its print comes after "Server shutting down...", and the log ends with
// "Logging Ended".
TEST(ServiceTest, TerminateStopsLikeQuitWithPlayersIn)
{
    ResourceServer server;
    server.AddLuaResource("saver", SAVER_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"saver\"/>"));
    auto pFirst = JoinBot(server.Port(), "First");
    auto pSecond = JoinBot(server.Port(), "Second");
    ASSERT_TRUE(pFirst && pSecond);
    ServerProcess& process = server.Process();
    // Waiting for the second join notice makes sure getClients counts both bots before the signal
    // arrives.
    ASSERT_TRUE(process.WaitForOutput("joined: Second"));

    process.Signal(SIGTERM);
    ASSERT_EQ(process.WaitForExit(), 0) << process.Output() << process.Errors();
    std::string output = process.Output();
    size_t uiShutdown = output.find("Server shutting down...");
    ASSERT_NE(uiShutdown, std::string::npos) << output;
    // Searching from uiShutdown shows the stop handler ran after the shutdown began, not before
    // it.
    EXPECT_NE(output.find("saver stopped", uiShutdown), std::string::npos) << output;
    EXPECT_NE(ReadFile(process.Directory() / "resources/saver/saved.txt").find("saved with 2 clients"),
              std::string::npos);
    std::string log = ReadFile(process.Directory() / LOG_FILE);
    EXPECT_NE(log.find("Server shutting down..."), std::string::npos);
    EXPECT_NE(log.find("saver stopped"), std::string::npos);
    std::vector<std::string> lines = Lines(log);
    ASSERT_GE(lines.size(), 2u);
    // "Logging Ended" must be the second-to-last non-empty line, so exactly one non-empty line
    // follows it.
    EXPECT_NE(lines[lines.size() - 2].find("Logging Ended"), std::string::npos) << log;
}

// The console echo must reach the log while the server idles, and it must still be there after
// SIGKILL, which gives the process no chance to write anything on exit.
TEST(ServiceTest, LogFileKeepsUpWithTheConsoleAndSurvivesAKill)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    ASSERT_TRUE(server.Console("say written at once", "Console: written at once"));
    std::filesystem::path log = server.Process().Directory() / LOG_FILE;
    // The line reaches the file while the server idles, long before 4 KB of log would have filled a buffer.
    EXPECT_TRUE(WaitForFileText(log, "Console: written at once")) << ReadFile(log);
    server.Process().Signal(SIGKILL);
    // A process ended by a signal is reported as 128 plus the signal number.
    EXPECT_EQ(server.Process().WaitForExit(), 128 + SIGKILL);
    EXPECT_NE(ReadFile(log).find("Console: written at once"), std::string::npos);
}

// Rotation by renaming: the server keeps writing to the renamed file until SIGHUP, then closes it
// with "Logging Ended" and starts a new file at the original path.
TEST(ServiceTest, HangupReopensTheLogFileAtItsPath)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    ServerProcess& process = server.Process();
    std::filesystem::path log = process.Directory() / LOG_FILE;
    std::filesystem::path rotated = process.Directory() / "logs/ServerLog.log.1";
    ASSERT_TRUE(server.Console("say before rotation", "Console: before rotation"));
    // The server still holds the file open, so the line written before the rename stays in the
    // renamed file.
    std::filesystem::rename(log, rotated);
    process.Signal(SIGHUP);
    // Waiting for the reopen notice in the new file puts the next console line after the switch;
    // otherwise "after rotation" could land in the old file.
    ASSERT_TRUE(WaitForFileText(log, "Log file reopened")) << process.Output();
    ASSERT_TRUE(server.Console("say after rotation", "Console: after rotation"));
    EXPECT_TRUE(WaitForFileText(log, "Console: after rotation"));
    std::string old = ReadFile(rotated);
    EXPECT_NE(old.find("Console: before rotation"), std::string::npos) << old;
    EXPECT_NE(old.find("Logging Ended"), std::string::npos) << old;
    EXPECT_EQ(old.find("after rotation"), std::string::npos) << old;
    EXPECT_NE(ReadFile(log).find("Logging Started"), std::string::npos);
}

// With NOTIFY_SOCKET pointing at the listener and WATCHDOG_USEC at 200000 (200 ms), the server
// must send READY=1, a STATUS line of players against maxplayers, repeated pings and STOPPING=1 on
// SIGTERM.
TEST(ServiceTest, ServiceManagerHearsReadinessStatusWatchdogAndStopping)
{
    ResourceServer server;
    ServerProcess& process = server.Process();
    NotifyListener listener(process.Directory() / "notify");
    // The environment is set before Start because the child process reads it at launch.
    process.SetEnvironment("NOTIFY_SOCKET", listener.Path().string());
    process.SetEnvironment("WATCHDOG_USEC", "200000");
    ASSERT_TRUE(server.Start("", "<maxplayers>8</maxplayers>"));
    EXPECT_TRUE(listener.WaitFor("READY=1"));
    EXPECT_TRUE(listener.WaitFor("STATUS=0/8 players"));
    auto pBot = JoinBot(server.Port(), "Watcher");
    ASSERT_TRUE(pBot);
    // STATUS is sent again when the player count changes, from 0/8 to 1/8 after the bot joins.
    EXPECT_TRUE(listener.WaitFor("STATUS=1/8 players"));
    // Pings keep coming while the loop runs: half the watchdog period apart.
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(listener.WaitFor("WATCHDOG=1", std::chrono::seconds(5)));
    process.Signal(SIGTERM);
    EXPECT_TRUE(listener.WaitFor("STOPPING=1"));
    EXPECT_EQ(process.WaitForExit(), 0);
}

// A fresh server runs for each second signal. The exit status must be 128 plus that signal, which
// shows the second signal ends the process instead of waiting for the stuck loop.
TEST(ServiceTest, StuckScriptStopsTheWatchdogAndASecondStopSignalEndsTheProcess)
{
    const std::pair<int, int> secondSignals[] = {{SIGTERM, 128 + SIGTERM}, {SIGINT, 128 + SIGINT}};
    for (auto [iSecond, iStatus] : secondSignals)
    {
        ResourceServer server;
        ServerProcess& process = server.Process();
        server.AddLuaResource("saver", SAVER_SCRIPT);
        NotifyListener listener(process.Directory() / "notify");
        process.SetEnvironment("NOTIFY_SOCKET", listener.Path().string());
        process.SetEnvironment("WATCHDOG_USEC", "200000");
        ASSERT_TRUE(server.Start("<resource src=\"saver\"/>", "<scripttimeout>0</scripttimeout>"));
        // One ping before the spin shows the watchdog was running, so the later silence comes from
        // the stuck script.
        ASSERT_TRUE(listener.WaitFor("WATCHDOG=1"));
        ASSERT_TRUE(server.Console("spin", "spinning"));
        // What was sent before the loop got stuck is drained (a loop that still pinged would never fall quiet, so
        // the draining is bounded); then nothing comes for five ping periods.
        for (int i = 0; i < 10 && listener.Receive(std::chrono::milliseconds(300)); i++)
        {
        }
        EXPECT_FALSE(listener.WaitFor("WATCHDOG=1", std::chrono::seconds(1)));

        process.Signal(SIGTERM);
        // The first SIGTERM only asks the stuck loop to stop, so the process must still be alive
        // 500 ms later.
        EXPECT_FALSE(process.WaitForExit(std::chrono::milliseconds(500)).has_value());
        process.Signal(iSecond);
        EXPECT_EQ(process.WaitForExit(), iStatus);
    }
}

// Each option must print its text and exit 0 before start-up: no "Server is starting" line and no
// logs directory. "--HELP" shows the help option is matched case-insensitively.
TEST(ServiceTest, VersionAndHelpPrintAndExitWithoutStarting)
{
    const std::pair<const char*, const char*> cases[] = {
        {"--version", "Vexmoor server 1.7.3"}, {"--help", "-workdir DIR"}, {"--HELP", "SIGHUP reopens the log file"}};
    for (auto [szOption, szExpected] : cases)
    {
        ServerProcess process;
        ASSERT_TRUE(process.Start({szOption}));
        EXPECT_EQ(process.WaitForExit(), 0) << szOption;
        EXPECT_NE(process.Output().find(szExpected), std::string::npos) << process.Output();
        EXPECT_EQ(process.Output().find("Server is starting"), std::string::npos) << process.Output();
        EXPECT_FALSE(std::filesystem::exists(process.Directory() / "logs"));
    }
}

TEST(ServiceTest, WorkingDirectoryHoldsConfigurationResourcesAndLog)
{
    // The binary stays in the build tree; everything the server reads and writes is below the working directory.
    ServerProcess process;
    // The configuration, the resource and the log all live under "state", a subdirectory of the
    // process directory. "-config server.xml" is resolved relative to -workdir.
    std::filesystem::path state = process.Directory() / "state";
    process.WriteFile("state/server.xml", "<server><resources><resource src=\"here\"/></resources></server>");
    process.WriteFile("state/resources/here/meta.xml",
                      "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
    process.WriteFile("state/resources/here/main.lua", "print('resource from the working directory')");
    ASSERT_TRUE(process.Start({"-workdir", state.string(), "-config", "server.xml"}));
    ASSERT_TRUE(process.WaitForOutput("resource from the working directory")) << process.Output();
    // The log is expected under state/logs, not under the process directory.
    EXPECT_TRUE(WaitForFileText(state / LOG_FILE, "1/1 Resources loaded"));
    process.WriteInput("quit\n");
    EXPECT_EQ(process.WaitForExit(), 0);

    // A -workdir that does not exist must end at once with exit 1 and a message on standard error.
    ServerProcess missing;
    ASSERT_TRUE(missing.Start({"-workdir", (missing.Directory() / "absent").string()}));
    EXPECT_EQ(missing.WaitForExit(), 1);
    EXPECT_NE(missing.Errors().find("Cannot use the working directory"), std::string::npos) << missing.Errors();
}

// A pipe is not a terminal, so the raw output must carry no ESC (0x1b) bytes. With logformat json,
// every raw line is one JSON object that starts with a time field.
TEST(ServiceTest, StandardOutputCarriesNoColourOffATerminalAndJsonOnRequest)
{
    {
        ResourceServer server;
        ASSERT_TRUE(server.Start(""));
        // An unknown command draws the not-recognized error line, so some output besides start-up
        // has been written before the check.
        ASSERT_TRUE(server.Console("frobnicate", "is not recognized"));
        EXPECT_EQ(server.Process().RawOutput().find('\x1b'), std::string::npos);
    }
    ResourceServer server;
    ASSERT_TRUE(server.Start("", "<logformat>json</logformat>"));
    auto pBot = JoinBot(server.Port(), "Talker");
    ASSERT_TRUE(pBot);
    ASSERT_TRUE(pBot->SendChat("say \"hi\" \\ there"));
    const std::string chatLine = R"("text":"Talker: say \"hi\" \\ there","client":0})";
    ASSERT_TRUE(pBot->WaitFor([&] { return server.Process().Output().find(chatLine) != std::string::npos; }))
        << server.Process().Output();
    ASSERT_TRUE(server.Console("say from the console", R"("level":"info","text":"Console: from the console"})"));
    for (const std::string& strLine : Lines(server.Process().RawOutput()))
    {
        // rfind from position 0 matches only a prefix at the very start of the line.
        EXPECT_EQ(strLine.rfind("{\"time\":\"", 0), 0u) << strLine;
        EXPECT_EQ(strLine.back(), '}') << strLine;
    }
}

// An unrecognised logformat value must stop the start with its message and the one-key pause, then
// exit 1.
TEST(ServiceTest, UnknownLogFormatStopsTheStart)
{
    ServerProcess process;
    process.WriteFile("server.xml", "<server><logformat>xml</logformat></server>");
    ASSERT_TRUE(process.Start());
    ASSERT_TRUE(process.WaitForOutput("The logformat must be text or json!")) << process.Output();
    process.WriteInput("k");
    EXPECT_EQ(process.WaitForExit(), 1);
}
