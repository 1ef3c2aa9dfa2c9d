#pragma once

#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <unordered_map>

namespace Orvane3D
{
// The file server's open connections, in all and per address: a few addresses holding connections open must not
// use up the server's descriptors or keep others from downloading. Used on the service thread only. The library asks
// about a socket when it accepts it (Admit), then creates the connection for it (Created); Destroyed comes for every
// connection it ends.
class CHttpConnectionLimiter
{
public:
    // 0 for either: no bound.
    void Configure(size_t uiTotal, size_t uiPerAddress);
    // True when one more connection from the address fits; it counts once Created follows.
    bool Admit(const sockaddr_storage& address, socklen_t length);
    void Created(const void* pConnection);
    void Destroyed(const void* pConnection);
    size_t GetCount() const { return m_Connections.size(); }
    size_t GetTotalBound() const { return m_uiTotal; }

private:
    size_t m_uiTotal = 0;
    size_t m_uiPerAddress = 0;
    // The address Admit let in last, until the connection for it is created.
    std::string m_strAdmitted;
    bool m_bAdmitted = false;
    std::unordered_map<const void*, std::string> m_Connections;
    std::unordered_map<std::string, size_t> m_PerAddress;
};
} // namespace Orvane3D
