#pragma once

#include "Network/IPAddress.h"
#include "Network/NetPacketTypes.h"
#include "Network/NetServer.h"
#include "Network/NetServerEvents.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvane3D
{
class Stream;

// Turns the transport's raw events into (peer, packet id, payload) calls and forwards sends to the transport it owns.
class CNetServerCompatibilityShim : public INetServerEvents
{
public:
    // Owns an ENet transport reporting to this object.
    CNetServerCompatibilityShim();
    ~CNetServerCompatibilityShim() override;

    void PacketEvent(void* pPeer, const void* pData, size_t length) override;
    void OnConnect(void* pPeer) override;
    void OnDisconnect(void* pPeer, unsigned int uiReason) override;

    // The payload stream wraps the transport's buffer: it must not be kept after the call.
    virtual void ProcessPacket(void* pPeer, unsigned int uiPacketId, Stream* pPayload) {}
    virtual bool OnPlayerConnect(void* pPeer) { return true; }
    virtual void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) {}

    bool InitAsServer(uint16_t usPort, const char* szBindAddress, bool bMultithreaded);
    void SetPeerLimits(size_t uiPeers, size_t uiPeersPerAddress)
    {
        m_pNetServer->SetPeerLimits(uiPeers, uiPeersPerAddress);
    }
    void SetSendBudget(size_t budget) { m_pNetServer->SetSendBudget(budget); }
    void SetNetworkThreads(size_t count) { m_pNetServer->SetNetworkThreads(count); }
    void SetDeferUnreliable(bool bDefer) { m_pNetServer->SetDeferUnreliable(bDefer); }
    void UpdateNetwork();
    // Waits between frames until the transport has something to deliver or the time is up; true when woken early.
    bool WaitForNetwork(uint32_t uiMilliseconds) { return m_pNetServer->WaitForEvents(uiMilliseconds); }
    bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel);
    void SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel);
    void DisconnectPeer(void* pPeer, uint32_t uiReason);
    bool GetPeerIP(void* pPeer, CIPAddress& address);
    bool GetPeerIP(void* pPeer, char* szText, size_t size);
    uint32_t GetLastPing(void* pPeer);
    // Ends the transport before the server object goes away, so that no network-thread callback reaches a server
    // that is half destroyed. Call it first in the destructor of the derived server.
    void ShutdownNetwork();

    CNetServer* GetNetServer() const { return m_pNetServer.get(); }

private:
    std::unique_ptr<CNetServer> m_pNetServer;
};
} // namespace Orvane3D
