#pragma once

#include "Admin/LoginThrottle.h"
#include "Engine/PasswordVerifier.h"
#include "Engine/RateLimiter.h"
#include "Multiplayer/HttpRequestHandler.h"
#include "WebAdmin/AdminAccounts.h"
#include "WebAdmin/AdminAudit.h"
#include "WebAdmin/AdminCommands.h"
#include "WebAdmin/AdminSessions.h"
#include "WebAdmin/LogRing.h"
#include "WebAdmin/WebAdminActions.h"
#include "WebAdmin/WebAdminHost.h"
#include "WebAdmin/WebAdminLive.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CJsonBody;

// The web admin panel under "/admin/" on the HTTP port: its browser files (built into the executable) and its JSON
// API. The file server hands requests over on its own thread; they are queued and answered on the main thread once a
// frame, where the server's state may be touched. Logins check the password on a worker thread and share the remote
// console's lock-out rules per address; a session is a random token in an HttpOnly, SameSite=Strict cookie, and every
// request that changes anything must also carry the session's CSRF token in the X-CSRF-Token header.
class CWebAdmin : public Orvane3D::IHttpRequestHandler
{
public:
    static constexpr const char* PREFIX = "/admin";
    static constexpr const char* COOKIE_NAME = "o3dadmin";
    static constexpr size_t MAX_QUEUED_REQUESTS = 256;
    static constexpr size_t MAX_PENDING_LOGINS = 16;
    static constexpr size_t MAX_PENDING_LOGINS_PER_ADDRESS = 2;

    explicit CWebAdmin(SWebAdminHost host);
    ~CWebAdmin() override;
    CWebAdmin(const CWebAdmin&) = delete;
    CWebAdmin& operator=(const CWebAdmin&) = delete;

    // Reads the accounts, registers the console commands and starts listening to the log; false with the reason.
    bool Start(std::string& strError);
    // Once a frame, on the main thread: the queued requests, the answered logins, the dashboard's samples.
    void Update();

    bool Claims(std::string_view path) const override;
    void OnRequest(Orvane3D::SHttpRequest request) override;
    bool ClaimsWebSocket(std::string_view path) const override { return path == CWebAdminLive::PATH; }
    unsigned int OnWebSocketOpen(Orvane3D::SHttpRequest request) override;
    void OnWebSocketClosed(uint64_t ullSocket) override { m_Live.Closed(ullSocket); }

    CAdminAccounts& GetAccounts() { return m_Accounts; }

private:
    struct SPendingLogin
    {
        uint64_t m_ullTicket;
        uint64_t m_ullRequest;
        std::string m_strAddress;
        std::string m_strName;
        bool m_bKnown;
    };

    void Handle(const Orvane3D::SHttpRequest& request);
    void HandleApi(const Orvane3D::SHttpRequest& request);
    void ServeFile(const Orvane3D::SHttpRequest& request);
    void Login(const Orvane3D::SHttpRequest& request, const CJsonBody& body);
    void FinishLogin(const SPendingLogin& login, bool bMatch);
    void RegisterCommands();
    void WarnRefused(const char* szFormat, const std::string& strAddress);
    void Reply(uint64_t ullRequest, unsigned int uiStatus, std::string strBody,
               std::vector<std::pair<std::string, std::string>> headers = {});
    void ReplyError(uint64_t ullRequest, unsigned int uiStatus, const std::string& strMessage);

    SWebAdminHost m_Host;
    CAdminAccounts m_Accounts;
    CAdminSessions m_Sessions;
    std::shared_ptr<CActivityLog> m_pActivity;
    CAdminAudit m_Audit;
    CLogRing m_Log;
    CWebAdminActions m_Actions;
    CWebAdminLive m_Live;
    CLoginThrottle m_Throttle;
    Orvane3D::CPasswordVerifier m_Verifier;
    // Checked when the name is unknown, so that a wrong name costs the same time as a wrong password.
    Orvane3D::CPasswordHash m_Decoy;
    std::vector<SPendingLogin> m_PendingLogins;
    Orvane3D::CRateLimiter m_RefusalWarnings{0.1, 1};
    bool m_bTapping = false;
    std::unique_ptr<CAdminCommands> m_pCommands;

    std::mutex m_IncomingLock;
    std::vector<Orvane3D::SHttpRequest> m_Incoming;
    uint64_t m_ullDropped = 0;
};
