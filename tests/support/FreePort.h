#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port that was free for UDP and TCP on the loopback address a moment ago (0 when none was found).
inline uint16_t FindFreeLoopbackPort()
{
    for (int attempt = 0; attempt < 50; attempt++)
    {
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
        int tcp = socket(AF_INET, SOCK_STREAM, 0);
        bool bFree = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(tcp);
        close(udp);
        if (bFree)
            return ntohs(address.sin_port);
    }
    return 0;
}
