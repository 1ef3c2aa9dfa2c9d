/*
 * Gives a test a Lua resource named "mode" whose "run" command evaluates a Lua chunk typed on the
 * server console and prints "result N: value". Run sends such a chunk and matches the output by
 * its run number. Restart relaunches the same server, while Join and TryHandshake connect test
 * clients to its port.
 */
#include "ScriptedServer.h"

#include "Network/DisconnectReason.h"

using namespace Orvane3D;

namespace
{
constexpr const char* RESOURCES_LOADED = "1/1 Resources loaded, 0 failed";
}

ScriptedServer::ScriptedServer(const std::string& strScript, const std::string& strSettings)
{
    // The handler is appended after the test's script, so chunks can call the script's globals.
    // The extra parentheses around load(chunk)() keep only its first return value for tostring.
    m_Server.AddLuaResource("mode", strScript + R"(
            local runs = 0
            addCommandHandler('run', function(command, chunk)
                runs = runs + 1
                print('result ' .. runs .. ': ' .. tostring((load(chunk)())))
            end)
        )");
    m_bStarted =
        m_Server.Start("<resource src=\"mode\"/>", strSettings) && m_Server.Process().WaitForOutput(RESOURCES_LOADED);
}

bool ScriptedServer::Restart()
{
    // The new process's script starts counting runs from zero again, so the local count must
    // restart with it.
    m_iRuns = 0;
    m_bStarted = m_Server.Restart() && m_Server.Process().WaitForOutput(RESOURCES_LOADED);
    return m_bStarted;
}

bool ScriptedServer::Run(const std::string& strChunk, const std::string& strResult)
{
    // The pre-increment keeps pace with the script's own count. The trailing newline stops "result
    // 1: 1" from matching the line "result 1: 10".
    return m_Server.Console("run " + strChunk, "result " + std::to_string(++m_iRuns) + ": " + strResult + "\n");
}

std::unique_ptr<CTestClient> ScriptedServer::Join(const std::string& strName)
{
    auto pClient = std::make_unique<CTestClient>();
    CHandshake handshake;
    handshake.m_strName = strName;
    if (!pClient->Join("127.0.0.1", Port(), handshake))
        return nullptr;
    return pClient;
}

std::optional<uint32_t> ScriptedServer::TryHandshake()
{
    CTestClient client;
    if (!client.Connect("127.0.0.1", Port()))
        return 0xFFFFFFFFu;
    CHandshake handshake;
    handshake.m_strName = "Knocker";
    if (!client.Handshake(handshake))
        return client.GetDisconnectReason();
    // The admitted client quits at once so it does not stay on the server.
    client.SendQuit(DISCONNECT_GRACEFUL);
    client.Update();
    return std::nullopt;
}
