/*
 * Runs the web admin panel. Requests are pushed by OnRequest into a queue guarded by
 * m_IncomingLock, so another thread can add them while Update drains the queue and serves embedded
 * files or dispatches API calls. An API call is checked by its session cookie, and a POST also by
 * its CSRF header, then routed through CWebAdminActions' table. A login goes to the password
 * verifier with a ticket and finishes in a later Update, when the result for that ticket arrives.
 * Start loads the accounts and prepares the decoy password that logins use.
 */
#include "WebAdmin/WebAdmin.h"

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Multiplayer/HttpServer.h"
#include "WebAdmin/HttpFields.h"
#include "WebAdmin/JsonBody.h"
#include "WebAdmin/JsonWriter.h"
#include "WebAdmin/WebAdminFiles.h"

#include <algorithm>
#include <cstring>

using namespace Orvane3D;

namespace
{
constexpr const char* API_PREFIX = "/admin/api/";
// Nothing of the panel may come from elsewhere or run inline: a name or a chat line that slipped through as markup
// still could not run a script.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Added to the responses built by Reply and ServeFile: no caching of panel data, no type sniffing,
// no framing and no referrer.
std::vector<std::pair<std::string, std::string>> CommonHeaders()
{
    return {{"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"},
            {"Content-Security-Policy", CONTENT_SECURITY_POLICY}};
}

} // namespace

// These initializers read m_pActivity, m_Audit and m_Log, and members are built in declaration
// order, so those three must be declared before m_Audit, m_Actions and m_Live.
CWebAdmin::CWebAdmin(SWebAdminHost host)
    : m_Host(std::move(host)), m_pActivity(std::make_shared<CActivityLog>()), m_Audit(m_Host.m_pDatabase, m_pActivity),
      m_Actions(m_Host, m_pActivity, m_Audit, m_Log), m_Live(m_Host.m_Http, m_Sessions, m_Log, *m_pActivity)
{
    m_Accounts.SetDatabase(m_Host.m_pDatabase);
}

CWebAdmin::~CWebAdmin()
{
    // The tap is cleared only when Start set it, so the log context keeps no pointer to m_Log
    // after this object is gone.
    if (m_bTapping)
        Context::SetLogTap(nullptr);
}

bool CWebAdmin::Start(std::string& strError)
{
    if (!m_Accounts.Load(strError))
    {
        strError = "the admin accounts cannot be read: " + strError;
        return false;
    }
    // The decoy is a password record built from a random token that no one holds. Logins with an
    // unknown name are checked against it, so they cost the same verifier work as logins with a
    // real name.
    std::string strDecoy = CAdminSessions::NewToken();
    if (strDecoy.empty() || !m_Decoy.Set(strDecoy.c_str()))
    {
        strError = "no random source";
        return false;
    }
    RegisterCommands();
    m_Actions.ListenToPlayers();
    Context::SetLogTap(&m_Log);
    m_bTapping = true;
    if (m_Accounts.GetAll().empty())
        LogWarn("Web admin: no accounts yet; add one with 'adminadd NAME admin'");
    return true;
}

void CWebAdmin::RegisterCommands()
{
    // The callback ends the sessions of an account whenever the console commands remove it or
    // change its role.
    m_pCommands =
        std::make_unique<CAdminCommands>(m_Accounts, m_Host.m_Commands, m_Verifier, m_Host.m_ReadConsoleLine,
                                         [this](const std::string& strName) { m_Sessions.RemoveAccount(strName); });
    m_pCommands->Register();
}

bool CWebAdmin::Claims(std::string_view path) const
{
    // Claims the prefix path itself and anything below "/admin/"; a path such as "/administrator"
    // is not claimed.
    return path == PREFIX || path.substr(0, 7) == "/admin/";
}

