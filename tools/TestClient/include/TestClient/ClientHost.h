#pragma once

#include "Network/ENetSystem.h"
#include "Network/NetServerEvents.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Orvane3D
{
// One ENet host shared by several test clients on one thread: each client's connection is a peer of it, and the
// host hands every event to the client whose peer it concerns. One socket serves them all, so a thread can wait for
// traffic to any of its clients in one call instead of polling each.
class CClientHost : public INetServerEvents
{
public:
    // Room for this many connections at once; sends from the local address when one is given.
    explicit CClientHost(size_t uiPeers, const std::string& strLocalAddress = std::string());
    ~CClientHost() override;
    CClientHost(const CClientHost&) = delete;
    CClientHost& operator=(const CClientHost&) = delete;

    bool IsReady() const { return m_bReady; }
    CENetSystem& GetNetwork() { return m_Network; }

    // Starts a connection whose events go to the sink; null when none could be started.
    void* Connect(const std::string& strHost, uint16_t usPort, INetServerEvents* pSink);
    // The sink hears nothing more about the peer (unless the peer's slot went on to another sink).
    void Forget(void* pPeer, INetServerEvents* pSink);

    // Sends what is queued and delivers what arrived.
    void Update() { m_Network.Update(); }
    // Sends what is queued, then returns when traffic arrives or after the time; true when woken by traffic.
    bool Wait(uint32_t uiMilliseconds) { return m_Network.WaitForEvents(uiMilliseconds); }

    void PacketEvent(void* pPeer, const void* pData, size_t length) override;
    void OnConnect(void* pPeer) override;
    void OnDisconnect(void* pPeer, unsigned int uiReason) override;

private:
    INetServerEvents* SinkOf(void* pPeer) const;

    CENetSystem m_Network;
    bool m_bReady = false;
    std::unordered_map<void*, INetServerEvents*> m_Sinks;
};
} // namespace Orvane3D
