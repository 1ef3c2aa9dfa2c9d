/*
 * Implements the listener side of NOTIFY_SOCKET. The constructor binds a Unix datagram socket at
 * the path, Receive polls it for one datagram, and WaitFor splits each datagram into lines until
 * one equals the wanted text. A failed socket or bind leaves m_iSocket at -1, after which Receive
 * returns nothing and WaitFor returns false.
 */
#include "NotifyListener.h"

#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NotifyListener::NotifyListener(std::filesystem::path path) : m_Path(std::move(path))
{
    m_iSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string strPath = m_Path.string();
    // The path plus its terminating NUL must fit in sun_path; a longer path leaves the socket
    // unbound.
    if (m_iSocket < 0 || strPath.size() >= sizeof(address.sun_path))
        return;
    memcpy(address.sun_path, strPath.c_str(), strPath.size() + 1);
    if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(m_iSocket);
        m_iSocket = -1;
    }
}

NotifyListener::~NotifyListener()
{
    if (m_iSocket >= 0)
        close(m_iSocket);
    std::error_code ec;
    // The error code keeps the destructor from throwing, even when no socket file was ever
    // created.
    std::filesystem::remove(m_Path, ec);
}

std::optional<std::string> NotifyListener::Receive(std::chrono::milliseconds timeout)
{
    if (m_iSocket < 0)
        return std::nullopt;
    pollfd descriptor{m_iSocket, POLLIN, 0};
    // Both a timeout (0) and a poll error (negative) count as no message.
    if (poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // A datagram longer than 4096 bytes is truncated to the buffer.
    char buffer[4096];
    ssize_t length = recv(m_iSocket, buffer, sizeof(buffer), 0);
    if (length < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

bool NotifyListener::WaitFor(const std::string& strLine, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // The remaining time is recomputed on each pass, so several messages together never
        // stretch the wait past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        std::optional<std::string> message = Receive(left);
        if (!message)
            return false;
        std::istringstream lines(*message);
        for (std::string strGot; std::getline(lines, strGot);)
        {
            if (strGot == strLine)
                return true;
        }
    }
}