void CWebAdmin::OnRequest(SHttpRequest request)
{
    std::lock_guard<std::mutex> lock(m_IncomingLock);
    // A flood of requests waits for no frame: what the queue cannot hold is answered at once.
    if (m_Incoming.size() >= MAX_QUEUED_REQUESTS)
    {
        // The refusal is sent from the calling thread while the lock is held, and counted in
        // m_ullDropped.
        m_ullDropped++;
        SHttpResponse response;
        response.m_uiStatus = 503;
        response.m_strBody = CWebAdminActions::ErrorBody("busy");
        m_Host.m_Http.Respond(request.m_ullId, std::move(response));
        return;
    }
    m_Incoming.push_back(std::move(request));
}

unsigned int CWebAdmin::OnWebSocketOpen(SHttpRequest request)
{
    return m_Live.Open(std::move(request), COOKIE_NAME);
}

void CWebAdmin::Update()
{
    std::vector<SHttpRequest> requests;
    {
        std::lock_guard<std::mutex> lock(m_IncomingLock);
        // Swapping takes the whole queue at once, so Handle runs without the lock and new requests
        // can queue in the meantime.
        requests.swap(m_Incoming);
    }
    for (const SHttpRequest& request : requests)
        Handle(request);
    for (const CPasswordVerifier::SResult& result : m_Verifier.TakeResults())
    {
        auto it = std::find_if(m_PendingLogins.begin(), m_PendingLogins.end(),
                               [&](const SPendingLogin& login) { return login.m_ullTicket == result.m_ullTicket; });
        // A ticket that belongs to no pending login comes from a console command's job and goes to
        // m_pCommands.
        if (it == m_PendingLogins.end())
        {
            if (m_pCommands)
                m_pCommands->OnWorkerResult(result);
            continue;
        }
        // The login is moved out and erased before FinishLogin runs.
        SPendingLogin login = std::move(*it);
        m_PendingLogins.erase(it);
        FinishLogin(login, result.m_bMatch);
    }
    m_Actions.Update(OS::GetTicks());
    m_Live.Update();
}

void CWebAdmin::Reply(uint64_t ullRequest, unsigned int uiStatus, std::string strBody,
                      std::vector<std::pair<std::string, std::string>> headers)
{
    SHttpResponse response;
    response.m_uiStatus = uiStatus;
    response.m_strBody = std::move(strBody);
    // The common headers come first and the caller's extras after them.
    response.m_Headers = CommonHeaders();
    for (auto& header : headers)
        response.m_Headers.push_back(std::move(header));
    m_Host.m_Http.Respond(ullRequest, std::move(response));
}

void CWebAdmin::ReplyError(uint64_t ullRequest, unsigned int uiStatus, const std::string& strMessage)
{
    Reply(ullRequest, uiStatus, CWebAdminActions::ErrorBody(strMessage));
}

void CWebAdmin::Handle(const SHttpRequest& request)
{
    if (request.m_strPath.compare(0, strlen(API_PREFIX), API_PREFIX) == 0)
        HandleApi(request);
    else
        ServeFile(request);
}

void CWebAdmin::ServeFile(const SHttpRequest& request)
{
    if (request.m_strMethod != "GET")
    {
        ReplyError(request.m_ullId, 405, "method not allowed");
        return;
    }
    // "/admin" itself moves to "/admin/", so that the page's relative links resolve below it.
    if (request.m_strPath == PREFIX)
    {
        Reply(request.m_ullId, 301, "", {{"Location", "/admin/"}});
        return;
    }
    // Only claimed paths reach here, and the bare prefix was answered above, so the path starts
    // with "/admin/"; the rest is the file name, and an empty rest means the index page.
    std::string strName = request.m_strPath.substr(strlen("/admin/"));
    if (strName.empty())
        strName = "index.html";
    const SWebAdminFile* pFile = FindWebAdminFile(strName);
    if (pFile == nullptr)
    {
        ReplyError(request.m_ullId, 404, "not found");
        return;
    }
    SHttpResponse response;
    response.m_strContentType = pFile->m_szContentType;
    response.m_strBody.assign(reinterpret_cast<const char*>(pFile->m_pData), pFile->m_uiSize);
    response.m_Headers = CommonHeaders();
    m_Host.m_Http.Respond(request.m_ullId, std::move(response));
}

