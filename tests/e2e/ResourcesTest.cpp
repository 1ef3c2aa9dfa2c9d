/*
 * End-to-end tests of resource loading and command handling. Each test writes resources, and in
 * places a bare meta.xml or commandline.txt, into the server directory, starts the server, and
 * checks its output. Input comes from console lines, or from a joined test client whose servicing
 * also drives the polling of the output.
 */
#include "ResourceServer.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

TEST(ResourcesTest, StartListReportsMissingAndBrokenResources)
{
    ResourceServer server;
    server.AddLuaResource("good", "addEventHandler('OnServerStart', function() print('good saw the start') end)");
    // This meta.xml names a script file that is never written, and the test expects it to be
    // reported the same way as a resource that does not exist.
    server.Process().WriteFile("resources/broken/meta.xml", "<meta><script src=\"none.lua\"/></meta>");
    server.AddLuaResource("faulty", "this is not lua");
    ASSERT_TRUE(server.Start("<resource src=\"good\"/><resource src=\"missing\"/><resource src=\"broken\"/>"
                             "<resource src=\"faulty\"/>"));
    ServerProcess& process = server.Process();
    EXPECT_TRUE(process.WaitForOutput("START: Resource good started."));
    EXPECT_TRUE(process.WaitForOutput("Error loading resource missing: resource not found!"));
    EXPECT_TRUE(process.WaitForOutput("Error loading resource broken: resource not found!"));
    EXPECT_TRUE(process.WaitForOutput("START: Resource faulty failed to load!"));
    EXPECT_TRUE(process.WaitForOutput("Error loading resource faulty!"));
    // Four entries: good loads, while missing, broken and faulty (a Lua syntax error) count as the
    // three failures.
    EXPECT_TRUE(process.WaitForOutput("1/4 Resources loaded, 3 failed"));
    EXPECT_TRUE(process.WaitForOutput("good saw the start"));
    // The server goes on running.
    EXPECT_TRUE(server.Console("say still here", "still here"));
}

TEST(ResourcesTest, ConsoleCommandsManageResources)
{
    ResourceServer server;
    server.AddLuaResource("base", "exportFunction('greet', function(name) return 'hello ' .. name end)");
    server.AddLuaResource("game", R"(
        print('game running ' .. findResourceByName('base'):getExport('greet')('world'))
        addCommandHandler('ping', function(command, parameters) print('pong ' .. tostring(parameters)) end)
        addEventHandler('OnResourceStop', function(event, resource, restarting)
            if resource == thisResource then print('game stopping, restart=' .. tostring(restarting)) end
        end)
    )",
                          "<dependency src=\"base\"/>");
    // With an empty start list nothing is loaded at start-up, hence "0/0".
    ASSERT_TRUE(server.Start(""));
    EXPECT_TRUE(server.Process().WaitForOutput("0/0 Resources loaded, 0 failed"));
    EXPECT_TRUE(server.Console("start", "No resource specified!"));
    EXPECT_TRUE(server.Console("start nothing", "Unable to find the resource nothing!"));
    // Starting a resource starts its dependency first.
    EXPECT_TRUE(server.Console("start GAME", "Started resource game"));
    EXPECT_TRUE(server.Process().WaitForOutput("game running hello world"));
    // Starting a resource that is already running is expected to fail.
    EXPECT_TRUE(server.Console("start game", "Failed to start resource game"));
    // Both spaces survive, so the handler gets the parameter text exactly as typed.
    EXPECT_TRUE(server.Console("ping a  b", "pong a  b"));
    // A restart fires OnResourceStop with restarting set to true, which the script prints.
    EXPECT_TRUE(server.Console("restart game", "Restarted resource game"));
    EXPECT_TRUE(server.Process().WaitForOutput("game stopping, restart=true"));
    EXPECT_TRUE(server.Console("stop game", "Stopped resource game"));
    EXPECT_TRUE(server.Console("stop game", "Failed to stop resource game"));
    EXPECT_TRUE(server.Console("restart game", "Failed to restart resource game"));
    // The command went away with the resource.
    EXPECT_TRUE(server.Console("ping", "'ping' is not recognized as an internal or external command"));
    server.AddLuaResource("fresh", "print('fresh here')");
    // Refresh picks up a resource that was written after the server started.
    EXPECT_TRUE(server.Console("refresh", "Found new resource fresh"));
    EXPECT_TRUE(server.Console("start fresh", "fresh here"));
    // Two resources are left running: base, which stayed up when game stopped, and fresh.
    EXPECT_TRUE(server.Console("stopall", "Stopped 2 resources"));
}

TEST(ResourcesTest, CommandLineFileRunsScriptCommands)
{
    ResourceServer server;
    server.AddLuaResource("cmds", "addCommandHandler('note', function(command, parameters) print('note:' .. "
                                  "tostring(parameters) .. ':') end)");
    // CR LF lines run without their CR; the last line has no line feed and does not run.
    server.Process().WriteFile("commandline.txt", "/note first\r\n/note second\n/note third");
    ASSERT_TRUE(server.Start("<resource src=\"cmds\"/>"));
    EXPECT_TRUE(server.Process().WaitForOutput("note:first:"));
    EXPECT_TRUE(server.Process().WaitForOutput("note:second:"));
    EXPECT_TRUE(server.Console("say done", "done"));
    // Checked only after a later console line was answered, so the file has been read by then.
    EXPECT_EQ(server.Process().Output().find("note:third:"), std::string::npos);
}

TEST(ResourcesTest, ClientCommandsReachScriptsUnlessCancelled)
{
    ResourceServer server;
    server.AddLuaResource("mode", R"(
        addCommandHandler('dance', function(command, parameters, client)
            print('dance with ' .. tostring(parameters))
        end)
        addEventHandler('OnPlayerCommand', function(event, client, command, parameters)
            print('command ' .. command .. ' [' .. parameters .. ']')
            if parameters == 'forbidden' then event:preventDefault() end
        end)
    )");
    ASSERT_TRUE(server.Start("<resource src=\"mode\"/>"));
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Dancer";
    ASSERT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));
    // Polls the server output for up to 20 seconds while the client keeps being serviced.
    auto waitFor = [&](const std::string& strLine)
    {
        return client.WaitFor([&] { return server.Process().Output().find(strLine) != std::string::npos; },
                              std::chrono::seconds(20));
    };
    ASSERT_TRUE(client.SendCommand("dance", "slowly"));
    EXPECT_TRUE(waitFor("dance with slowly"));
    ASSERT_TRUE(client.SendCommand("dance", "forbidden"));
    EXPECT_TRUE(waitFor("command dance [forbidden]"));
    ASSERT_TRUE(client.SendCommand("dance", "again"));
    EXPECT_TRUE(waitFor("dance with again"));
    // Checked only after "again" was answered, so the cancelled command had its chance to reach
    // the handler.
    EXPECT_EQ(server.Process().Output().find("dance with forbidden"), std::string::npos);
}

} // namespace
