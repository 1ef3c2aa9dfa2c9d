#pragma once

#include "Network/ENetSystem.h"
#include "Network/NetServerEvents.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Orvane3D
{
// An ENet host for test clients that a thread services together with others: each client's connection is a peer
// of it, and the host hands every event to the client whose peer it concerns. It exposes its socket, so that one
// thread can wait for traffic on the sockets of all its hosts in one call instead of polling each. A load run gives
// every bot a host of its own, as every real player has a socket of its own: one socket for many bots would drop
// datagrams once the server's sync pass sends more at once than one socket's receive buffer holds.
class CClientHost : public INetServerEvents
{
public:
    // Room for this many connections at once; sends from the local address when one is given (any otherwise).
    explicit CClientHost(size_t uiPeers, const std::string& strLocalAddress = std::string());
    ~CClientHost() override;
    CClientHost(const CClientHost&) = delete;
    CClientHost& operator=(const CClientHost&) = delete;

    bool IsReady() const { return m_bReady; }
    // The host's socket, to wait on (never to read or write); -1 when not known.
    int GetSocket() const { return m_iSocket; }
    CENetSystem& GetNetwork() { return m_Network; }

    // Starts a connection whose events go to the sink; null when none could be started.
    void* Connect(const std::string& strHost, uint16_t usPort, INetServerEvents* pSink);
    // The sink hears nothing more about the peer (unless the peer's slot went on to another sink).
    void Forget(void* pPeer, INetServerEvents* pSink);

    // Sends what is queued and delivers what arrived.
    void Update() { m_Network.Update(); }

    void PacketEvent(void* pPeer, const void* pData, size_t length) override;
    void OnConnect(void* pPeer) override;
    void OnDisconnect(void* pPeer, unsigned int uiReason) override;

private:
    INetServerEvents* SinkOf(void* pPeer) const;
    // The transport does not hand out its socket: it is the process's UDP socket bound to the host's local port.
    static int FindUdpSocket(uint16_t usPort);

    CENetSystem m_Network;
    bool m_bReady = false;
    int m_iSocket = -1;
    std::unordered_map<void*, INetServerEvents*> m_Sinks;
};
} // namespace Orvane3D
