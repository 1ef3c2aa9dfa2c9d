/*
 * Checks that a server started with auto restart restarts a resource when its files change. Each
 * test builds resources through ResourceServer and starts it with the AUTORESTART setting. It
 * changes files by writing in place, by renaming a new file over the old one, or by rebuilding a
 * tar archive. Results are checked by sending console commands the script answers and by counting
 * restart lines in the process output. The tests also cover a broken save, a burst of fifty
 * writes, and a resource found later by "refresh".
 */
#include "ResourceServer.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Passed as the second argument to Start to turn on auto restart.
const char* const AUTORESTART = "<autorestart>true</autorestart>";

// The answer is placed inside a single-quoted Lua string, so it must not contain a quote.
std::string Script(const std::string& strAnswer)
{
    return "addCommandHandler('ask', function() print('" + strAnswer + "') end)\n";
}

// Truncates and rewrites the same file, so the directory entry stays the same.
void WriteInPlace(const fs::path& file, const std::string& strText)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << strText;
}

// As editors that save by writing a new file and renaming it over the old one.
void WriteByRename(const fs::path& file, const std::string& strText)
{
    // The temporary file sits next to the target, under the target's name plus ".tmp".
    fs::path temporary = file;
    temporary += ".tmp";
    WriteInPlace(temporary, strText);
    fs::rename(temporary, file);
}

// Restart lines count up: 1 after the in-place write, 2 after the rename, 3 for the broken save
// and 4 after the fix.
TEST(AutoRestartTest, SavesRestartTheResourceOnceAndABrokenSaveWaitsForTheNext)
{
    ResourceServer server;
    server.AddLuaResource("live", Script("answer one"));
    ASSERT_TRUE(server.Start("<resource src=\"live\"/>", AUTORESTART));
    ServerProcess& process = server.Process();
    ASSERT_TRUE(server.Console("ask", "answer one")) << process.Output();
    const fs::path script = process.Directory() / "resources" / "live" / "main.lua";
    const std::string strRestart = "main.lua changed: restarting resource live";

    WriteInPlace(script, Script("answer two"));
    ASSERT_TRUE(process.WaitForCount(strRestart, 1)) << process.Output();
    ASSERT_TRUE(server.Console("ask", "answer two")) << process.Output();

    WriteByRename(script, Script("answer three"));
    ASSERT_TRUE(process.WaitForCount(strRestart, 2)) << process.Output();
    ASSERT_TRUE(server.Console("ask", "answer three")) << process.Output();
    // Each save restarted the resource once; the temporary file of the rename is no file of the resource.
    EXPECT_EQ(process.CountOutput(strRestart), 2u);
    // The ".tmp" file never shows up in the output, so it triggered no restart of its own.
    EXPECT_EQ(process.CountOutput("main.lua.tmp"), 0u);

    // The closing parenthesis is missing, so the resource fails to start.
    WriteInPlace(script, "addCommandHandler('ask', function() print('broken') end");
    ASSERT_TRUE(process.WaitForCount("Resource live did not start; it starts again on its next change", 1))
        << process.Output();
    WriteInPlace(script, Script("answer fixed"));
    ASSERT_TRUE(process.WaitForCount(strRestart, 4)) << process.Output();
    ASSERT_TRUE(server.Console("ask", "answer fixed")) << process.Output();
}

// Fifty writes 20 ms apart, about one second of changes, must lead to no more than two restarts.
TEST(AutoRestartTest, AFileWrittenFiftyTimesInASecondRestartsAtMostTwice)
{
    ResourceServer server;
    server.AddLuaResource("busy", Script("busy answers"));
    ASSERT_TRUE(server.Start("<resource src=\"busy\"/>", AUTORESTART));
    ServerProcess& process = server.Process();
    ASSERT_TRUE(server.Console("ask", "busy answers"));
    const fs::path script = process.Directory() / "resources" / "busy" / "main.lua";
    for (int i = 0; i < 50; ++i)
    {
        WriteInPlace(script, Script("busy answers " + std::to_string(i)));
        std::this_thread::sleep_for(20ms);
    }
    const std::string strRestart = "restarting resource busy";
    ASSERT_TRUE(process.WaitForCount(strRestart, 1)) << process.Output();
    // A slow machine may have paused the writes long enough for a restart before the last one: ask until the last
    // version answers.
    for (int i = 0; i < 50 && process.CountOutput("busy answers 49") == 0; ++i)
    {
        process.WriteInput("ask\n");
        process.WaitForOutput("busy answers 49", 200ms);
    }
    ASSERT_GT(process.CountOutput("busy answers 49"), 0u) << process.Output();
    // Long enough for a restart that was still due to show.
    std::this_thread::sleep_for(process.CountOutput(strRestart) < 2 ? 1200ms : 0ms);
    EXPECT_LE(process.CountOutput(strRestart), 2u) << process.Output();
}

// An archive is watched as one file: a new archive restarts the resource with its new contents.
TEST(AutoRestartTest, ArchivesAndResourcesFoundByRefreshAreWatched)
{
    ResourceServer server;
    ServerProcess& process = server.Process();
    const fs::path source = process.Directory() / "packed-source";
    const fs::path archive = process.Directory() / "resources" / "packed.tar";
    fs::create_directories(source);
    fs::create_directories(archive.parent_path());
    // Writes meta.xml and main.lua into the source folder and packs them into the archive through
    // the shell. Paths are single-quoted for the shell, and it returns true only on exit status 0.
    auto pack = [&](const std::string& strAnswer)
    {
        WriteInPlace(source / "meta.xml", "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        WriteInPlace(source / "main.lua", "addCommandHandler('packed', function() print('" + strAnswer + "') end)");
        std::string strCommand = "tar -cf '" + archive.string() + "' -C '" + source.string() + "' meta.xml main.lua";
        return std::system(strCommand.c_str()) == 0;
    };
    // The archive must exist before Start so the resource is found at startup.
    ASSERT_TRUE(pack("packed one"));
    ASSERT_TRUE(server.Start("<resource src=\"packed\"/>", AUTORESTART));
    ASSERT_TRUE(server.Console("packed", "packed one")) << process.Output();
    ASSERT_TRUE(pack("packed two"));
    ASSERT_TRUE(process.WaitForCount("packed.tar changed: restarting resource packed", 1)) << process.Output();
    ASSERT_TRUE(server.Console("packed", "packed two")) << process.Output();

    // This resource is added after startup, so only "refresh" finds it. Editing it afterwards
    // shows that such resources are watched too.
    server.AddLuaResource("late", Script("late one"));
    ASSERT_TRUE(server.Console("refresh", "Found new resource late")) << process.Output();
    ASSERT_TRUE(server.Console("start late", "Started resource late")) << process.Output();
    ASSERT_TRUE(server.Console("ask", "late one"));
    WriteInPlace(process.Directory() / "resources" / "late" / "main.lua", Script("late two"));
    ASSERT_TRUE(process.WaitForCount("main.lua changed: restarting resource late", 1)) << process.Output();
    ASSERT_TRUE(server.Console("ask", "late two")) << process.Output();
}

} // namespace