void CWebAdmin::HandleApi(const SHttpRequest& request)
{
    const std::string strPath = request.m_strPath.substr(strlen(API_PREFIX));
    const bool bPost = request.m_strMethod == "POST";
    // A GET gets an empty object, so the code below can always use *body.
    std::optional<CJsonBody> body = CJsonBody::Parse("{}");
    if (bPost)
    {
        // A form from another site cannot send this type without the browser asking this server first.
        if (request.m_strContentType.compare(0, 16, "application/json") != 0)
        {
            ReplyError(request.m_ullId, 415, "the body must be application/json");
            return;
        }
        body = CJsonBody::Parse(request.m_strBody);
        if (!body)
        {
            ReplyError(request.m_ullId, 400, "the body is not a flat JSON object");
            return;
        }
    }
    // Login is the one API path reached without a session.
    if (strPath == "login")
    {
        if (!bPost)
            ReplyError(request.m_ullId, 405, "method not allowed");
        else
            Login(request, *body);
        return;
    }
    std::string strToken = CHttpFields::CookieValue(request.m_strCookie, COOKIE_NAME);
    // Find restarts the session's idle time, so any API call, reads included, keeps the session
    // alive.
    CAdminSessions::SSession* pSession = m_Sessions.Find(strToken);
    if (pSession == nullptr)
    {
        ReplyError(request.m_ullId, 401, "not logged in");
        return;
    }
    // A read needs only the cookie; each POST must also carry the session's CSRF token, compared
    // in constant time.
    if (bPost && !CAdminSessions::SameToken(request.m_strCsrfToken, pSession->m_strCsrfToken))
    {
        ReplyError(request.m_ullId, 403, "the X-CSRF-Token header is missing or wrong");
        return;
    }
    if (strPath == "session")
    {
        CJsonWriter json;
        json.BeginObject().Key("name").String(pSession->m_strName);
        json.Key("role").String(CAdminAccounts::RoleName(pSession->m_Role));
        json.Key("csrf").String(pSession->m_strCsrfToken).EndObject();
        Reply(request.m_ullId, 200, json.Take());
        return;
    }
    if (strPath == "logout" && bPost)
    {
        m_Audit.Record(pSession->m_strName, request.m_strAddress, "logout", "");
        m_Sessions.Remove(strToken);
        // The cookie is cleared with the same Path it was set with, and Max-Age=0 makes the
        // browser drop it.
        Reply(request.m_ullId, 200, "{}",
              {{"Set-Cookie", std::string(COOKIE_NAME) + "=; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=0"}});
        return;
    }
    bool bKnownPath = false;
    // bKnownPath tells a path known under another method (405) from an unknown path (404).
    const CWebAdminActions::SRoute* pRoute = CWebAdminActions::FindRoute(request.m_strMethod, strPath, bKnownPath);
    if (pRoute == nullptr)
    {
        ReplyError(request.m_ullId, bKnownPath ? 405 : 404, bKnownPath ? "method not allowed" : "not found");
        return;
    }
    if (pRoute->m_bAdminOnly && pSession->m_Role != EAdminRole::ADMIN)
    {
        ReplyError(request.m_ullId, 403, "this needs the admin role");
        return;
    }
    SApiCall call{request, *pSession, *body};
    (m_Actions.*(pRoute->m_Action))(call);
    if (!call.m_bDeferred)
        Reply(request.m_ullId, call.m_uiStatus, std::move(call.m_strBody));
}

void CWebAdmin::WarnRefused(const char* szFormat, const std::string& strAddress)
{
    // m_RefusalWarnings limits how often such warnings reach the log, so a flood of refused logins
    // cannot fill it.
    if (m_RefusalWarnings.TryTake(OS::GetTicks()))
        LogWarn(szFormat, strAddress.c_str());
}

