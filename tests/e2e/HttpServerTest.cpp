/*
 * Runs end-to-end checks against the HTTP file port of a spawned server. Each test fills a
 * ResourceServer's directory with resources and stray files, starts it with resource and setting
 * XML, and joins as a test client to read the resource list, which gives each file's hash, size
 * and CRC. Files are then fetched as "/resources/<resource>/<hash>" and the replies are compared
 * with what the list advertised. Raw-socket helpers open connections from chosen loopback
 * addresses, wait for closes and split a reply's head from its body, so the tests can hold, stall
 * or pause connections.
 */
#include "Engine/CRC32.h"
#include "HttpFetch.h"
#include "Network/PacketId.h"
#include "ResourceServer.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane3D;

namespace
{
// This text is written to a file outside htdocs and searched for in every refused reply, so it
// must not occur in any body the server is meant to serve.
const std::string SECRET = "outside the document root";

// Bytes of every value, zeros included, so that any text-mode or truncation fault shows.
std::string RandomBytes(size_t uiSize, unsigned uiSeed)
{
    // A fixed seed gives the same bytes on every run, so a mismatch reproduces exactly.
    std::mt19937 generator(uiSeed);
    std::string strBytes(uiSize, '\0');
    for (char& c : strBytes)
        c = static_cast<char>(generator() & 0xFF);
    return strBytes;
}

std::optional<std::vector<SResourceInfo>> JoinForResourceList(ResourceServer& server)
{
    // A client that left without a word still holds its name for a while: each join takes a new one.
    static int s_iJoins = 0;
    CTestClient client;
    CHandshake handshake;
    // The static counter keeps counting across calls in the same process, so the first call joins
    // as "Downloader1", the second as "Downloader2", and so on.
    handshake.m_strName = "Downloader" + std::to_string(++s_iJoins);
    if (!client.Join("127.0.0.1", server.Port(), handshake))
        return std::nullopt;
    // The list is decoded from the client's last PACKET_RESOURCE_LIST packet with
    // CPacketDecoder::ResourceList; a failed join gives nullopt instead.
    return client.DecodeLast(PACKET_RESOURCE_LIST, CPacketDecoder::ResourceList);
}

bool HasHeader(const std::string& strHeaders, const char* szName)
{
    // A lower-cased copy lets header names match in any case, so szName must be passed in lower
    // case.
    std::string strLower = strHeaders;
    for (char& c : strLower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Searching for "\n" plus the name anchors the match at the start of a header line, so the
    // text cannot match inside another header's value. Because the match is a prefix, a bare name
    // such as "content-length" tests only whether that header is present.
    return strLower.find(std::string("\n") + szName) != std::string::npos;
}

TEST(HttpServerTest, ServesPublishedFilesByteForByteAndNothingElse)
{
    ResourceServer server;
    ServerProcess& process = server.Process();
    // The 17 extra bytes keep the size from being a whole number of KiB.
    const std::string strBig = RandomBytes(300 * 1024 + 17, 7);
    // Two client files are published, one of them in a subdirectory with a mixed-case name, so
    // nested paths and case are both carried through hashing.
    process.WriteFile("resources/assets/meta.xml", "<meta><file src=\"big.bin\" type=\"client\"/>"
                                                   "<file src=\"docs/Notes.TXT\" type=\"client\"/></meta>");
    process.WriteFile("resources/assets/big.bin", strBig);
    process.WriteFile("resources/assets/docs/Notes.TXT", "notes");
    process.WriteFile("secret.txt", SECRET);
    // Files that a lax server would offer: index pages of directories and a link that leads out of the root.
    process.WriteFile("htdocs/index.html", "index");
    process.WriteFile("htdocs/resources/index.html", "index");
    process.WriteFile("htdocs/.hidden", "hidden");
    // htdocs/leak points at secret.txt outside the root. It is fetched as "/leak" below and must
    // not be followed.
    std::filesystem::create_symlink(process.Directory() / "secret.txt", process.Directory() / "htdocs" / "leak");
    ASSERT_TRUE(server.Start("<resource src=\"assets\"/>"));
    ASSERT_TRUE(process.WaitForOutput("Resources loaded"));

    auto list = JoinForResourceList(server);
    ASSERT_TRUE(list && list->size() == 1);
    // The order of the files in the list is not relied on, so each expected body is chosen by file
    // name.
    const std::vector<SClientFile>& files = (*list)[0].m_Files;
    ASSERT_EQ(files.size(), 2u);
    for (const SClientFile& file : files)
    {
        SCOPED_TRACE(file.m_strName);
        // Files are addressed by content hash, not by name, so the name never appears in the URL.
        HttpReply reply = HttpFetch(server.HttpPort(), "/resources/assets/" + file.m_strHash);
        EXPECT_EQ(reply.m_iStatus, 200);
        // Size and CRC are checked against the values the resource list advertised, not only
        // against the local copy, so the list and the served bytes must agree.
        EXPECT_EQ(reply.m_strBody.size(), file.m_uiSize);
        EXPECT_EQ(CRC32Hash(reply.m_strBody), file.m_uiCRC);
        EXPECT_EQ(reply.m_strBody, file.m_strName == "big.bin" ? strBig : std::string("notes"));
    }

    // "/sig" is answered whatever the case of its letters, each time with a fixed body.
    for (const char* szPath : {"/sig", "/SIG", "/Sig"})
    {
        SCOPED_TRACE(szPath);
        HttpReply reply = HttpFetch(server.HttpPort(), szPath);
        EXPECT_EQ(reply.m_iStatus, 200);
        EXPECT_EQ(reply.m_strBody, "ZIDO");
        EXPECT_TRUE(HasHeader(reply.m_strHeaders, "connection: close")) << reply.m_strHeaders;
        EXPECT_TRUE(HasHeader(reply.m_strHeaders, "content-type: text/html")) << reply.m_strHeaders;
        // No Content-Length is expected here, so the body ends when the connection closes, which
        // the "connection: close" check above pairs with.
        EXPECT_FALSE(HasHeader(reply.m_strHeaders, "content-length")) << reply.m_strHeaders;
    }

    // A published hash is kept so that a directory listing in any refused reply would be caught by
    // finding it in the body.
    const std::string strHash = files[0].m_strHash;
    // Directory paths, an unknown resource, a dot file, the symlink, plain traversal and traversal
    // hidden by percent-encoding in either case, by encoded slashes and backslashes, by doubled
    // slashes, by double encoding and by a trailing encoded NUL.
    const char* const refused[] = {
        "/",
        "/resources",
        "/resources/",
        "/resources/assets/",
        "/resources/missing/0000",
        "/.hidden",
        "/leak",
        "/../secret.txt",
        "/resources/assets/../../../secret.txt",
        "/%2e%2e/secret.txt",
        "/resources/%2E%2E/%2e%2e/secret.txt",
        "/..%2fsecret.txt",
        "/resources/assets/..%2F..%2F..%2Fsecret.txt",
        "/%2fsecret.txt",
        "//secret.txt",
        "/resources//..//..//secret.txt",
        "/..%5csecret.txt",
        "/%252e%252e/secret.txt",
        "/resources/assets/.%2e/.%2e/.%2e/secret.txt",
        "/secret.txt%00",
    };
    for (const char* szPath : refused)
    {
        SCOPED_TRACE(szPath);
        HttpReply reply = HttpFetch(server.HttpPort(), szPath);
        // Any status but 200 passes, so the server may refuse these with 400, 403 or 404 alike.
        EXPECT_NE(reply.m_iStatus, 200);
        EXPECT_EQ(reply.m_strBody.find(SECRET), std::string::npos);
        // "index" is the content of both index.html files, so finding it means a directory index
        // page was served.
        EXPECT_EQ(reply.m_strBody.find("index"), std::string::npos);
        EXPECT_EQ(reply.m_strBody.find(strHash), std::string::npos) << "a listing";
    }
    // Only reading is served.
    EXPECT_NE(HttpFetch(server.HttpPort(), "/resources/assets/" + strHash, {"-X", "POST", "-d", "x"}).m_iStatus, 200);
    // Unlike the refused paths, an unknown hash under a real resource must give exactly 404.
    EXPECT_EQ(HttpFetch(server.HttpPort(), "/resources/assets/missing").m_iStatus, 404);
}

// Clients that ask for a large file and then read nothing hold neither the file server nor the frame loop.
TEST(HttpServerTest, StalledDownloadsHoldNothingUp)
{
    ResourceServer server;
    ServerProcess& process = server.Process();
    // 8 MiB is far more than the 4096-byte receive buffers set below can take, so each stalled
    // download stops with most of the file unsent.
    const std::string strBig = RandomBytes(8 * 1024 * 1024, 3);
    process.WriteFile("resources/assets/meta.xml", "<meta><file src=\"big.bin\" type=\"client\"/></meta>");
    process.WriteFile("resources/assets/big.bin", strBig);
    ASSERT_TRUE(server.Start("<resource src=\"assets\"/>"));
    ASSERT_TRUE(process.WaitForOutput("Resources loaded"));
    auto list = JoinForResourceList(server);
    ASSERT_TRUE(list && list->size() == 1 && (*list)[0].m_Files.size() == 1);
    const std::string strPath = "/resources/assets/" + (*list)[0].m_Files[0].m_strHash;

    std::vector<int> stalled;
    // Eight connections that request the file and never read it.
    for (int i = 0; i < 8; i++)
    {
        int iSocket = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(iSocket, 0);
        // A small receive buffer makes the server's sends to this socket fill up after only a few
        // KB.
        int iBuffer = 4096;
        setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.HttpPort());
        ASSERT_EQ(connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // The request is written by hand and the reply is never read, so the server is left
        // holding each download.
        std::string strRequest = "GET " + strPath + " HTTP/1.1\r\nHost: test\r\n\r\n";
        ASSERT_EQ(send(iSocket, strRequest.data(), strRequest.size(), 0), static_cast<ssize_t>(strRequest.size()));
        stalled.push_back(iSocket);
    }
    // With all eight stalled, a normal fetch must still get the whole file.
    HttpReply reply = HttpFetch(server.HttpPort(), strPath);
    EXPECT_EQ(reply.m_iStatus, 200);
    // EXPECT_TRUE on the comparison keeps a failure from printing 8 MiB of bytes.
    EXPECT_TRUE(reply.m_strBody == strBig);
    // The console's "say" reply shows the frame loop still runs while the stalled sends are
    // pending.
    EXPECT_TRUE(server.Console("say still playing", "still playing"));
    for (int iSocket : stalled)
        close(iSocket);
}

TEST(HttpServerTest, PublishedFilesFollowRefresh)
{
    ResourceServer server;
    ServerProcess& process = server.Process();
    process.WriteFile("resources/assets/meta.xml", "<meta><file src=\"a.bin\" type=\"client\"/></meta>");
    process.WriteFile("resources/assets/a.bin", "first");
    // b.bin exists but is not published until meta.xml is rewritten after the first fetches.
    process.WriteFile("resources/assets/b.bin", "second");
    process.WriteFile("resources/gone/meta.xml", "<meta><file src=\"g.bin\" type=\"client\"/></meta>");
    process.WriteFile("resources/gone/g.bin", "gone");
    // A second resource, "gone", is loaded so that removing a whole resource can be checked as
    // well as changing one.
    ASSERT_TRUE(server.Start("<resource src=\"assets\"/><resource src=\"gone\"/>"));
    ASSERT_TRUE(process.WaitForOutput("Resources loaded"));
    auto list = JoinForResourceList(server);
    ASSERT_TRUE(list && list->size() == 2);
    // File name is mapped to URL so the old URLs can still be fetched by name after refresh has
    // changed the hashes.
    std::map<std::string, std::string> paths;
    for (const SResourceInfo& resource : *list)
    {
        for (const SClientFile& file : resource.m_Files)
            paths[file.m_strName] = "/resources/" + resource.m_strName + "/" + file.m_strHash;
    }
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(HttpFetch(server.HttpPort(), paths["a.bin"]).m_strBody, "first");
    EXPECT_EQ(HttpFetch(server.HttpPort(), paths["g.bin"]).m_strBody, "gone");

    // a.bin is swapped for b.bin in the published list, and the gone resource is deleted from disk
    // before the refresh.
    process.WriteFile("resources/assets/meta.xml", "<meta><file src=\"b.bin\" type=\"client\"/></meta>");
    std::filesystem::remove_all(process.Directory() / "resources" / "gone");
    ASSERT_TRUE(server.Console("refresh", "resources in the resource cache"));
    auto refreshed = JoinForResourceList(server);
    // Only assets remains in the list after the refresh.
    ASSERT_TRUE(refreshed && refreshed->size() == 1);
    ASSERT_EQ((*refreshed)[0].m_Files.size(), 1u);
    HttpReply added = HttpFetch(server.HttpPort(), "/resources/assets/" + (*refreshed)[0].m_Files[0].m_strHash);
    EXPECT_EQ(added.m_iStatus, 200);
    EXPECT_EQ(added.m_strBody, "second");
    // The old URLs must now give 404, so the server forgets files as well as learning new ones.
    EXPECT_EQ(HttpFetch(server.HttpPort(), paths["a.bin"]).m_iStatus, 404);
    EXPECT_EQ(HttpFetch(server.HttpPort(), paths["g.bin"]).m_iStatus, 404);
    // No copy of the removed resource may remain under htdocs/resources.
    EXPECT_FALSE(std::filesystem::exists(process.Directory() / "htdocs" / "resources" / "gone"));
}

TEST(HttpServerTest, PortInUseEndsTheStartUp)
{
    // Binding to port 0 lets the system choose a free port, and getsockname reads back which one
    // was taken.
    int iListener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(iListener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(iListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(iListener, 1), 0);
    ASSERT_EQ(getsockname(iListener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    ServerProcess server;
    server.WriteFile("server.xml", "<server/>");
    // The server is told to serve HTTP on the port this socket already holds.
    ASSERT_TRUE(server.Start({"-httpport", std::to_string(ntohs(address.sin_port))}));
    EXPECT_TRUE(server.WaitForOutput("Failed to start the HTTP server!")) << server.Output();
    // The server waits for a key press before exiting, so "k" is written to its input to let it go
    // on.
    ASSERT_TRUE(server.WaitForOutput("Press any key to continue ...")) << server.Output();
    server.WriteInput("k");
    // Exit code 1 is expected for the failed start-up.
    EXPECT_EQ(server.WaitForExit(), 1) << server.Output() << server.Errors();
    // Resources are never loaded, so start-up stops before them.
    EXPECT_EQ(server.Output().find("Resources loaded"), std::string::npos);
    close(iListener);
}

TEST(HttpServerTest, SwitchedOffNothingListensAndClientsStillGetTheResourceList)
{
    ResourceServer server;
    server.Process().WriteFile("resources/assets/meta.xml", "<meta><file src=\"a.bin\" type=\"client\"/></meta>");
    server.Process().WriteFile("resources/assets/a.bin", "abc");
    // The second Start argument is settings XML; here it switches the HTTP server off.
    ASSERT_TRUE(server.Start("<resource src=\"assets\"/>", "<httpserver>false</httpserver>"));
    ASSERT_TRUE(server.Process().WaitForOutput("Resources loaded"));
    auto list = JoinForResourceList(server);
    ASSERT_TRUE(list && list->size() == 1);
    ASSERT_EQ((*list)[0].m_Files.size(), 1u);
    // The list still carries a file's size, 3 bytes for "abc", with the HTTP server off.
    EXPECT_EQ((*list)[0].m_Files[0].m_uiSize, 3u);
    // A status of 0 is expected when nothing answers on the HTTP port.
    EXPECT_EQ(HttpFetch(server.HttpPort(), "/sig").m_iStatus, 0);
}

// A TCP connection to the port from the source address; -1 when it could not be made.
int ConnectFrom(const char* szSource, uint16_t usPort)
{
    int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Any 127.x.y.z source is valid on loopback, so each test address counts as a separate client.
    // The source port stays 0 for the system to choose.
    inet_pton(AF_INET, szSource, &address.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(usPort);
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // Binding before connect is what fixes the source address; either call failing closes the
    // socket.
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        connect(iSocket, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        close(iSocket);
        return -1;
    }
    return iSocket;
}

// What the server sent before it closed the connection, or nothing when it is still open after the wait.
std::optional<std::string> ReadUntilClosed(int iSocket, int iWaitMs)
{
    std::string strReceived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iWaitMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd entry{iSocket, POLLIN, 0};
        // Polls of 50 ms let the deadline be checked again between reads.
        if (poll(&entry, 1, 50) != 1)
            continue;
        char buffer[1024];
        ssize_t size = recv(iSocket, buffer, sizeof(buffer), 0);
        // recv returns 0 on an orderly close and a negative value on error; both end the wait with
        // what came before, possibly an empty string, which differs from nullopt.
        if (size <= 0)
            return strReceived;
        strReceived.append(buffer, static_cast<size_t>(size));
    }
    return std::nullopt;
}

// How many of the sockets the server closes: waits up to iWaitMs for iExpected of them, then a further
// moment in case more go.
size_t CountClosed(const std::vector<int>& sockets, size_t uiExpected, int iWaitMs)
{
    // closed marks which sockets have already been seen to close, so each is counted once.
    std::vector<bool> closed(sockets.size(), false);
    size_t uiClosed = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iWaitMs);
    bool bSettling = false;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Reached once: when the expected count is met, the deadline becomes 300 ms from then. For
        // example, with 4 expected and the fourth close seen at 2 s, watching ends at about 2.3 s,
        // so a fifth close in that time is still counted.
        if (uiClosed >= uiExpected && !bSettling)
        {
            bSettling = true;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        }
        // The poll list is rebuilt on each pass from the sockets still open; which maps each entry
        // back to its index in sockets.
        std::vector<pollfd> entries;
        std::vector<size_t> which;
        for (size_t i = 0; i < sockets.size(); i++)
        {
            if (!closed[i])
            {
                entries.push_back(pollfd{sockets[i], POLLIN, 0});
                which.push_back(i);
            }
        }
        // Every socket has closed, so there is nothing left to wait for.
        if (entries.empty())
            break;
        if (poll(entries.data(), entries.size(), 50) <= 0)
            continue;
        for (size_t i = 0; i < entries.size(); i++)
        {
            if (entries[i].revents == 0)
                continue;
            char buffer[1024];
            // Data that arrives is read and dropped; only a close or an error marks the socket
            // closed.
            if (recv(entries[i].fd, buffer, sizeof(buffer), 0) <= 0)
            {
                closed[which[i]] = true;
                uiClosed++;
            }
        }
    }
    return uiClosed;
}

TEST(HttpServerTest, HeldConnectionsAndUpgradesFromOneAddressKeepNobodyElseOut)
{
    ResourceServer server;
    // The second Start argument caps each source address at 4 HTTP connections.
    ASSERT_TRUE(server.Start("", "<httpmaxconnectionsperaddress>4</httpmaxconnectionsperaddress>"));
    // One address opens eight connections and says nothing: four are held, the rest closed as they arrive.
    std::vector<int> held;
    for (int i = 0; i < 8; i++)
    {
        int iSocket = ConnectFrom("127.0.7.1", server.HttpPort());
        ASSERT_GE(iSocket, 0);
        held.push_back(iSocket);
    }
    // Watched together: a slow server closes the refused ones late, not in the order they were opened.
    EXPECT_EQ(CountClosed(held, 4, 10000), 4u);

    // A WebSocket upgrade on the file port is refused rather than held without a time-out.
    int iUpgrade = ConnectFrom("127.0.7.2", server.HttpPort());
    ASSERT_GE(iUpgrade, 0);
    const std::string strUpgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ASSERT_EQ(send(iUpgrade, strUpgrade.data(), strUpgrade.size(), 0), static_cast<ssize_t>(strUpgrade.size()));
    // nullopt means the server still held the connection after 5 s.
    std::optional<std::string> answer = ReadUntilClosed(iUpgrade, 5000);
    ASSERT_TRUE(answer) << "the upgraded connection was kept";
    // Whatever was sent must not be a 101 Switching Protocols reply.
    EXPECT_EQ(answer->find(" 101 "), std::string::npos) << *answer;

    // Everyone else is served meanwhile, and the refusals made one line.
    HttpReply reply = HttpFetch(server.HttpPort(), "/sig");
    EXPECT_EQ(reply.m_iStatus, 200);
    EXPECT_EQ(reply.m_strBody, "ZIDO");
    for (int iSocket : held)
        close(iSocket);
    close(iUpgrade);
    const std::string strOutput = server.Process().Output();
    // The first and last occurrences are the same only when the refusal line appears once or not
    // at all, so eight refusals must not log eight lines.
    EXPECT_EQ(strOutput.find("HTTP: a connection was refused"), strOutput.rfind("HTTP: a connection was refused"));
}

// The status line and headers of a reply read from the socket, and what of the body came with them.
bool ReadHead(int iSocket, std::string& strHead, std::string& strBody)
{
    std::string strReceived;
    // Reads until the blank line that ends the head; a single recv may bring part of the body with
    // it.
    while (strReceived.find("\r\n\r\n") == std::string::npos)
    {
        char buffer[4096];
        ssize_t size = recv(iSocket, buffer, sizeof(buffer), 0);
        // A close or error before the head is complete gives false, leaving both outputs
        // untouched.
        if (size <= 0)
            return false;
        strReceived.append(buffer, static_cast<size_t>(size));
    }
    // The 4 added skips the CRLFCRLF, so the head keeps its blank line and the body starts after
    // it.
    size_t uiEnd = strReceived.find("\r\n\r\n") + 4;
    strHead = strReceived.substr(0, uiEnd);
    strBody = strReceived.substr(uiEnd);
    return true;
}

std::string HeaderOf(const std::string& strHead, const std::string& strName)
{
    std::string strLower = strHead;
    for (char& c : strLower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // strName must be lower case. The preceding CRLF anchors it at a line start and the colon
    // makes it the whole name, so "etag" cannot match inside another header.
    size_t at = strLower.find("\r\n" + strName + ":");
    if (at == std::string::npos)
        return "";
    // The 3 skips CRLF and colon; for "content-length" the value starts 17 characters past the
    // CRLF.
    at += strName.size() + 3;
    // The original head is sliced with offsets found in the lower-cased copy, which is valid
    // because lower-casing keeps every character in place.
    size_t end = strHead.find("\r\n", at);
    std::string strValue = strHead.substr(at, end - at);
    // Leading spaces after the colon are dropped; a missing header gives an empty string.
    return strValue.substr(strValue.find_first_not_of(' '));
}

TEST(HttpServerTest, APausedDownloadIsNotCutAndResumesWithARange)
{
    ResourceServer server;
    ServerProcess& process = server.Process();
    // 24 MiB plus 5 bytes, that is 25165829 bytes.
    const std::string strBig = RandomBytes(24 * 1024 * 1024 + 5, 11);
    process.WriteFile("resources/assets/meta.xml", "<meta><file src=\"big.bin\" type=\"client\"/></meta>");
    process.WriteFile("resources/assets/big.bin", strBig);
    ASSERT_TRUE(server.Start("<resource src=\"assets\"/>"));
    auto list = JoinForResourceList(server);
    ASSERT_TRUE(list && list->size() == 1 && (*list)[0].m_Files.size() == 1);
    const std::string strPath = "/resources/assets/" + (*list)[0].m_Files[0].m_strHash;

    // A reader that stops for seven seconds after the first bytes still gets every byte the length promised.
    int iSocket = ConnectFrom("127.0.0.1", server.HttpPort());
    ASSERT_GE(iSocket, 0);
    const std::string strRequest = "GET " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(iSocket, strRequest.data(), strRequest.size(), 0), static_cast<ssize_t>(strRequest.size()));
    std::string strHead, strBody;
    ASSERT_TRUE(ReadHead(iSocket, strHead, strBody));
    // The first 12 characters are the protocol and status code.
    EXPECT_EQ(strHead.substr(0, 12), "HTTP/1.1 200") << strHead;
    EXPECT_EQ(HeaderOf(strHead, "content-length"), std::to_string(strBig.size()));
    // The ETag is kept to send back as If-Range when resuming.
    const std::string strTag = HeaderOf(strHead, "etag");
    EXPECT_FALSE(strTag.empty()) << strHead;
    EXPECT_FALSE(HeaderOf(strHead, "last-modified").empty()) << strHead;
    // Nothing is read for seven seconds, so the server's sends back up behind the paused reader.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    timeval wait{30, 0};
    // A 30 s receive timeout keeps recv from blocking forever should the server stop sending.
    setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    while (strBody.size() < strBig.size())
    {
        std::vector<char> buffer(1 << 20);
        ssize_t size = recv(iSocket, buffer.data(), buffer.size(), 0);
        if (size <= 0)
            break;
        strBody.append(buffer.data(), static_cast<size_t>(size));
    }
    close(iSocket);
    EXPECT_EQ(strBody.size(), strBig.size());
    EXPECT_TRUE(strBody == strBig);

    // A download cut anyway goes on from where it stopped, from the same copy.
    const std::string strOffset = std::to_string(strBig.size() - 1000);
    // The extra arguments are passed to the fetch as options: a range from the offset to the end,
    // and the saved tag as If-Range.
    HttpReply rest = HttpFetch(server.HttpPort(), strPath, {"-r", strOffset + "-", "-H", "If-Range: " + strTag});
    EXPECT_EQ(rest.m_iStatus, 206);
    EXPECT_TRUE(rest.m_strBody == strBig.substr(strBig.size() - 1000));
    // The reply headers must name the range; with 25165829 bytes this is
    // "25164829-25165828/25165829".
    EXPECT_NE(rest.m_strHeaders.find(strOffset + "-" + std::to_string(strBig.size() - 1) + "/" +
                                     std::to_string(strBig.size())),
              std::string::npos)
        << rest.m_strHeaders;
    // Of another copy, the whole file; past the end, nothing.
    EXPECT_EQ(HttpFetch(server.HttpPort(), strPath, {"-r", "0-9", "-H", "If-Range: \"other\""}).m_iStatus, 200);
    // A range starting exactly at the size lies past the last byte and gives 416.
    EXPECT_EQ(HttpFetch(server.HttpPort(), strPath, {"-r", std::to_string(strBig.size()) + "-"}).m_iStatus, 416);
    HttpReply head = HttpFetch(server.HttpPort(), strPath, {"-I"});
    EXPECT_EQ(head.m_iStatus, 200);
    // The head-only reply must still carry the full size in its headers.
    EXPECT_NE(head.m_strHeaders.find(std::to_string(strBig.size())), std::string::npos) << head.m_strHeaders;
}
} // namespace
