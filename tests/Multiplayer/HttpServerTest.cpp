/*
 * Tests the HTTP server in two parts: the static resolver that maps request paths to files under a
 * root, and WebSocket handling on a live server bound to a free loopback port. The resolver test
 * builds a temporary tree with a regular file, a hidden file and symlinks into and out of the
 * root, and expects only exact, absolute, normalized paths to regular files inside the root to
 * resolve. The WebSocket test upgrades only on a path the handler claims, then floods a client
 * that never reads and expects the server to close it instead of queueing frames without bound.
 */
#include "Multiplayer/HttpServer.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{
// Request paths reach the resolver after the web library's own clean-up, but the resolver must stand on its own.
TEST(HttpServerTest, ResolveRequestServesRegularFilesBelowTheRootOnly)
{
    fs::path base = fs::temp_directory_path() / ("http-resolve-" + std::to_string(getpid()));
    fs::remove_all(base);
    // Creates the tree first, since the symlinks and files below need their directories to exist.
    fs::create_directories(base / "root" / "resources" / "r");
    std::ofstream(base / "root" / "resources" / "r" / "FILE") << "x";
    std::ofstream(base / "root" / ".hidden") << "x";
    std::ofstream(base / "outside") << "x";
    fs::create_symlink(base / "outside", base / "root" / "out");
    fs::create_symlink(base / "root" / "resources" / "r" / "FILE", base / "root" / "in");
    // The root is canonicalized so it can be compared with the resolved path even when the
    // temporary directory is reached through a symlink.
    const std::string strRoot = fs::canonical(base / "root").string();

    struct Case
    {
        const char* m_szPath;
        bool m_bServed;
    };
    const Case cases[] = {
        {"/resources/r/FILE", true},
        {"/in", true},
        {"/out", false},
        {"/resources/r", false},
        {"/", false},
        {"", false},
        {"resources/r/FILE", false},
        {"/resources/r/FILE/", false},
        {"/resources//r/FILE", false},
        {"/resources/./r/FILE", false},
        {"/resources/r/../r/FILE", false},
        {"/../outside", false},
        {"/.hidden", false},
        {"/resources\\r\\FILE", false},
        {"/resources/r/FILE\n", false},
        {"/missing", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szPath);
        std::string strFile;
        EXPECT_EQ(CHttpServer::ResolveRequest(strRoot, c.m_szPath, strFile), c.m_bServed);
        if (c.m_bServed)
        {
            EXPECT_EQ(strFile, strRoot + "/resources/r/FILE");
        }
    }
    std::string strFile;
    // The string_view keeps the NUL and the 'x' after it, 19 characters in all, so an embedded NUL
    // must make the path fail rather than cut it short.
    EXPECT_FALSE(CHttpServer::ResolveRequest(strRoot, std::string_view("/resources/r/FILE\0x", 19), strFile));
    fs::remove_all(base);
}
// Takes WebSockets on "/live" only, and remembers the one it took.
class CLiveHandler : public IHttpRequestHandler
{
public:
    // Claims no plain requests; only WebSocket upgrades on "/live" are handled.
    bool Claims(std::string_view) const override { return false; }
    void OnRequest(SHttpRequest) override {}
    bool ClaimsWebSocket(std::string_view path) const override { return path == "/live"; }
    unsigned int OnWebSocketOpen(SHttpRequest request) override
    {
        m_ullSocket = request.m_ullId;
        return 0;
    }
    // Set only when the closed socket is the one recorded at open.
    void OnWebSocketClosed(uint64_t ullSocket) override { m_bClosed = ullSocket == m_ullSocket; }

    // Atomic because the server's callbacks write these while the test thread polls them.
    std::atomic<uint64_t> m_ullSocket{0};
    std::atomic<bool> m_bClosed{false};
};

// Sends an upgrade to the path with a small receive buffer; the answer's head, or what came before the close.
std::string Upgrade(uint16_t usPort, const char* szPath, int& iSocket)
{
    // iSocket is returned through the reference so the caller can close it.
    iSocket = socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer makes the unread data fill up quickly on the client side.
    int iBuffer = 4096;
    setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
    // A 5 second receive timeout keeps recv from blocking for ever if the server sends nothing.
    timeval wait{5, 0};
    setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(usPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return "";
    std::string strRequest = std::string("GET ") + szPath +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send(iSocket, strRequest.data(), strRequest.size(), 0);
    std::string strHead;
    char c = 0;
    // Reads one byte at a time up to the blank line, so no WebSocket frame bytes past the head are
    // taken.
    while (strHead.find("\r\n\r\n") == std::string::npos && recv(iSocket, &c, 1, 0) == 1)
        strHead += c;
    return strHead;
}

TEST(HttpServerTest, WebSocketsOnlyOnClaimedPathsAndAReaderThatFallsBehindIsDropped)
{
    fs::path root = fs::temp_directory_path() / ("http-live-" + std::to_string(getpid()));
    CLiveHandler handler;
    CHttpServer server;
    server.SetRequestHandler(&handler);
    const uint16_t usPort = FindFreeLoopbackPort();
    // Starts the server in this process on a free loopback port with the temporary root.
    ASSERT_TRUE(server.StartServer("127.0.0.1", usPort, root.string()));

    int iRefused = -1;
    // An unclaimed path must not be upgraded.
    EXPECT_EQ(Upgrade(usPort, "/other", iRefused).find("101"), std::string::npos);
    close(iRefused);

    int iSlow = -1;
    std::string strHead = Upgrade(usPort, "/live", iSlow);
    ASSERT_NE(strHead.find(" 101 "), std::string::npos) << strHead;
    ASSERT_NE(handler.m_ullSocket.load(), 0u);
    // Far more than the socket buffers on both ends and the queue bound hold, and never read.
    const std::string strFrame(16 * 1024, 'x');
    for (size_t i = 0; i < 1024 && !handler.m_bClosed; i++)
    {
        server.SendText(handler.m_ullSocket, strFrame);
        // Pauses 20 ms after every 64 frames so the server has time to try to send and to see the
        // queue fill.
        if (i % 64 == 63)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for the close callback.
    while (!handler.m_bClosed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(handler.m_bClosed) << "the slow reader's frames were kept queued";
    close(iSlow);
    server.StopServer();
    fs::remove_all(root);
}
} // namespace
