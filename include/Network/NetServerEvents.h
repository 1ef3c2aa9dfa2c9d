#pragma once

#include <cstddef>

namespace Orvane3D
{
class INetSocket;

// What the transport reports. Everything but ReceiveDatagram arrives on the main thread; ReceiveDatagram arrives on
// whichever thread services the host.
class INetServerEvents
{
public:
    virtual ~INetServerEvents() = default;

    virtual void PacketEvent(void* pPeer, const void* pData, size_t length) = 0;
    virtual void OnConnect(void* pPeer) = 0;
    virtual void OnDisconnect(void* pPeer, unsigned int uiReason) = 0;
    // True when the datagram was consumed.
    virtual bool ReceiveDatagram(INetSocket* pSocket) { return false; }
};
} // namespace Orvane3D
