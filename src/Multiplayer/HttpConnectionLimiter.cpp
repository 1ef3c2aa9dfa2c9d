/*
 * Limits the server's open connections, in total and per peer address, a bound of zero meaning no
 * limit. Admit runs on an accepted socket before its connection object exists and keeps the
 * address key. The next Created ties that key to the connection pointer and counts it, and
 * Destroyed takes both away. So each Admit must be followed by its own Created before another
 * socket is admitted.
 */
#include "Multiplayer/HttpConnectionLimiter.h"

#include <netinet/in.h>

namespace Orvane3D
{
namespace
{
// The address alone, without the port, as bytes.
std::string AddressKey(const sockaddr_storage& address, socklen_t length)
{
    if (address.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
    {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        return std::string(reinterpret_cast<const char*>(&ipv4.sin_addr), sizeof(ipv4.sin_addr));
    }
    if (address.ss_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
    {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        return std::string(reinterpret_cast<const char*>(&ipv6.sin6_addr), sizeof(ipv6.sin6_addr));
    }
    // Other families or short lengths give the empty key, so all such peers share one per-address
    // count.
    return std::string();
}
} // namespace

void CHttpConnectionLimiter::Configure(size_t uiTotal, size_t uiPerAddress)
{
    m_uiTotal = uiTotal;
    m_uiPerAddress = uiPerAddress;
}

bool CHttpConnectionLimiter::Admit(const sockaddr_storage& address, socklen_t length)
{
    std::string strKey = AddressKey(address, length);
    // Only connections that reached Created count toward the total.
    if (m_uiTotal != 0 && m_Connections.size() >= m_uiTotal)
        return false;
    auto it = m_PerAddress.find(strKey);
    if (m_uiPerAddress != 0 && it != m_PerAddress.end() && it->second >= m_uiPerAddress)
        return false;
    m_strAdmitted = std::move(strKey);
    m_bAdmitted = true;
    return true;
}

void CHttpConnectionLimiter::Created(const void* pConnection)
{
    // The library's own connections (the listener, its wake-up pipe) were never admitted and do not count.
    if (!m_bAdmitted)
        return;
    m_bAdmitted = false;
    // Two connections from one address leave its count at 2; the key moves into m_Connections, so
    // it is cleared for the next Admit.
    m_PerAddress[m_strAdmitted]++;
    m_Connections[pConnection] = std::move(m_strAdmitted);
    m_strAdmitted.clear();
}

void CHttpConnectionLimiter::Destroyed(const void* pConnection)
{
    auto it = m_Connections.find(pConnection);
    if (it == m_Connections.end())
        return;
    auto count = m_PerAddress.find(it->second);
    // An address whose count falls to zero is removed, so m_PerAddress holds only addresses with
    // open connections.
    if (count != m_PerAddress.end() && --count->second == 0)
        m_PerAddress.erase(count);
    m_Connections.erase(it);
}
} // namespace Orvane3D
