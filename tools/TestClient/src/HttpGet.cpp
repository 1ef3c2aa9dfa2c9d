#include "TestClient/HttpGet.h"

#include "Network/ENetSystem.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane3D
{
namespace
{
// Closes the socket however the fetch ends.
class CSocket
{
public:
    // The socket is non-blocking and close-on-exec; if creation fails the fd is negative and the
    // destructor closes nothing.
    CSocket() : m_iFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~CSocket()
    {
        if (m_iFd >= 0)
            close(m_iFd);
    }
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    int Fd() const { return m_iFd; }

private:
    int m_iFd;
};

bool WaitFor(int iFd, short sEvents, std::chrono::steady_clock::time_point deadline)
{
    // The remaining time is truncated to milliseconds; a deadline already reached, a poll timeout
    // and a poll error all return false.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd fd{iFd, sEvents, 0};
    return poll(&fd, 1, static_cast<int>(left.count())) > 0;
}

std::string Lower(std::string_view text)
{
    std::string strLower(text);
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strLower;
}

// The value of a header in the (lower-cased) header block, or nothing.
std::optional<std::string> Header(const std::string& strHeaders, const std::string& strName)
{
    // The name is looked for right after a CRLF, so the status line never matches, and callers
    // pass a lower-cased block so names match without regard to case.
    size_t pos = strHeaders.find("\r\n" + strName + ":");
    if (pos == std::string::npos)
        return std::nullopt;
    // Skips the name plus 3 characters for the CRLF and the colon: in "\r\ncontent-length: 12\r\n"
    // the value read is " 12", trimmed to "12"; a value of only blanks gives an empty string.
    pos += strName.size() + 3;
    size_t end = strHeaders.find("\r\n", pos);
    std::string strValue = strHeaders.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t first = strValue.find_first_not_of(" \t");
    size_t last = strValue.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : strValue.substr(first, last - first + 1);
}
} // namespace

std::optional<CHttpGet::SUrl> CHttpGet::ParseUrl(std::string_view url)
{
    constexpr std::string_view SCHEME = "http://";
    if (url.substr(0, SCHEME.size()) != SCHEME)
        return std::nullopt;
    url.remove_prefix(SCHEME.size());
    SUrl result;
    size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    if (slash != std::string_view::npos)
        result.m_strPath = std::string(url.substr(slash));
    size_t colon = authority.rfind(':');
    result.m_strHost = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos)
    {
        std::string_view port = authority.substr(colon + 1);
        unsigned int uiPort = 0;
        auto [pEnd, error] = std::from_chars(port.data(), port.data() + port.size(), uiPort);
        // The port must be all digits and lie in 1..65535, so ":0", ":70000" and ":80a" are all
        // rejected.
        if (error != std::errc() || pEnd != port.data() + port.size() || uiPort == 0 || uiPort > UINT16_MAX)
            return std::nullopt;
        result.m_usPort = static_cast<uint16_t>(uiPort);
    }
    // The path must be visible ASCII, so it cannot put spaces or line breaks into the request
    // line.
    bool bPathPrintable = std::all_of(result.m_strPath.begin(), result.m_strPath.end(),
                                      [](unsigned char c) { return c > 32 && c < 127; });
    if (result.m_strHost.empty() || !bPathPrintable)
        return std::nullopt;
    return result;
}

std::optional<std::string> CHttpGet::Fetch(const SUrl& url, std::chrono::milliseconds timeout, std::string& strError)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(url.m_usPort);
    if (!CENetSystem::ResolveIPv4(url.m_strHost.c_str(), address.sin_addr.s_addr))
    {
        strError = "cannot resolve " + url.m_strHost;
        return std::nullopt;
    }
    CSocket socket;
    if (socket.Fd() < 0)
    {
        strError = "no socket";
        return std::nullopt;
    }
    // A non-blocking connect normally reports EINPROGRESS; completion is then checked by waiting
    // for POLLOUT and reading SO_ERROR.
    if (connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
    {
        strError = "cannot connect";
        return std::nullopt;
    }
    int iError = 0;
    socklen_t errorLength = sizeof(iError);
    if (!WaitFor(socket.Fd(), POLLOUT, deadline) ||
        getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &iError, &errorLength) != 0 || iError != 0)
    {
        strError = "cannot connect";
        return std::nullopt;
    }
    // HTTP/1.0 makes the server close after its answer, and that close (recv returning 0) is how
    // the end of the response is found.
    std::string strRequest = "GET " + url.m_strPath + " HTTP/1.0\r\nHost: " + url.m_strHost + "\r\n\r\n";
    size_t sent = 0;
    while (sent < strRequest.size())
    {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; partial writes resume at the sent
        // offset, and EAGAIN or EINTR waits for writability until the deadline.
        ssize_t written = send(socket.Fd(), strRequest.data() + sent, strRequest.size() - sent, MSG_NOSIGNAL);
        if (written > 0)
            sent += static_cast<size_t>(written);
        else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        else if (!WaitFor(socket.Fd(), POLLOUT, deadline))
            break;
    }
    if (sent < strRequest.size())
    {
        strError = "cannot send the request";
        return std::nullopt;
    }
    std::string strResponse;
    char buffer[16384];
    // The size is checked before each append, so the buffer can exceed MAX_RESPONSE by up to one
    // read before the loop stops.
    while (strResponse.size() < MAX_RESPONSE)
    {
        ssize_t received = recv(socket.Fd(), buffer, sizeof(buffer), 0);
        if (received == 0)
            return ParseResponse(strResponse, strError);
        if (received > 0)
            strResponse.append(buffer, static_cast<size_t>(received));
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        else if (!WaitFor(socket.Fd(), POLLIN, deadline))
        {
            strError = "no complete answer in time";
            return std::nullopt;
        }
    }
    // Leaving the loop means either the cap was reached or recv failed with a real error.
    strError = strResponse.size() >= MAX_RESPONSE ? "answer too large" : "connection failed";
    return std::nullopt;
}

std::optional<std::string> CHttpGet::ParseResponse(std::string_view response, std::string& strError)
{
    size_t headerEnd = response.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
    {
        strError = "no header in the answer";
        return std::nullopt;
    }
    std::string_view statusLine = response.substr(0, response.find("\r\n"));
    size_t space = statusLine.find(' ');
    // The status line must start with "HTTP/" and have "200" right after its first space.
    if (statusLine.substr(0, 5) != "HTTP/" || space == std::string_view::npos ||
        statusLine.substr(space + 1, 3) != "200")
    {
        strError = "answer: " + std::string(statusLine.substr(0, 100));
        return std::nullopt;
    }
    // The header block keeps the last header's CRLF (headerEnd + 2), so Header can find where its
    // final value ends.
    std::string strHeaders = Lower(response.substr(0, headerEnd + 2));
    std::string_view body = response.substr(headerEnd + 4);
    if (auto encoding = Header(strHeaders, "transfer-encoding"); encoding && *encoding != "identity")
    {
        strError = "chunked answers are not supported";
        return std::nullopt;
    }
    if (auto length = Header(strHeaders, "content-length"))
    {
        size_t uiLength = 0;
        auto [pEnd, error] = std::from_chars(length->data(), length->data() + length->size(), uiLength);
        // Content-Length must be all digits and equal the body size exactly; with no such header,
        // the whole body is taken as received.
        if (error != std::errc() || pEnd != length->data() + length->size() || uiLength != body.size())
        {
            strError = "the answer's length does not match its Content-Length";
            return std::nullopt;
        }
    }
    return std::string(body);
}
} // namespace Orvane3D
