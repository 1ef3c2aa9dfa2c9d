/*
 * A libwebsockets server on the m_Service thread that serves regular files below a document root
 * with single byte ranges, plus a fixed signature path, an optional metrics page, and GET/POST
 * requests and WebSockets on paths a handler claims. HttpCallback routes each library event to a
 * member, and per-connection state lives in maps keyed by the lws pointer. A handled request gets
 * an id; Dispatch gives it to the handler, and Respond, SendText and CloseWebSocket post closures
 * to m_Service that find the connection by id. When a connection closes first, OnClosed drops its
 * ids and the late reply is discarded. New sockets pass through m_Connections.
 */
#include "Multiplayer/HttpServer.h"

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/RateLimiter.h"
#include "Multiplayer/HttpRange.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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
// The bytes of all of a request's headers together; a browser carrying many cookies for this host needs several KB.
constexpr unsigned short MAX_HEADER_DATA = 8192;

// Rejects the empty name, which catches "//" and a trailing slash, every dot-leading name
// including "." and "..", backslashes and control bytes.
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
    // lws_write needs LWS_PRE bytes free before the data it is given.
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
    // The body sits right after the headers in the same buffer, so this single write sends both.
    lws_write(pWsi, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_HEADERS);
    return -1;
}

// A request header's value; empty when it is missing. No value is longer than the headers the library keeps.
std::string HeaderValue(lws* pWsi, lws_token_indexes token)
{
    int iLength = lws_hdr_total_length(pWsi, token);
    // A length past MAX_HEADER_DATA gives an empty value rather than a large buffer.
    if (iLength <= 0 || iLength > MAX_HEADER_DATA)
        return std::string();
    std::vector<char> value(static_cast<size_t>(iLength) + 1);
    int iCopied = lws_hdr_copy(pWsi, value.data(), static_cast<int>(value.size()), token);
    if (iCopied < 0)
        return std::string();
    // strnlen stops at a NUL inside the copied value.
    return std::string(value.data(), strnlen(value.data(), static_cast<size_t>(iCopied)));
}

bool AddHeader(lws* pWsi, lws_token_indexes token, const std::string& strValue, unsigned char** p, unsigned char* pEnd)
{
    return lws_add_http_header_by_token(pWsi, token, reinterpret_cast<const unsigned char*>(strValue.data()),
                                        static_cast<int>(strValue.size()), p, pEnd) == 0;
}

int ReplyStatus(lws* pWsi, unsigned int uiStatus)
{
    if (lws_return_http_status(pWsi, uiStatus, nullptr) != 0)
        return -1;
    // After the status page, the transaction is ended so the connection may carry another request;
    // a nonzero result closes it.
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
    // Returning -1 here refuses the socket before any connection object exists, so Created is
    // never called for it.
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
        // OnClosed may run more than once for a connection, from this event and the two close
        // events; each of its steps finds nothing the second time.
        ServerOf(pWsi)->OnClosed(pWsi);
        return 0;
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE:
        // The file port speaks plain HTTP, but for the WebSockets a request handler takes on its own paths.
        return ServerOf(pWsi)->OnUpgrade(pWsi, static_cast<const char*>(pIn));
    case LWS_CALLBACK_ESTABLISHED:
        ServerOf(pWsi)->OnSocketEstablished(pWsi);
        return 0;
    case LWS_CALLBACK_RECEIVE:
        return ServerOf(pWsi)->OnSocketReceive(pWsi, uiLength);
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return ServerOf(pWsi)->OnSocketWriteable(pWsi);
    case LWS_CALLBACK_CLOSED:
        ServerOf(pWsi)->OnClosed(pWsi);
        return 0;
    default:
        break;
    }
    // The HTTP events still go on to the library's default handling below, unless a member asked
    // to close.
    if (reason == LWS_CALLBACK_HTTP)
    {
        return ServerOf(pWsi)->OnRequest(pWsi, static_cast<const char*>(pIn));
    }
    if (reason == LWS_CALLBACK_HTTP_BODY)
        return ServerOf(pWsi)->OnBody(pWsi, pIn, uiLength);
    if (reason == LWS_CALLBACK_HTTP_BODY_COMPLETION)
        return ServerOf(pWsi)->OnBodyComplete(pWsi);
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

