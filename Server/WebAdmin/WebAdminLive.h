#pragma once

#include "WebAdmin/AdminSessions.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CActivityLog;
class CLogRing;

namespace Orvane3D
{
class CHttpServer;
struct SHttpRequest;
} // namespace Orvane3D

// The panel's live WebSocket at "/admin/api/live": new console log lines (admins only) and activity entries pushed as
// JSON text frames, each with its number, so that a socket opened with "?log=N&activity=M" resumes after them. The
// upgrade must come from the panel's own page (its Origin names the Host it was sent to) and carry a session cookie;
// the session itself is checked on the main thread, and the socket closes when the session ends. Nothing the browser
// sends is acted on.
class CWebAdminLive
{
public:
    static constexpr const char* PATH = "/admin/api/live";
    static constexpr size_t MAX_SOCKETS = 32;

    CWebAdminLive(Orvane3D::CHttpServer& http, CAdminSessions& sessions, CLogRing& log, const CActivityLog& activity)
        : m_Http(http), m_Sessions(sessions), m_Log(log), m_Activity(activity)
    {
    }

    // On the file server's thread: an upgrade to the path; 0 takes it, else the status that refuses it.
    unsigned int Open(Orvane3D::SHttpRequest request, const char* szCookieName);
    void Closed(uint64_t ullSocket);
    // Once a frame, on the main thread: checks new sockets' sessions, closes those whose session ended and sends
    // what is new.
    void Update();
    // The main thread: the sockets open now.
    size_t GetCount() const { return m_Sockets.size(); }

private:
    struct SSocket
    {
        uint64_t m_ullId = 0;
        std::string m_strToken;
        EAdminRole m_Role = EAdminRole::MODERATOR;
        uint64_t m_ullLog = 0;
        uint64_t m_ullActivity = 0;
    };
    void Send(SSocket& socket);

    Orvane3D::CHttpServer& m_Http;
    CAdminSessions& m_Sessions;
    CLogRing& m_Log;
    const CActivityLog& m_Activity;
    std::vector<SSocket> m_Sockets;

    std::mutex m_Lock;
    std::vector<SSocket> m_Opened;
    std::vector<uint64_t> m_Closed;
    size_t m_uiOpen = 0;
};
