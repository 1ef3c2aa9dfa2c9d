#pragma once

#include "ServerProcess.h"

#include <cstdint>
#include <string>
#include <vector>

// A server whose binary sits in its own directory, so that resources can be placed beside it.
class ResourceServer
{
public:
    ResourceServer();
    ~ResourceServer();
    ResourceServer(const ResourceServer&) = delete;
    ResourceServer& operator=(const ResourceServer&) = delete;

    // A resource with one server script, main.lua; the extra text goes inside the meta element.
    void AddLuaResource(const std::string& strName, const std::string& strScript, const std::string& strExtraMeta = "");
    // A resource with one server script in the language (as meta.xml names it) stored under the file name.
    void AddResource(const std::string& strName, const std::string& strLanguage, const std::string& strFile,
                     const std::string& strScript, const std::string& strExtraMeta = "");
    // Writes server.xml with the start list (resource elements) and any further settings, and starts the server
    // with any further command-line arguments.
    bool Start(const std::string& strStartList, const std::string& strSettings = "",
               const std::vector<std::string>& extraArguments = {});
    // Starts the server again with the server.xml and arguments of the last start, once it has ended.
    bool Restart();
    // Sends a console line and waits for a line of output that it causes.
    bool Console(const std::string& strLine, const std::string& strExpected);

    ServerProcess& Process() { return m_Process; }
    uint16_t Port() const { return m_usPort; }
    uint16_t HttpPort() const { return m_usHttpPort; }

private:
    ServerProcess m_Process;
    uint16_t m_usPort;
    uint16_t m_usHttpPort;
    std::vector<std::string> m_Arguments;
};