// One protocol for all connections, ended by the all-null entry the library expects.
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

// With root "/srv/d", the path "/maps/a.pak" becomes "/srv/d/maps/a.pak" before links are
// resolved; "/maps/../x" fails on "..", and "/" fails on its empty component.
bool CHttpServer::ResolveRequest(const std::string& strRoot, std::string_view path, std::string& strFile)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::string strJoined = strRoot;
    size_t uiStart = 1;
    // The <= lets a trailing slash yield an empty last component, which is refused.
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
    // The '/' after the prefix keeps root "/srv/d" from matching "/srv/d2/x"; only regular files
    // are served.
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

// Called from the accept filter; false refuses the socket.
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
    // canonical resolves links, so the root and the resolved paths in ResolveRequest compare as
    // real paths.
    std::filesystem::create_directories(strDocumentRoot, error);
    std::filesystem::path root = std::filesystem::canonical(strDocumentRoot, error);
    if (error)
        return false;
    m_strRoot = root.string();
    m_strBindAddress = strBindAddress;

    size_t uiTotal = m_uiMaxConnections;
    rlimit limit{};
    // The connection bound is kept within the descriptor limit: above twice RESERVED_DESCRIPTORS,
    // that many are left free; otherwise half the limit is used.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        size_t uiAvailable =
            limit.rlim_cur > 2 * RESERVED_DESCRIPTORS ? limit.rlim_cur - RESERVED_DESCRIPTORS : limit.rlim_cur / 2;
        // A configured 0, which means no bound, or a value over what the descriptors allow is
        // replaced by that allowance.
        if (uiTotal == 0 || uiTotal > uiAvailable)
            uiTotal = uiAvailable;
    }
    m_Connections.Configure(uiTotal, m_uiMaxConnectionsPerAddress);
    lws_context_creation_info info{};
    info.port = usPort;
    info.iface = m_strBindAddress.empty() ? nullptr : m_strBindAddress.c_str();
    info.protocols = g_Protocols;
    info.user = this;
    // Start fails when the port cannot be bound.
    info.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    info.vhost_name = "files";
    info.max_http_header_data = MAX_HEADER_DATA;
    return m_Service.Start(info);
}

void CHttpServer::StopServer()
{
    m_Service.Stop();
}

void CHttpServer::PublishMetrics(std::string strText)
{
    // m_MetricsLock guards the text shared between PublishMetrics and ReplyMetrics.
    std::lock_guard<std::mutex> lock(m_MetricsLock);
    m_strMetrics = std::move(strText);
}

int CHttpServer::ReplyMetrics(lws* pWsi, bool bBody)
{
    SHttpResponse response;
    response.m_strContentType = METRICS_CONTENT_TYPE;
    {
        std::lock_guard<std::mutex> lock(m_MetricsLock);
        response.m_strBody = m_strMetrics;
    }
    return WriteResponse(pWsi, response, bBody);
}

// A connection has at most one of three writes pending: a delivered answer, a file download, or a
// reply that the library is still sending.
int CHttpServer::OnWriteable(lws* pWsi)
{
    auto answer = m_Answers.find(pWsi);
    if (answer != m_Answers.end())
    {
        SHttpResponse response = std::move(answer->second);
        m_Answers.erase(answer);
        return WriteResponse(pWsi, response, true);
    }
    auto download = m_Downloads.find(pWsi);
    if (download != m_Downloads.end())
        return SendFilePart(pWsi, download->second);
    if (m_Replying.count(pWsi) == 0)
        return 0;
    // Once the library has sent all it buffered, -1 closes the connection, as the Connection:
    // close header promised.
    if (!lws_partial_buffered(pWsi))
        return -1;
    lws_callback_on_writable(pWsi);
    return 0;
}

