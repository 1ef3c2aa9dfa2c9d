#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// The service manager's end of NOTIFY_SOCKET: a Unix datagram socket bound at a path, reading the messages a
// service sends.
class NotifyListener
{
public:
    explicit NotifyListener(std::filesystem::path path);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // The next message, or nothing when none comes before the timeout.
    std::optional<std::string> Receive(std::chrono::milliseconds timeout);
    // Reads messages until one holds the text (one line of it, as in "READY=1"); false at the deadline.
    bool WaitFor(const std::string& strLine, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::filesystem::path m_Path;
    int m_iSocket = -1;
};
