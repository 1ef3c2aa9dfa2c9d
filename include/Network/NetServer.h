#pragma once

#include "Network/IPAddress.h"
#include "Network/NetPacketTypes.h"

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
class Packet;

// The server's transport. A peer is the transport's own peer object, valid from its connect to its disconnect event.
class CNetServer
{
public:
    virtual ~CNetServer() = default;

    // An empty bind address listens on every address; port 0 takes a free port.
    virtual bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded) = 0;
    // Before Initialise: how many peers the host holds, and how many of them one address may take (0: no limit;
    // loopback addresses are exempt).
    virtual void SetPeerLimits(size_t uiPeers, size_t uiPeersPerAddress) = 0;
    virtual void Disconnect(void* pPeer, uint32_t uiReason) = 0;
    // Any thread: what each client may have queued towards it before it is disconnected (0: no limit), and what a
    // peer has queued now (0 for a transport that does not count).
    virtual void SetSendBudget(size_t budget) {}
    // Before Initialise: how many threads service the network, each with a socket of its own on the same port, when
    // the transport is multithreaded (0: one per core). A transport that cannot ignores it.
    virtual void SetNetworkThreads(size_t count) {}
    // Any thread: whether unreliable packets may wait for the next frame instead of waking the main thread as they
    // arrive. For a server that uses them only at its next sync pass, which comes within a frame anyway.
    virtual void SetDeferUnreliable(bool bDefer) {}
    virtual size_t GetQueuedSendBytes(const void* pPeer) const { return 0; }
    // Main thread, once per frame: delivers what arrived since the last call.
    virtual void Update() = 0;
    // Main thread, between frames: waits until Update has something to deliver or the time is up; true when woken
    // early. Without a way to tell, it just waits.
    virtual bool WaitForEvents(uint32_t uiMilliseconds);
    // Any thread.
    virtual SNetStatistics GetStatistics() const { return {}; }
    // False only when there is no host.
    virtual bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                            uint8_t ucChannel) = 0;
    virtual void SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel) = 0;
    virtual bool GetIPAddress(void* pPeer, CIPAddress& address) = 0;
    // Round-trip time in milliseconds; all ones for no peer.
    virtual uint32_t GetLastPing(void* pPeer) = 0;
    // The port the host is bound to; 0 before Initialise.
    virtual uint16_t GetPort() = 0;
    // Frees the host without telling the peers (they time out); sends fail afterwards.
    virtual void Shutdown() = 0;
};
} // namespace Orvane3D