// The handler gets GET and POST on its paths before anything else; HEAD on those paths goes on to
// the file rules.
int CHttpServer::OnRequest(lws* pWsi, const char* szPath)
{
    bool bGet = lws_hdr_total_length(pWsi, WSI_TOKEN_GET_URI) > 0;
    bool bHead = lws_hdr_total_length(pWsi, WSI_TOKEN_HEAD_URI) > 0;
    bool bPost = lws_hdr_total_length(pWsi, WSI_TOKEN_POST_URI) > 0;
    if (szPath != nullptr && m_pHandler != nullptr && m_pHandler->Claims(szPath) && (bGet || bPost))
        return TakeHandledRequest(pWsi, szPath, bPost);
    if (!bGet && !bHead)
        return ReplyStatus(pWsi, HTTP_STATUS_METHOD_NOT_ALLOWED);
    if (szPath == nullptr)
        return ReplyStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    // The signature path matches in any case; the metrics path must match exactly.
    if (strcasecmp(szPath, SIGNATURE_PATH) == 0)
        return ReplySignature(pWsi);
    if (m_bMetrics && strcmp(szPath, METRICS_PATH) == 0)
        return ReplyMetrics(pWsi, bGet);
    std::string strFile;
    if (!ResolveRequest(m_strRoot, szPath, strFile))
        return ReplyStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    return ServeFile(pWsi, strFile, bGet);
}

