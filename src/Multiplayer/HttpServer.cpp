#include "Multiplayer/HttpServer.h"

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/RateLimiter.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <libwebsockets.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace Orvane3D
{
namespace
{
constexpr const char* SIGNATURE_PATH = "/sig";
constexpr const char* SIGNATURE_BODY = "ZIDO";
constexpr const char* FILE_CONTENT_TYPE = "application/octet-stream";
constexpr const char* METRICS_PATH = "/metrics";
constexpr const char* METRICS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

bool IsServableComponent(std::string_view component)
{
    if (component.empty() || component.front() == '.')
        return false;
    for (char c : component)
    {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The status line, the two headers and the body in one write; the connection closes after it, which is what tells
// the client the body has ended.
int ReplySignature(lws* pWsi)
{
    unsigned char buffer[LWS_PRE + 512];
    unsigned char* pStart = buffer + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer + sizeof(buffer) - 1;
    static constexpr char TEXT_HTML[] = "text/html";
    static constexpr char CLOSE[] = "close";
    if (lws_add_http_header_status(pWsi, HTTP_STATUS_OK, &p, pEnd) != 0 ||
        lws_add_http_header_by_token(pWsi, WSI_TOKEN_HTTP_CONTENT_TYPE,
                                     reinterpret_cast<const unsigned char*>(TEXT_HTML), sizeof(TEXT_HTML) - 1, &p,
                                     pEnd) != 0 ||
        lws_add_http_header_by_token(pWsi, WSI_TOKEN_CONNECTION, reinterpret_cast<const unsigned char*>(CLOSE),
                                     sizeof(CLOSE) - 1, &p, pEnd) != 0 ||
        lws_finalize_http_header(pWsi, &p, pEnd) != 0)
        return -1;
    size_t uiBody = strlen(SIGNATURE_BODY);
    memcpy(p, SIGNATURE_BODY, uiBody);
    p += uiBody;
    lws_write(pWsi, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_HEADERS);
    return -1;
}

int ReplyStatus(lws* pWsi, unsigned int uiStatus)
{
    if (lws_return_http_status(pWsi, uiStatus, nullptr) != 0)
        return -1;
    return lws_http_transaction_completed(pWsi) != 0 ? -1 : 0;
}

CHttpServer* ServerOf(lws* pWsi)
{
    return static_cast<CHttpServer*>(lws_context_user(lws_get_context(pWsi)));
}

int HttpCallback(lws* pWsi, lws_callback_reasons reason, void* pUser, void* pIn, size_t uiLength)
{
    switch (reason)
    {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
    {
        const auto* pArgs = static_cast<const lws_filter_network_conn_args*>(pUser);
        return pArgs != nullptr && ServerOf(pWsi)->OnAccepted(pArgs->cli_addr, pArgs->clilen) ? 0 : -1;
    }
    case LWS_CALLBACK_WSI_CREATE:
        ServerOf(pWsi)->GetConnectionLimiter().Created(pWsi);
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
        ServerOf(pWsi)->GetConnectionLimiter().Destroyed(pWsi);
        return 0;
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE:
        // The file port speaks plain HTTP only: an upgraded connection would be held with no time-out.
        return -1;
    default:
        break;
    }
    if (reason == LWS_CALLBACK_HTTP)
    {
        return ServerOf(pWsi)->OnRequest(pWsi, static_cast<const char*>(pIn));
    }
    if (reason == LWS_CALLBACK_HTTP_FILE_COMPLETION)
        return lws_http_transaction_completed(pWsi) != 0 ? -1 : 0;
    if (reason == LWS_CALLBACK_HTTP_WRITEABLE || reason == LWS_CALLBACK_CLOSED_HTTP)
    {
        CHttpServer* pServer = ServerOf(pWsi);
        if (reason == LWS_CALLBACK_CLOSED_HTTP)
            pServer->OnClosed(pWsi);
        else if (pServer->OnWriteable(pWsi) != 0)
            return -1;
    }
    return lws_callback_http_dummy(pWsi, reason, pUser, pIn, uiLength);
}

const lws_protocols g_Protocols[] = {
    {"http", HttpCallback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};
} // namespace

CHttpServer::CHttpServer() : m_Service("HttpMgr") {}

CHttpServer::~CHttpServer()
{
    StopServer();
}

bool CHttpServer::ResolveRequest(const std::string& strRoot, std::string_view path, std::string& strFile)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::string strJoined = strRoot;
    size_t uiStart = 1;
    while (uiStart <= path.size())
    {
        size_t uiEnd = path.find('/', uiStart);
        if (uiEnd == std::string_view::npos)
            uiEnd = path.size();
        std::string_view component = path.substr(uiStart, uiEnd - uiStart);
        if (!IsServableComponent(component))
            return false;
        strJoined += '/';
        strJoined += component;
        uiStart = uiEnd + 1;
    }
    // A link below the root may point anywhere: what counts is where the file really is.
    char* szReal = realpath(strJoined.c_str(), nullptr);
    if (szReal == nullptr)
        return false;
    std::string strReal = szReal;
    free(szReal);
    struct stat info
    {
    };
    if (strReal.size() <= strRoot.size() || strReal.compare(0, strRoot.size(), strRoot) != 0 ||
        strReal[strRoot.size()] != '/' || stat(strReal.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    strFile = std::move(strReal);
    return true;
}

void CHttpServer::SetConnectionLimits(size_t uiTotal, size_t uiPerAddress)
{
    m_uiMaxConnections = uiTotal;
    m_uiMaxConnectionsPerAddress = uiPerAddress;
}

bool CHttpServer::OnAccepted(const sockaddr_storage& address, socklen_t length)
{
    if (m_Connections.Admit(address, length))
        return true;
    // An outsider decides how often this happens.
    static CRateLimiter s_Lines(0.1, 1.0);
    if (s_Lines.TryTake(OS::GetTicks()))
        LogWarn("HTTP: a connection was refused: %zu are open (at most %zu, %zu per address)", m_Connections.GetCount(),
                m_Connections.GetTotalBound(), m_uiMaxConnectionsPerAddress);
    return false;
}

bool CHttpServer::StartServer(const std::string& strBindAddress, uint16_t usPort, const std::string& strDocumentRoot)
{
    if (IsStarted())
        return false;
    std::error_code error;
    std::filesystem::create_directories(strDocumentRoot, error);
    std::filesystem::path root = std::filesystem::canonical(strDocumentRoot, error);
    if (error)
        return false;
    m_strRoot = root.string();
    m_strBindAddress = strBindAddress;

    size_t uiTotal = m_uiMaxConnections;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        size_t uiAvailable =
            limit.rlim_cur > 2 * RESERVED_DESCRIPTORS ? limit.rlim_cur - RESERVED_DESCRIPTORS : limit.rlim_cur / 2;
        if (uiTotal == 0 || uiTotal > uiAvailable)
            uiTotal = uiAvailable;
    }
    m_Connections.Configure(uiTotal, m_uiMaxConnectionsPerAddress);
    lws_context_creation_info info{};
    info.port = usPort;
    info.iface = m_strBindAddress.empty() ? nullptr : m_strBindAddress.c_str();
    info.protocols = g_Protocols;
    info.user = this;
    info.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    info.vhost_name = "files";
    return m_Service.Start(info);
}

void CHttpServer::StopServer()
{
    m_Service.Stop();
}

void CHttpServer::PublishMetrics(std::string strText)
{
    std::lock_guard<std::mutex> lock(m_MetricsLock);
    m_strMetrics = std::move(strText);
}

// The status line, the headers and the body in one write, the connection closing after it; what the socket cannot
// take at once the web library keeps and sends when it can, and the connection closes after that.
int CHttpServer::ReplyMetrics(lws* pWsi, bool bBody)
{
    std::string strBody;
    {
        std::lock_guard<std::mutex> lock(m_MetricsLock);
        strBody = m_strMetrics;
    }
    std::vector<unsigned char> buffer(LWS_PRE + 512 + (bBody ? strBody.size() : 0));
    unsigned char* pStart = buffer.data() + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer.data() + LWS_PRE + 511;
    static constexpr char CLOSE[] = "close";
    if (lws_add_http_common_headers(pWsi, HTTP_STATUS_OK, METRICS_CONTENT_TYPE, strBody.size(), &p, pEnd) != 0 ||
        lws_add_http_header_by_token(pWsi, WSI_TOKEN_CONNECTION, reinterpret_cast<const unsigned char*>(CLOSE),
                                     sizeof(CLOSE) - 1, &p, pEnd) != 0 ||
        lws_finalize_http_header(pWsi, &p, pEnd) != 0)
        return -1;
    if (bBody)
    {
        memcpy(p, strBody.data(), strBody.size());
        p += strBody.size();
    }
    if (lws_write(pWsi, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_HEADERS) < 0)
        return -1;
    if (!lws_partial_buffered(pWsi))
        return -1;
    m_Replying.insert(pWsi);
    lws_callback_on_writable(pWsi);
    return 0;
}

int CHttpServer::OnWriteable(lws* pWsi)
{
    if (m_Replying.count(pWsi) == 0)
        return 0;
    if (!lws_partial_buffered(pWsi))
        return -1;
    lws_callback_on_writable(pWsi);
    return 0;
}

int CHttpServer::OnRequest(lws* pWsi, const char* szPath)
{
    bool bGet = lws_hdr_total_length(pWsi, WSI_TOKEN_GET_URI) > 0;
    bool bHead = lws_hdr_total_length(pWsi, WSI_TOKEN_HEAD_URI) > 0;
    if (!bGet && !bHead)
        return ReplyStatus(pWsi, HTTP_STATUS_METHOD_NOT_ALLOWED);
    if (szPath == nullptr)
        return ReplyStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    if (strcasecmp(szPath, SIGNATURE_PATH) == 0)
        return ReplySignature(pWsi);
    if (m_bMetrics && strcmp(szPath, METRICS_PATH) == 0)
        return ReplyMetrics(pWsi, bGet);
    std::string strFile;
    if (!ResolveRequest(m_strRoot, szPath, strFile))
        return ReplyStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    int iResult = lws_serve_http_file(pWsi, strFile.c_str(), FILE_CONTENT_TYPE, nullptr, 0);
    if (iResult < 0)
        return -1;
    if (bGet)
    {
        struct stat info
        {
        };
        m_ullDownloads.fetch_add(1, std::memory_order_relaxed);
        if (stat(strFile.c_str(), &info) == 0)
            m_ullDownloadBytes.fetch_add(static_cast<uint64_t>(info.st_size), std::memory_order_relaxed);
    }
    if (iResult > 0)
        return lws_http_transaction_completed(pWsi) != 0 ? -1 : 0;
    return 0;
}
} // namespace Orvane3D
