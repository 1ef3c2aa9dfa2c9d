/*
 * Holds an IPv4 or IPv6 address in one storage block. The family field decides how the port and
 * the text form are read. A new object starts as an all-zero IPv4 address.
 */
#include "Network/IPAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>

namespace Orvane3D
{
CIPAddress::CIPAddress()
{
    std::memset(&m_Address, 0, sizeof(m_Address));
    m_Address.ss_family = AF_INET;
}

void CIPAddress::SetIPv4(uint32_t uiAddress, uint16_t usPort)
{
    std::memset(&m_Address, 0, sizeof(m_Address));
    auto* pIn = reinterpret_cast<sockaddr_in*>(&m_Address);
    pIn->sin_family = AF_INET;
    pIn->sin_port = htons(usPort);
    // The host value is stored as given, because callers pass it in network order, while the port
    // is converted here.
    pIn->sin_addr.s_addr = uiAddress;
}

uint16_t CIPAddress::GetPort() const
{
    if (m_Address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&m_Address)->sin_port);
    // Any family other than AF_INET is read as IPv6.
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&m_Address)->sin6_port);
}

bool CIPAddress::ToString(char* szBuffer, size_t size) const
{
    if (szBuffer == nullptr || size == 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    const char* szResult = nullptr;
    if (m_Address.ss_family == AF_INET)
        szResult = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&m_Address)->sin_addr, text, sizeof(text));
    else
        szResult =
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&m_Address)->sin6_addr, text, sizeof(text));
    if (szResult == nullptr)
        return false;
    size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(szBuffer, text, length);
    szBuffer[length] = '\0';
    return true;
}
} // namespace Orvane3D