int CHttpServer::ServeFile(lws* pWsi, const std::string& strFile, bool bBody)
{
    int iFile = open(strFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (iFile < 0 || fstat(iFile, &info) != 0)
    {
        if (iFile >= 0)
            close(iFile);
        return ReplyStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    }
    const uint64_t ullSize = static_cast<uint64_t>(info.st_size);
    char szTag[64];
    // The tag is the size, the modification seconds and the nanoseconds in hex, so it changes
    // whenever any of them does.
    snprintf(szTag, sizeof(szTag), "\"%" PRIx64 "-%" PRIx64 "-%lx\"", ullSize,
             static_cast<uint64_t>(info.st_mtim.tv_sec), static_cast<unsigned long>(info.st_mtim.tv_nsec));
    char szModified[64] = {};
    tm modified{};
    gmtime_r(&info.st_mtim.tv_sec, &modified);
    strftime(szModified, sizeof(szModified), "%a, %d %b %Y %H:%M:%S GMT", &modified);

    // A resumed download names the copy it has: a range of another copy would splice two files.
    std::string strIfRange = HeaderValue(pWsi, WSI_TOKEN_HTTP_IF_RANGE);
    // Parsing an empty value gives the whole file, which stays the answer when If-Range names
    // another copy.
    CHttpRange range = CHttpRange::Parse("", ullSize);
    // If-Range must equal this tag or this Last-Modified text exactly for the Range header to be
    // used.
    if (strIfRange.empty() || strIfRange == szTag || strIfRange == szModified)
        range = CHttpRange::Parse(HeaderValue(pWsi, WSI_TOKEN_HTTP_RANGE), ullSize);

    unsigned int uiStatus = HTTP_STATUS_OK;
    std::string strContentRange;
    if (range.GetKind() == CHttpRange::EKind::PARTIAL)
    {
        uiStatus = HTTP_STATUS_PARTIAL_CONTENT;
        strContentRange = "bytes " + std::to_string(range.GetFirst()) + "-" +
                          std::to_string(range.GetFirst() + range.GetLength() - 1) + "/" + std::to_string(ullSize);
    }
    else if (range.GetKind() == CHttpRange::EKind::UNSATISFIABLE)
    {
        uiStatus = HTTP_STATUS_REQ_RANGE_NOT_SATISFIABLE;
        strContentRange = "bytes */" + std::to_string(ullSize);
    }
    // A 416 reply carries no body, only its Content-Range.
    const uint64_t ullLength = range.GetKind() == CHttpRange::EKind::UNSATISFIABLE ? 0 : range.GetLength();

    unsigned char buffer[LWS_PRE + 1024];
    unsigned char* pStart = buffer + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer + sizeof(buffer) - 1;
    static const std::string BYTES = "bytes";
    if (lws_add_http_common_headers(pWsi, uiStatus, FILE_CONTENT_TYPE, ullLength, &p, pEnd) != 0 ||
        !AddHeader(pWsi, WSI_TOKEN_HTTP_ETAG, szTag, &p, pEnd) ||
        !AddHeader(pWsi, WSI_TOKEN_HTTP_LAST_MODIFIED, szModified, &p, pEnd) ||
        !AddHeader(pWsi, WSI_TOKEN_HTTP_ACCEPT_RANGES, BYTES, &p, pEnd) ||
        (!strContentRange.empty() && !AddHeader(pWsi, WSI_TOKEN_HTTP_CONTENT_RANGE, strContentRange, &p, pEnd)) ||
        lws_finalize_write_http_header(pWsi, pStart, &p, pEnd) != 0)
    {
        close(iFile);
        return -1;
    }
    // Only full GET downloads are counted; ranges and HEAD are not.
    if (bBody && uiStatus == HTTP_STATUS_OK)
    {
        m_ullDownloads.fetch_add(1, std::memory_order_relaxed);
        m_ullDownloadBytes.fetch_add(ullSize, std::memory_order_relaxed);
    }
    // HEAD, an empty file or a 416 reply ends here, and the file is closed.
    if (!bBody || ullLength == 0)
    {
        close(iFile);
        return lws_http_transaction_completed(pWsi) != 0 ? -1 : 0;
    }
    // The descriptor stays open in m_Downloads until EndDownload, from the last part or from
    // OnClosed.
    m_Downloads[pWsi] = SDownload{iFile, range.GetFirst(), ullLength};
    lws_set_timeout(pWsi, PENDING_TIMEOUT_HTTP_CONTENT, SLOW_READER_TIMEOUT_SECONDS);
    lws_callback_on_writable(pWsi);
    return 0;
}

int CHttpServer::SendFilePart(lws* pWsi, SDownload& download)
{
    constexpr size_t PART_SIZE = 16384;
    std::vector<unsigned char> buffer(LWS_PRE + PART_SIZE);
    // A 40000-byte range goes out as 16384, 16384 and 7232 bytes, one part per writable callback.
    size_t uiWant = static_cast<size_t>(std::min<uint64_t>(download.m_ullRemaining, PART_SIZE));
    ssize_t iRead = pread(download.m_iFile, buffer.data() + LWS_PRE, uiWant, static_cast<off_t>(download.m_ullOffset));
    // A file cut short since the headers went out cannot fill the promised length: the connection ends.
    if (iRead <= 0)
        return -1;
    download.m_ullOffset += static_cast<uint64_t>(iRead);
    download.m_ullRemaining -= static_cast<uint64_t>(iRead);
    bool bLast = download.m_ullRemaining == 0;
    if (lws_write(pWsi, buffer.data() + LWS_PRE, static_cast<size_t>(iRead),
                  bLast ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) != iRead)
        return -1;
    // The reader made room: it has the time again for the next part.
    lws_set_timeout(pWsi, PENDING_TIMEOUT_HTTP_CONTENT, SLOW_READER_TIMEOUT_SECONDS);
    if (!bLast)
    {
        lws_callback_on_writable(pWsi);
        return 0;
    }
    // The file is closed and the timeout cleared before the transaction ends, so the connection
    // may serve another request.
    EndDownload(pWsi);
    lws_set_timeout(pWsi, NO_PENDING_TIMEOUT, 0);
    return lws_http_transaction_completed(pWsi) != 0 ? -1 : 0;
}

void CHttpServer::EndDownload(lws* pWsi)
{
    auto it = m_Downloads.find(pWsi);
    if (it == m_Downloads.end())
        return;
    close(it->second.m_iFile);
    m_Downloads.erase(it);
}

// False only when the query string does not fit szArguments.
bool CHttpServer::ReadRequest(lws* pWsi, std::string_view path, SHttpRequest& request)
{
    request.m_strPath = std::string(path);
    char szArguments[1024];
    int iArguments = lws_hdr_total_length(pWsi, WSI_TOKEN_HTTP_URI_ARGS);
    if (iArguments >= static_cast<int>(sizeof(szArguments)))
        return false;
    // The library keeps each "name=value" apart; they are joined again as they were sent.
    for (int iFragment = 0; iArguments > 0; iFragment++)
    {
        // The loop ends when the library has no fragment of that index left to copy.
        int iLength = lws_hdr_copy_fragment(pWsi, szArguments, sizeof(szArguments), WSI_TOKEN_HTTP_URI_ARGS, iFragment);
        if (iLength < 0)
            break;
        if (!request.m_strQuery.empty())
            request.m_strQuery += '&';
        request.m_strQuery.append(szArguments, static_cast<size_t>(iLength));
    }
    char szAddress[64] = {};
    lws_get_peer_simple(pWsi, szAddress, sizeof(szAddress));
    request.m_strAddress = szAddress;
    // An IPv4 peer of a dual-stack socket reads as the plain IPv4 address, as the game port shows it.
    if (request.m_strAddress.rfind("::ffff:", 0) == 0 && request.m_strAddress.find('.') != std::string::npos)
        request.m_strAddress.erase(0, 7);
    request.m_strCookie = HeaderValue(pWsi, WSI_TOKEN_HTTP_COOKIE);
    request.m_strContentType = HeaderValue(pWsi, WSI_TOKEN_HTTP_CONTENT_TYPE);
    request.m_strOrigin = HeaderValue(pWsi, WSI_TOKEN_ORIGIN);
    request.m_strHost = HeaderValue(pWsi, WSI_TOKEN_HOST);
    static constexpr char CSRF_HEADER[] = "x-csrf-token:";
    char szToken[128];
    // The custom header name is given lowercase and with its colon; a token of 128 bytes or more
    // is left empty.
    int iToken = lws_hdr_custom_length(pWsi, CSRF_HEADER, sizeof(CSRF_HEADER) - 1);
    if (iToken > 0 && iToken < static_cast<int>(sizeof(szToken)) &&
        lws_hdr_custom_copy(pWsi, szToken, sizeof(szToken), CSRF_HEADER, sizeof(CSRF_HEADER) - 1) > 0)
        request.m_strCsrfToken = szToken;
    return true;
}

int CHttpServer::TakeHandledRequest(lws* pWsi, std::string_view path, bool bPost)
{
    SHttpRequest request;
    request.m_strMethod = bPost ? "POST" : "GET";
    if (!ReadRequest(pWsi, path, request))
        return ReplyStatus(pWsi, HTTP_STATUS_REQ_URI_TOO_LONG);
    request.m_ullId = m_ullNextRequest++;
    m_Handled[pWsi] = std::move(request);
    if (!bPost)
    {
        Dispatch(pWsi);
        return 0;
    }
    // A body is read only when its length is declared and small enough: it is held in memory whole.
    std::string strLength = HeaderValue(pWsi, WSI_TOKEN_HTTP_CONTENT_LENGTH);
    char* pEnd = nullptr;
    // Content-Length must be all digits after strtoull: "12abc" and a missing header both get 411.
    unsigned long long ullLength = strtoull(strLength.c_str(), &pEnd, 10);
    if (strLength.empty() || pEnd == nullptr || *pEnd != '\0')
    {
        m_Handled.erase(pWsi);
        return ReplyStatus(pWsi, HTTP_STATUS_LENGTH_REQUIRED);
    }
    if (ullLength > IHttpRequestHandler::MAX_BODY)
    {
        m_Handled.erase(pWsi);
        return ReplyStatus(pWsi, HTTP_STATUS_REQ_ENTITY_TOO_LARGE);
    }
    // A zero length brings no body events, so the handler is called at once; otherwise the body
    // must arrive within the slow-reader time.
    if (ullLength == 0)
        Dispatch(pWsi);
    else
        lws_set_timeout(pWsi, PENDING_TIMEOUT_HTTP_CONTENT, SLOW_READER_TIMEOUT_SECONDS);
    return 0;
}

// Body bytes of requests not taken by the handler are ignored.
int CHttpServer::OnBody(lws* pWsi, const void* pData, size_t uiLength)
{
    auto it = m_Handled.find(pWsi);
    if (it == m_Handled.end())
        return 0;
    // More than the declared length (or the bound) ends the connection.
    if (it->second.m_strBody.size() + uiLength > IHttpRequestHandler::MAX_BODY)
        return -1;
    it->second.m_strBody.append(static_cast<const char*>(pData), uiLength);
    return 0;
}

int CHttpServer::OnBodyComplete(lws* pWsi)
{
    auto it = m_Handled.find(pWsi);
    // The m_HandledIds test keeps a request already dispatched from being dispatched again.
    if (it != m_Handled.end() && it->second.m_ullId != 0 && m_HandledIds.count(it->second.m_ullId) == 0)
    {
        lws_set_timeout(pWsi, NO_PENDING_TIMEOUT, 0);
        Dispatch(pWsi);
    }
    return 0;
}

// The m_Handled entry stays until Deliver or OnClosed, keeping the id tied to this connection.
void CHttpServer::Dispatch(lws* pWsi)
{
    SHttpRequest& request = m_Handled[pWsi];
    m_HandledIds[request.m_ullId] = pWsi;
    m_pHandler->OnRequest(request);
    // The handler has its copy: the body is not kept twice.
    request.m_strBody.clear();
    request.m_strBody.shrink_to_fit();
}

// The response is moved into the posted closure; nothing here touches the connection maps.
void CHttpServer::Respond(uint64_t ullRequest, SHttpResponse response)
{
    m_Service.Post([this, ullRequest, response = std::move(response)]() mutable
                   { Deliver(ullRequest, std::move(response)); });
}

// An unknown id means the connection closed or was already answered, and the response is dropped.
void CHttpServer::Deliver(uint64_t ullRequest, SHttpResponse response)
{
    auto it = m_HandledIds.find(ullRequest);
    if (it == m_HandledIds.end())
        return;
    lws* pWsi = it->second;
    m_HandledIds.erase(it);
    m_Handled.erase(pWsi);
    m_Answers[pWsi] = std::move(response);
    // The answer is written from OnWriteable when the socket can take it.
    lws_callback_on_writable(pWsi);
}

// The status line, the headers and the body in one write, the connection closing after it; what the socket cannot
// take at once the web library keeps and sends when it can, and the connection closes after that. A reply without
// its body (to HEAD) still gives the body's length.
int CHttpServer::WriteResponse(lws* pWsi, const SHttpResponse& response, bool bBody)
{
    // 512 bytes cover the status line and common headers, and each extra header needs its name,
    // value, ": " and CRLF: "X-A: b" adds 3+1+4=8.
    size_t uiHeaders = 512;
    for (const auto& [strName, strValue] : response.m_Headers)
        uiHeaders += strName.size() + strValue.size() + 4;
    std::vector<unsigned char> buffer(LWS_PRE + uiHeaders + response.m_strBody.size());
    unsigned char* pStart = buffer.data() + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer.data() + LWS_PRE + uiHeaders - 1;
    static const std::string CLOSE = "close";
    if (lws_add_http_common_headers(pWsi, response.m_uiStatus, response.m_strContentType.c_str(),
                                    response.m_strBody.size(), &p, pEnd) != 0 ||
        !AddHeader(pWsi, WSI_TOKEN_CONNECTION, CLOSE, &p, pEnd))
        return -1;
    for (const auto& [strName, strValue] : response.m_Headers)
    {
        std::string strHeader = strName + ":";
        if (lws_add_http_header_by_name(pWsi, reinterpret_cast<const unsigned char*>(strHeader.c_str()),
                                        reinterpret_cast<const unsigned char*>(strValue.data()),
                                        static_cast<int>(strValue.size()), &p, pEnd) != 0)
            return -1;
    }
    if (lws_finalize_http_header(pWsi, &p, pEnd) != 0)
        return -1;
    if (bBody)
    {
        memcpy(p, response.m_strBody.data(), response.m_strBody.size());
        p += response.m_strBody.size();
    }
    if (lws_write(pWsi, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_HEADERS) < 0)
        return -1;
    // With nothing left buffered the connection closes now; otherwise m_Replying has OnWriteable
    // reschedule itself until the buffer drains.
    if (!lws_partial_buffered(pWsi))
        return -1;
    m_Replying.insert(pWsi);
    lws_callback_on_writable(pWsi);
    return 0;
}

// Returning -1 refuses the upgrade: the handler must exist and claim the path, which must be
// shorter than 256 bytes.
int CHttpServer::OnUpgrade(lws* pWsi, const char* szUpgrade)
{
    char szPath[256] = {};
    int iPath = lws_hdr_total_length(pWsi, WSI_TOKEN_GET_URI);
    if (m_pHandler == nullptr || szUpgrade == nullptr || strcasecmp(szUpgrade, "websocket") != 0 || iPath <= 0 ||
        iPath >= static_cast<int>(sizeof(szPath)) ||
        lws_hdr_copy(pWsi, szPath, sizeof(szPath), WSI_TOKEN_GET_URI) < 0 || !m_pHandler->ClaimsWebSocket(szPath))
        return -1;
    SHttpRequest request;
    request.m_strMethod = "GET";
    if (!ReadRequest(pWsi, szPath, request))
        return -1;
    request.m_ullId = m_ullNextRequest++;
    uint64_t ullId = request.m_ullId;
    // A nonzero status from the handler refuses the socket.
    unsigned int uiStatus = m_pHandler->OnWebSocketOpen(std::move(request));
    if (uiStatus != 0)
    {
        // The refusal is answered with its status, and the connection ends after it.
        lws_return_http_status(pWsi, uiStatus, nullptr);
        return -1;
    }
    // The socket is recorded before it is established, so OnSocketEstablished can tell accepted
    // sockets from others.
    SSocket& socket = m_Sockets[pWsi];
    socket.m_ullId = ullId;
    m_SocketIds[ullId] = pWsi;
    return 0;
}

void CHttpServer::OnSocketEstablished(lws* pWsi)
{
    // A socket on its way up when the handler was asked; anything else was never accepted.
    if (m_Sockets.count(pWsi) == 0)
        lws_set_timeout(pWsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_ASYNC);
}

int CHttpServer::OnSocketReceive(lws* pWsi, size_t uiLength)
{
    auto it = m_Sockets.find(pWsi);
    if (it == m_Sockets.end())
        return -1;
    // Nothing the browser sends is acted on; a message longer than the bound ends the socket.
    it->second.m_uiIncoming += uiLength;
    if (it->second.m_uiIncoming > MAX_INCOMING_MESSAGE)
    {
        static CRateLimiter s_Lines(0.1, 1.0);
        if (s_Lines.TryTake(OS::GetTicks()))
            LogWarn("HTTP: a WebSocket sent a message of more than %zu bytes and was closed", MAX_INCOMING_MESSAGE);
        return -1;
    }
    // The count restarts at each message's final fragment, so the bound holds per message and not
    // per connection.
    if (lws_is_final_fragment(pWsi))
        it->second.m_uiIncoming = 0;
    return 0;
}

// The text is moved into a closure run by m_Service, which does the queueing.
void CHttpServer::SendText(uint64_t ullSocket, std::string strText)
{
    m_Service.Post([this, ullSocket, strText = std::move(strText)]() mutable
                   { QueueText(ullSocket, std::move(strText)); });
}

void CHttpServer::CloseWebSocket(uint64_t ullSocket)
{
    m_Service.Post(
        [this, ullSocket]()
        {
            auto it = m_SocketIds.find(ullSocket);
            if (it == m_SocketIds.end())
                return;
            // Queued messages are still sent; the socket closes once its queue is empty.
            m_Sockets[it->second].m_bClosing = true;
            lws_callback_on_writable(it->second);
        });
}

void CHttpServer::QueueText(uint64_t ullSocket, std::string strText)
{
    auto it = m_SocketIds.find(ullSocket);
    if (it == m_SocketIds.end())
        return;
    SSocket& socket = m_Sockets[it->second];
    if (socket.m_bClosing)
        return;
    // A reader that does not keep up is dropped: its frames are not held without bound.
    if (socket.m_uiQueuedBytes + strText.size() > MAX_QUEUED_BYTES)
    {
        static CRateLimiter s_Lines(0.1, 1.0);
        if (s_Lines.TryTake(OS::GetTicks()))
            LogWarn("HTTP: a WebSocket fell more than %zu bytes behind and was closed", MAX_QUEUED_BYTES);
        // The queue is emptied so the next writable callback closes the socket without sending
        // more.
        socket.m_Queue.clear();
        socket.m_bClosing = true;
        lws_callback_on_writable(it->second);
        return;
    }
    socket.m_uiQueuedBytes += strText.size();
    socket.m_Queue.push_back(std::move(strText));
    lws_callback_on_writable(it->second);
}

// Sends one queued message per writable callback and asks for another while messages or a close
// remain.
int CHttpServer::OnSocketWriteable(lws* pWsi)
{
    auto it = m_Sockets.find(pWsi);
    if (it == m_Sockets.end())
        return -1;
    SSocket& socket = it->second;
    if (socket.m_Queue.empty())
    {
        if (!socket.m_bClosing)
            return 0;
        // The close goes out with the policy-violation code.
        lws_close_reason(pWsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, nullptr, 0);
        return -1;
    }
    std::string strText = std::move(socket.m_Queue.front());
    socket.m_Queue.pop_front();
    socket.m_uiQueuedBytes -= strText.size();
    std::vector<unsigned char> buffer(LWS_PRE + strText.size());
    memcpy(buffer.data() + LWS_PRE, strText.data(), strText.size());
    // A short write ends the socket.
    if (lws_write(pWsi, buffer.data() + LWS_PRE, strText.size(), LWS_WRITE_TEXT) < static_cast<int>(strText.size()))
        return -1;
    if (!socket.m_Queue.empty() || socket.m_bClosing)
        lws_callback_on_writable(pWsi);
    return 0;
}

// Frees everything held for the connection: the handler is told its socket closed, the request id
// is forgotten so a late Respond is dropped, and an open download file is closed.
void CHttpServer::OnClosed(lws* pWsi)
{
    auto socket = m_Sockets.find(pWsi);
    if (socket != m_Sockets.end())
    {
        uint64_t ullId = socket->second.m_ullId;
        m_SocketIds.erase(ullId);
        m_Sockets.erase(socket);
        m_pHandler->OnWebSocketClosed(ullId);
    }
    auto handled = m_Handled.find(pWsi);
    if (handled != m_Handled.end())
    {
        m_HandledIds.erase(handled->second.m_ullId);
        m_Handled.erase(handled);
    }
    m_Answers.erase(pWsi);
    m_Replying.erase(pWsi);
    EndDownload(pWsi);
}
} // namespace Orvane3D
