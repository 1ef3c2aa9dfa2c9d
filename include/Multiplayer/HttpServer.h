#pragma once

#include "Multiplayer/HttpConnectionLimiter.h"
#include "Multiplayer/HttpRequestHandler.h"
#include "Network/WebServiceThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

struct lws;

namespace Orvane3D
{
// The file server from which clients download the published client files of resources. It serves the regular files
// below its document root over HTTP on a thread of its own ("HttpMgr"), so that no download ever holds the frame
// loop, and answers "/sig" itself. Directories are never listed, no index file is looked for, and nothing outside the
// document root is reachable. With metrics on it also answers "/metrics" with the text the server last published. A
// request handler may claim paths of its own (the web admin panel's): their GET and POST requests are read whole,
// bodies bounded, and handed to it, and its answers are written back whenever they come.
class CHttpServer
{
public:
    CHttpServer();
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Connections held open at once, in all and per address (0: no bound); set before StartServer. The total is kept
    // below the process's descriptor limit less a reserve, so that resource files can always be opened.
    void SetConnectionLimits(size_t uiTotal, size_t uiPerAddress);
    static constexpr size_t RESERVED_DESCRIPTORS = 256;

    // Listens on the address (every local one when empty) and port and starts the thread. The document root is
    // created when missing. False when the root cannot be made, the port cannot be opened or the thread cannot start.
    bool StartServer(const std::string& strBindAddress, uint16_t usPort, const std::string& strDocumentRoot);
    // Stops the thread and closes every connection; safe when never started.
    void StopServer();
    bool IsStarted() const { return m_Service.IsStarted(); }

    // The native file that a request path names below the canonical document root, or false for a path that names
    // nothing servable: hidden, "." or ".." and empty components, back slashes and control characters are refused,
    // and the file must be a regular one whose real location lies below the root.
    static bool ResolveRequest(const std::string& strRoot, std::string_view path, std::string& strFile);

    // Metrics are off until turned on; the text is what "/metrics" answers (any thread).
    void EnableMetrics(bool bEnabled) { m_bMetrics = bEnabled; }
    void PublishMetrics(std::string strText);
    // Files served since start, and their sizes.
    uint64_t GetDownloadCount() const { return m_ullDownloads.load(std::memory_order_relaxed); }
    uint64_t GetDownloadBytes() const { return m_ullDownloadBytes.load(std::memory_order_relaxed); }

    // The handler of the paths it claims, or null; set before StartServer, it must outlive the server.
    void SetRequestHandler(IHttpRequestHandler* pHandler) { m_pHandler = pHandler; }
    // Any thread: the answer to a request handed to the handler. A request whose connection has gone is dropped.
    void Respond(uint64_t ullRequest, SHttpResponse response);
    // Any thread: a text frame for a WebSocket the handler accepted; one gone is dropped. A socket whose frames wait
    // beyond MAX_QUEUED_BYTES is closed rather than buffered further.
    void SendText(uint64_t ullSocket, std::string strText);
    // Any thread: closes the socket once the frames queued before are sent.
    void CloseWebSocket(uint64_t ullSocket);
    static constexpr size_t MAX_QUEUED_BYTES = 512 * 1024;
    // Browsers' messages are read and dropped; one longer than this closes the socket.
    static constexpr size_t MAX_INCOMING_MESSAGE = 1024;

    // On the service thread, for each request; the web library's callback result.
    int OnRequest(lws* pWsi, const char* szPath);
    // On the service thread: a part of a request body, and its end.
    int OnBody(lws* pWsi, const void* pData, size_t uiLength);
    int OnBodyComplete(lws* pWsi);
    // On the service thread: a connection that could take more of a reply, or that closed.
    int OnWriteable(lws* pWsi);
    void OnClosed(lws* pWsi);
    // On the service thread: an upgrade asked for (the web library's callback result), and the WebSocket's events.
    int OnUpgrade(lws* pWsi, const char* szUpgrade);
    void OnSocketEstablished(lws* pWsi);
    int OnSocketReceive(lws* pWsi, size_t uiLength);
    int OnSocketWriteable(lws* pWsi);
    // On the service thread: a socket was accepted; false to close it at once.
    bool OnAccepted(const sockaddr_storage& address, socklen_t length);
    CHttpConnectionLimiter& GetConnectionLimiter() { return m_Connections; }

private:
    CWebServiceThread m_Service;
    std::string m_strRoot;
    std::string m_strBindAddress;
    std::atomic<bool> m_bMetrics{false};
    std::mutex m_MetricsLock;
    std::string m_strMetrics;
    std::atomic<uint64_t> m_ullDownloads{0};
    std::atomic<uint64_t> m_ullDownloadBytes{0};
    // Connections whose whole reply the socket could not take at once; they close once it is sent.
    std::set<lws*> m_Replying;
    CHttpConnectionLimiter m_Connections;
    size_t m_uiMaxConnections = 0;
    size_t m_uiMaxConnectionsPerAddress = 0;

    // A file reply in progress: the part of the file still to send, sent as the socket takes it.
    struct SDownload
    {
        int m_iFile = -1;
        uint64_t m_ullOffset = 0;
        uint64_t m_ullRemaining = 0;
    };
    // Seconds a reader may take to make room for the next part of a file before its connection is closed.
    static constexpr int SLOW_READER_TIMEOUT_SECONDS = 60;

    int ReplyMetrics(lws* pWsi, bool bBody);
    // The file, whole or the one range the request asks for, with its validators (ETag, Last-Modified).
    int ServeFile(lws* pWsi, const std::string& strFile, bool bBody);
    int SendFilePart(lws* pWsi, SDownload& download);
    void EndDownload(lws* pWsi);

    std::unordered_map<lws*, SDownload> m_Downloads;

    // Requests the handler claims: read whole (body included), then handed over; the answer comes back by id.
    int TakeHandledRequest(lws* pWsi, std::string_view path, bool bPost);
    // The query, peer address and headers a handler may act on; false when the query is too long.
    static bool ReadRequest(lws* pWsi, std::string_view path, SHttpRequest& request);
    void Dispatch(lws* pWsi);
    void Deliver(uint64_t ullRequest, SHttpResponse response);
    int WriteResponse(lws* pWsi, const SHttpResponse& response, bool bBody);
    IHttpRequestHandler* m_pHandler = nullptr;
    uint64_t m_ullNextRequest = 1;
    std::unordered_map<lws*, SHttpRequest> m_Handled;
    std::unordered_map<uint64_t, lws*> m_HandledIds;
    std::unordered_map<lws*, SHttpResponse> m_Answers;

    // The WebSockets the handler accepted, with the frames waiting for their socket to take them.
    struct SSocket
    {
        uint64_t m_ullId = 0;
        std::deque<std::string> m_Queue;
        size_t m_uiQueuedBytes = 0;
        size_t m_uiIncoming = 0;
        bool m_bClosing = false;
    };
    void QueueText(uint64_t ullSocket, std::string strText);
    std::unordered_map<lws*, SSocket> m_Sockets;
    std::unordered_map<uint64_t, lws*> m_SocketIds;
};
} // namespace Orvane3D
