/*
 * Checks that the HTTP connection limiter caps connections per address and in total, counts only
 * connections it admitted before creation, and releases a place when such a connection is
 * destroyed. Open pairs Admit with Created the way the server does for each incoming connection.
 */
#include "Multiplayer/HttpConnectionLimiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

using namespace Orvane3D;

namespace
{
// Builds an IPv4 address in a sockaddr_storage, the form Admit receives.
sockaddr_storage Address(const char* szAddress, uint16_t usPort)
{
    sockaddr_storage storage{};
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(usPort);
    inet_pton(AF_INET, szAddress, &ipv4.sin_addr);
    return storage;
}

// Admits a connection from the address and, when admitted, creates it under the handle.
bool Open(CHttpConnectionLimiter& limiter, const char* szAddress, const void* pHandle)
{
    // Each connection gets a new port, so the per-address limit is shown to go by address alone.
    static uint16_t s_usPort = 40000;
    if (!limiter.Admit(Address(szAddress, s_usPort++), sizeof(sockaddr_in)))
        return false;
    limiter.Created(pHandle);
    return true;
}

TEST(HttpConnectionLimiterTest, BoundsConnectionsPerAddressAndInAllAndFreesThemOnDestroy)
{
    CHttpConnectionLimiter limiter;
    // The checks below hold five connections in all and two per address.
    limiter.Configure(5, 2);
    int handles[8] = {};
    // Whatever the library creates without an admission (its listener) does not count.
    limiter.Created(&handles[7]);
    // A handle created without an admission does not count toward the limits.
    EXPECT_EQ(limiter.GetCount(), 0u);
    EXPECT_TRUE(Open(limiter, "10.0.0.1", &handles[0]));
    EXPECT_TRUE(Open(limiter, "10.0.0.1", &handles[1]));
    EXPECT_FALSE(Open(limiter, "10.0.0.1", &handles[2])) << "a third from one address, whatever its port";
    EXPECT_TRUE(Open(limiter, "10.0.0.2", &handles[2]));
    EXPECT_TRUE(Open(limiter, "10.0.0.2", &handles[3]));
    EXPECT_TRUE(Open(limiter, "10.0.0.3", &handles[4]));
    EXPECT_FALSE(Open(limiter, "10.0.0.4", &handles[5])) << "five open in all";
    limiter.Destroyed(&handles[0]);
    // Destroying the unadmitted handle changes nothing, so only handles[0] frees a place: five
    // drop to four.
    limiter.Destroyed(&handles[7]);
    EXPECT_EQ(limiter.GetCount(), 4u);
    EXPECT_TRUE(Open(limiter, "10.0.0.1", &handles[0])) << "a place given back";
    EXPECT_FALSE(Open(limiter, "10.0.0.4", &handles[5]));
}
} // namespace
