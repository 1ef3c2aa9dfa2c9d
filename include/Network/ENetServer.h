/*
 * Implements the server transport interface on an ENet system that it owns, passing the events
 * sink into that system at construction, and forwards most settings and queries to it unchanged.
 */
#pragma once

#include "Network/ENetSystem.h"
#include "Network/NetServer.h"

namespace Orvane3D
{
// The server's transport over ENet.
class CENetServer : public CNetServer
{
public:
    // The sink gets every event on the main thread inside Update, except datagram hooks, which
    // arrive on servicing threads.
    explicit CENetServer(INetServerEvents* pSink) : m_System(pSink) {}

    bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded) override;
    // Takes effect only when called before Initialise.
    void SetPeerLimits(size_t uiPeers, size_t uiPeersPerAddress) override
    {
        m_System.SetPeerLimits(uiPeers, uiPeersPerAddress);
    }
    void Disconnect(void* pPeer, uint32_t uiReason) override;
    void SetSendBudget(size_t budget) override { m_System.SetSendBudget(budget); }
    void SetDeferUnreliable(bool bDefer) override { m_System.SetDeferUnreliable(bDefer); }
    void SetNetworkThreads(size_t count) override { m_System.SetNetworkThreads(count); }
    // Includes each packet's overhead and broadcasts still waiting to be sent.
    size_t GetQueuedSendBytes(const void* pPeer) const override { return m_System.GetQueuedSendBytes(pPeer); }
    void Update() override;
    bool WaitForEvents(uint32_t uiMilliseconds) override;
    SNetStatistics GetStatistics() const override { return m_System.GetStatistics(); }
    bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                    uint8_t ucChannel) override;
    void SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel) override;
    bool GetIPAddress(void* pPeer, CIPAddress& address) override;
    uint32_t GetLastPing(void* pPeer) override;
    uint16_t GetPort() override;
    // Peers are not told; call it before the sink is destroyed.
    void Shutdown() override { m_System.Shutdown(); }

    // Reaches system calls the interface lacks, such as compression and client mode.
    CENetSystem& GetSystem() { return m_System; }

private:
    CENetSystem m_System;
};
} // namespace Orvane3D
