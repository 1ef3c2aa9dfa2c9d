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
    // Just before the disconnect of a client that had more queued towards it than its send budget allows.
    virtual void OnSendBudgetExceeded(void* pPeer, size_t queuedBytes, size_t budget) {}
    // True when the datagram was consumed.
    virtual bool ReceiveDatagram(INetSocket* pSocket) { return false; }
};
} // namespace Orvane3D
