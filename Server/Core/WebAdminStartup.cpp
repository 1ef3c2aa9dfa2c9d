// The start of the web admin panel: what it is handed of the server, and the HTTP server's "/admin/" paths.
#include "Core/BaseServer.h"
#include "Engine/Context.h"
#include "WebAdmin/WebAdmin.h"

using namespace Orvane3D;

bool CBaseServer::StartWebAdmin()
{
    // The panel is served by the HTTP server, so it cannot start without it.
    if (!m_bHTTPServer)
    {
        LogError("The web admin panel needs the HTTP server: set <httpserver>true</httpserver> or turn webadmin off!");
        return false;
    }
    // Panel messages to a client go out as chat in the operator notice colour.
    auto tell = [this](CNetMachine* pClient, const std::string& strText)
    { SendChat(pClient, strText.data(), strText.size(), OPERATOR_NOTICE_COLOUR); };
    // The panel can take the next console line through the console input.
    auto readLine = [this](std::function<void(const std::string&)> taker)
    { m_ConsoleInput.TakeNextLine(std::move(taker)); };
    SWebAdminHost host{m_HttpServer,
                       m_Status,
                       m_Machines,
                       *this,
                       m_Bans,
                       GetCommandHandlers(),
                       *m_pResourceMgr,
                       GetEvents(),
                       m_FrameLoop.GetProfile(),
                       m_pDatabase.get(),
                       std::move(tell),
                       std::move(readLine)};
    m_pWebAdmin = std::make_unique<CWebAdmin>(std::move(host));
    std::string strError;
    if (!m_pWebAdmin->Start(strError))
    {
        LogError("Failed to start the web admin panel: %s", strError.c_str());
        // On failure the panel is dropped, so m_pWebAdmin is null whenever the panel is not
        // running, and the request handler below is set only after a successful start.
        m_pWebAdmin.reset();
        return false;
    }
    // From here on, the HTTP server's requests go to the panel.
    m_HttpServer.SetRequestHandler(m_pWebAdmin.get());
    Log("Web admin panel at /admin/ on the HTTP port %hu", m_usHTTPPort);
    return true;
}
