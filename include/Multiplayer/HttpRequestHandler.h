#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Orvane3D
{
// One request the file server hands over whole: the headers a handler may act on and the body, already bounded.
struct SHttpRequest
{
    uint64_t m_ullId = 0;
    std::string m_strMethod;
    std::string m_strPath;
    std::string m_strQuery;
    std::string m_strAddress;
    std::string m_strCookie;
    std::string m_strCsrfToken;
    std::string m_strContentType;
    std::string m_strOrigin;
    std::string m_strHost;
    std::string m_strBody;
};

struct SHttpResponse
{
    unsigned int m_uiStatus = 200;
    std::string m_strContentType = "application/json";
    // Further headers, names without the colon.
    std::vector<std::pair<std::string, std::string>> m_Headers;
    std::string m_strBody;
};

// What serves a part of the file server's paths itself (the web admin panel). The file server calls it on its own
// thread; the handler answers whenever it likes, from any thread, with CHttpServer::Respond.
class IHttpRequestHandler
{
public:
    virtual ~IHttpRequestHandler() = default;
    // The largest body a request may carry; longer ones are refused before they are read.
    static constexpr size_t MAX_BODY = 16 * 1024;
    // True for the paths this handler serves.
    virtual bool Claims(std::string_view path) const = 0;
    // On the file server's thread: must return at once.
    virtual void OnRequest(SHttpRequest request) = 0;

    // WebSockets: every other upgrade is refused. True for a path on which the handler takes them.
    virtual bool ClaimsWebSocket(std::string_view) const { return false; }
    // On the file server's thread, at the upgrade (the request has no body; m_strOrigin and m_strHost are set):
    // 0 accepts it, any other value is the HTTP status that refuses it. Must return at once. An accepted socket is
    // known by the request's id from then on (CHttpServer::SendText and CloseWebSocket).
    virtual unsigned int OnWebSocketOpen(SHttpRequest) { return 403; }
    // On the file server's thread: the socket of that id has closed, whoever closed it.
    virtual void OnWebSocketClosed(uint64_t) {}
};
} // namespace Orvane3D
