/*
 * Runs a server process in its own directory for end-to-end tests. Resources and server.xml are
 * written there as files before start, and the process is then launched with the game and HTTP
 * ports as arguments. It counts as up once it prints that it listens. Both ports are picked at
 * construction, so Restart keeps them. The destructor sends "quit" and waits for the process to
 * exit.
 */
#include "ResourceServer.h"

ResourceServer::ResourceServer()
    : m_Process(true), m_usPort(ServerProcess::FreePort()), m_usHttpPort(ServerProcess::FreePort())
{
}

ResourceServer::~ResourceServer()
{
    m_Process.WriteInput("quit\n");
    m_Process.WaitForExit();
}

void ResourceServer::AddLuaResource(const std::string& strName, const std::string& strScript,
                                    const std::string& strExtraMeta)
{
    AddResource(strName, "lua", "main.lua", strScript, strExtraMeta);
}

void ResourceServer::AddResource(const std::string& strName, const std::string& strLanguage, const std::string& strFile,
                                 const std::string& strScript, const std::string& strExtraMeta)
{
    // The extra meta text goes before the script element, for example a dependency element naming
    // another resource.
    m_Process.WriteFile("resources/" + strName + "/meta.xml", "<meta>" + strExtraMeta + "<script src=\"" + strFile +
                                                                  "\" type=\"server\" language=\"" + strLanguage +
                                                                  "\"/></meta>");
    m_Process.WriteFile("resources/" + strName + "/" + strFile, strScript);
}

bool ResourceServer::Start(const std::string& strStartList, const std::string& strSettings,
                           const std::vector<std::string>& extraArguments)
{
    // The ports are written here and also passed as arguments below, so both places agree.
    m_Process.WriteFile("server.xml", "<server><port>" + std::to_string(m_usPort) + "</port><httpport>" +
                                          std::to_string(m_usHttpPort) + "</httpport><resources>" + strStartList +
                                          "</resources>" + strSettings + "</server>");
    std::vector<std::string> arguments = {"-port", std::to_string(m_usPort), "-httpport", std::to_string(m_usHttpPort)};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // Kept for Restart, which reuses these arguments and whatever server.xml is on disk by then.
    m_Arguments = arguments;
    return m_Process.Start(arguments) && m_Process.WaitForOutput("Server is now listening on port");
}

bool ResourceServer::Restart()
{
    return m_Process.Start(m_Arguments) && m_Process.WaitForOutput("Server is now listening on port");
}

bool ResourceServer::Console(const std::string& strLine, const std::string& strExpected)
{
    m_Process.WriteInput(strLine + "\n");
    return m_Process.WaitForOutput(strExpected);
}
