#pragma once

#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A server running one Lua resource, "mode", whose console command "run" runs a chunk of Lua and prints the numbered
// result, so a test can drive the script API line by line.
class ScriptedServer
{
public:
    // The settings go into server.xml beside the ports.
    explicit ScriptedServer(const std::string& strScript, const std::string& strSettings = "");

    bool Started() const { return m_bStarted; }
    uint16_t Port() const { return m_Server.Port(); }
    ServerProcess& Process() { return m_Server.Process(); }
    // Starts the server again in the same directory once it has ended (quit or killed); true when its resource runs.
    bool Restart();

    // Runs the chunk through the console; true when it printed the expected result.
    bool Run(const std::string& strChunk, const std::string& strResult = "nil");
    // Sends a console line and waits for a line of output it causes.
    bool Console(const std::string& strLine, const std::string& strExpected)
    {
        return m_Server.Console(strLine, strExpected);
    }

    std::unique_ptr<Orvane3D::CTestClient> Join(const std::string& strName);
    // The disconnect reason of a refused handshake, or nothing when the server admitted it.
    std::optional<uint32_t> TryHandshake();

private:
    ResourceServer m_Server;
    bool m_bStarted = false;
    int m_iRuns = 0;
};
