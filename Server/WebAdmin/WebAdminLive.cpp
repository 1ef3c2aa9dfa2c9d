/*
 * Accepts live-socket upgrades on the file server's thread and serves them on the main thread.
 * Open checks only the origin, the cookie's presence and the socket cap, then queues the socket
 * under m_Lock, and Closed queues ids the same way. Update drains both queues, drops sockets whose
 * token names no session or whose session is no longer live, and sends the rest what is new since
 * the numbers each socket last got.
 */
#include "WebAdmin/WebAdminLive.h"

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/RateLimiter.h"
#include "Multiplayer/HttpServer.h"
#include "WebAdmin/ActivityLog.h"
#include "WebAdmin/HttpFields.h"
#include "WebAdmin/JsonWriter.h"
#include "WebAdmin/LogRing.h"
#include "WebAdmin/WebAdminActions.h"

#include <algorithm>

using namespace Orvane3D;

namespace
{
// Another site's page may open a socket here with the browser's cookie: only the panel's own page is let in.
bool SameOrigin(const SHttpRequest& request)
{
    // Compared whole: the Origin must be exactly the scheme plus the Host header, and an empty
    // Host refuses every socket.
    return !request.m_strHost.empty() && (request.m_strOrigin == "http://" + request.m_strHost ||
                                          request.m_strOrigin == "https://" + request.m_strHost);
}
} // namespace

unsigned int CWebAdminLive::Open(SHttpRequest request, const char* szCookieName)
{
    static CRateLimiter s_Lines(0.1, 1.0);
    unsigned int uiStatus = 0;
    std::string strToken = CHttpFields::CookieValue(request.m_strCookie, szCookieName);
    // Held to the end, so the cap check and the queueing act as one step against concurrent opens
    // and closes.
    std::lock_guard<std::mutex> lock(m_Lock);
    // In this order, a foreign page gets 403 even without a cookie, and only well-formed requests
    // reach the 503 cap.
    if (!SameOrigin(request))
        uiStatus = 403;
    else if (strToken.empty())
        uiStatus = 401;
    else if (m_uiOpen >= MAX_SOCKETS)
        uiStatus = 503;
    if (uiStatus != 0)
    {
        if (s_Lines.TryTake(OS::GetTicks()))
            LogWarn("Web admin: a live socket from %s was refused (%u)", request.m_strAddress.c_str(), uiStatus);
        return uiStatus;
    }
    m_uiOpen++;
    SSocket socket;
    socket.m_ullId = request.m_ullId;
    socket.m_strToken = std::move(strToken);
    // The numbers the page already has, so the first Send skips them.
    socket.m_ullLog = CHttpFields::QueryNumber(request.m_strQuery, "log");
    socket.m_ullActivity = CHttpFields::QueryNumber(request.m_strQuery, "activity");
    m_Opened.push_back(std::move(socket));
    return 0;
}

void CWebAdminLive::Closed(uint64_t ullSocket)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_uiOpen--;
    m_Closed.push_back(ullSocket);
}

void CWebAdminLive::Update()
{
    std::vector<SSocket> opened;
    std::vector<uint64_t> closed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The lock is held only for the swap, not while sessions are checked or frames sent.
        opened.swap(m_Opened);
        closed.swap(m_Closed);
    }
    for (SSocket& socket : opened)
    {
        const CAdminSessions::SSession* pSession = m_Sessions.Find(socket.m_strToken);
        if (pSession == nullptr)
        {
            m_Http.CloseWebSocket(socket.m_ullId);
            continue;
        }
        socket.m_Role = pSession->m_Role;
        m_Sockets.push_back(std::move(socket));
    }
    // Runs after the opened sockets are added, so one opened and closed in the same frame is added
    // and then removed.
    for (uint64_t ullId : closed)
        m_Sockets.erase(std::remove_if(m_Sockets.begin(), m_Sockets.end(),
                                       [ullId](const SSocket& socket) { return socket.m_ullId == ullId; }),
                        m_Sockets.end());
    // Logged out, idle or its account gone: the socket ends with the session.
    for (auto it = m_Sockets.begin(); it != m_Sockets.end();)
    {
        if (m_Sessions.IsLive(it->m_strToken))
        {
            Send(*it);
            ++it;
            continue;
        }
        m_Http.CloseWebSocket(it->m_ullId);
        it = m_Sockets.erase(it);
    }
}

void CWebAdminLive::Send(SSocket& socket)
{
    // The live log is the console's: moderators do not see it.
    if (socket.m_Role == EAdminRole::ADMIN)
    {
        for (const CLogRing::SLine& line : m_Log.After(socket.m_ullLog, CWebAdminActions::MAX_EVENTS))
        {
            CJsonWriter json;
            json.BeginObject().Key("type").String("log").Key("id").Integer(static_cast<int64_t>(line.m_ullSequence));
            json.Key("level").String(CWebAdminActions::LevelName(line.m_Type)).Key("text").String(line.m_strText);
            m_Http.SendText(socket.m_ullId, json.EndObject().Take());
            // Advanced line by line: at most MAX_EVENTS go per frame and the rest follow next
            // frame. A socket opened with ?log=40 while the ring ends at 42 gets 41 and 42, then
            // holds 42.
            socket.m_ullLog = line.m_ullSequence;
        }
    }
    for (const CActivityLog::SEntry& entry : m_Activity.After(socket.m_ullActivity, CWebAdminActions::MAX_EVENTS))
    {
        CJsonWriter json;
        json.BeginObject().Key("type").String("activity").Key("id").Integer(static_cast<int64_t>(entry.m_ullSequence));
        CWebAdminActions::WriteActivityFields(json, entry);
        m_Http.SendText(socket.m_ullId, json.EndObject().Take());
        socket.m_ullActivity = entry.m_ullSequence;
    }
}