void CWebAdmin::Login(const SHttpRequest& request, const CJsonBody& body)
{
    const std::string& strAddress = request.m_strAddress;
    // A locked address is refused without a check, as at the remote console.
    if (m_Throttle.IsLocked(strAddress))
    {
        WarnRefused("Web admin login from %s refused: too many failed attempts", strAddress);
        ReplyError(request.m_ullId, 429, "too many failed logins; try again later");
        return;
    }
    size_t uiFromAddress = std::count_if(m_PendingLogins.begin(), m_PendingLogins.end(),
                                         [&](const SPendingLogin& login) { return login.m_strAddress == strAddress; });
    // A global cap and a per-address cap together bound the verifier's queue.
    if (m_PendingLogins.size() >= MAX_PENDING_LOGINS || uiFromAddress >= MAX_PENDING_LOGINS_PER_ADDRESS)
    {
        WarnRefused("Web admin login from %s refused: too many logins wait for their check", strAddress);
        ReplyError(request.m_ullId, 429, "too many logins at once");
        return;
    }
    std::string strName = body.GetString("name");
    std::string strPassword = body.GetString("password");
    // Cutting the password to MAX_PASSWORD_LENGTH bounds the verifier's work for each attempt.
    if (strPassword.size() > CAdminAccounts::MAX_PASSWORD_LENGTH)
        strPassword.resize(CAdminAccounts::MAX_PASSWORD_LENGTH);
    const CAdminAccounts::SAccount* pAccount =
        CAdminAccounts::IsValidName(strName) ? m_Accounts.Find(strName) : nullptr;
    uint64_t ullTicket = m_Verifier.Submit(std::move(strPassword), pAccount ? pAccount->m_Password : m_Decoy);
    // An invalid name is kept only as "?", so it reaches neither the log nor the audit; m_bKnown
    // records whether the account existed when the check was submitted.
    m_PendingLogins.push_back({ullTicket, request.m_ullId, strAddress,
                               CAdminAccounts::IsValidName(strName) ? strName : std::string("?"), pAccount != nullptr});
}

void CWebAdmin::FinishLogin(const SPendingLogin& login, bool bMatch)
{
    // The account is looked up again because it may have been removed while the check ran; in that
    // case the login fails even when the password matched.
    const CAdminAccounts::SAccount* pAccount = login.m_bKnown ? m_Accounts.Find(login.m_strName) : nullptr;
    std::string strToken;
    CAdminSessions::SSession* pSession = nullptr;
    if (bMatch && pAccount != nullptr)
        pSession = m_Sessions.Create(pAccount->m_strName, pAccount->m_Role, strToken);
    if (pSession == nullptr)
    {
        // The text tried is never logged; a name is, once it is an account's.
        LogWarn("Failed web admin login%s%s from %s", login.m_bKnown ? " as " : "",
                login.m_bKnown ? login.m_strName.c_str() : "", login.m_strAddress.c_str());
        m_Audit.Record(login.m_bKnown ? login.m_strName : "?", login.m_strAddress, "login failed", "");
        // Fail returns true when this failure locks the address.
        if (m_Throttle.Fail(login.m_strAddress))
            LogWarn("Web admin logins from %s are locked for a while after repeated failures",
                    login.m_strAddress.c_str());
        ReplyError(login.m_ullRequest, 401, "wrong name or password");
        return;
    }
    m_Throttle.Succeed(login.m_strAddress);
    Log("Web admin login as %s from %s", pSession->m_strName.c_str(), login.m_strAddress.c_str());
    m_Audit.Record(pSession->m_strName, login.m_strAddress, "login", "");
    CJsonWriter json;
    json.BeginObject().Key("name").String(pSession->m_strName);
    json.Key("role").String(CAdminAccounts::RoleName(pSession->m_Role));
    json.Key("csrf").String(pSession->m_strCsrfToken).EndObject();
    // The raw token goes only into this cookie; the session store keeps a digest of it.
    Reply(login.m_ullRequest, 200, json.Take(),
          {{"Set-Cookie", std::string(COOKIE_NAME) + "=" + strToken + "; Path=/admin; HttpOnly; SameSite=Strict"}});
}
