#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace Orvane3D
{
// A socket address: family, port and IPv4 or IPv6 address.
class CIPAddress
{
public:
    CIPAddress();

    // uiAddress in network byte order, usPort in host byte order.
    void SetIPv4(uint32_t uiAddress, uint16_t usPort);
    int GetFamily() const { return m_Address.ss_family; }
    uint16_t GetPort() const;
    const sockaddr_storage& GetStorage() const { return m_Address; }

    // The address without its port, truncated to size - 1 characters; false when it cannot be printed.
    bool ToString(char* szBuffer, size_t size) const;

private:
    sockaddr_storage m_Address;
};
} // namespace Orvane3D
