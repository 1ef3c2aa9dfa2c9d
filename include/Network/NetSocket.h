#pragma once

#include <cstddef>

namespace Orvane3D
{
class CIPAddress;
class Packet;

// A raw datagram that is not transport traffic, with a way to answer its sender.
class INetSocket
{
public:
    virtual ~INetSocket() = default;

    virtual const void* GetData(size_t& length) = 0;
    virtual bool GetSender(CIPAddress& address) = 0;
    // Sends the packet's bytes as one datagram to the sender of the received one.
    virtual bool Send(Packet* pPacket) = 0;
};
} // namespace Orvane3D
