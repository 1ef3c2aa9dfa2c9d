/*
 * Wraps one client network object and forwards its connect, packet and disconnect events to the
 * sink that Connect registered for each peer. Events are routed by peer pointer through m_Sinks,
 * and events for an unknown peer are dropped. On disconnect the entry is removed before the sink
 * is told, so a reused peer slot can never reach the old sink. The constructor also finds the
 * descriptor of the underlying UDP socket so that callers can poll it.
 */
#include "TestClient/ClientHost.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Orvane3D
{
CClientHost::CClientHost(size_t uiPeers, const std::string& strLocalAddress) : m_Network(this)
{
    // Bound at once (to a port of the system's choice), so that the socket has its port before the first send.
    m_bReady = m_Network.InitialiseClient(std::max<size_t>(uiPeers, 1),
                                          strLocalAddress.empty() ? "0.0.0.0" : strLocalAddress.c_str());
    // The socket search needs the bound port, so it runs only once the network has initialised.
    if (m_bReady)
        m_iSocket = FindUdpSocket(m_Network.GetPort());
}

// Finds the descriptor by scanning /proc/self/fd for an IPv4 datagram socket bound to usPort, and
// returns -1 for port 0, an unreadable directory or no match.
int CClientHost::FindUdpSocket(uint16_t usPort)
{
    if (usPort == 0)
        return -1;
    DIR* pDirectory = opendir("/proc/self/fd");
    if (pDirectory == nullptr)
        return -1;
    int iFound = -1;
    while (dirent* pEntry = readdir(pDirectory))
    {
        int iFd = -1;
        const char* pEnd = pEntry->d_name + std::strlen(pEntry->d_name);
        // Entries that are not wholly numeric, such as "." and "..", are skipped, and so is the
        // descriptor of the directory being read.
        if (std::from_chars(pEntry->d_name, pEnd, iFd).ptr != pEnd || iFd == dirfd(pDirectory))
            continue;
        sockaddr_in address{};
        socklen_t addressLength = sizeof(address);
        int iType = 0;
        socklen_t typeLength = sizeof(iType);
        if (getsockname(iFd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == usPort &&
            getsockopt(iFd, SOL_SOCKET, SO_TYPE, &iType, &typeLength) == 0 && iType == SOCK_DGRAM)
        {
            iFound = iFd;
            break;
        }
    }
    closedir(pDirectory);
    return iFound;
}

CClientHost::~CClientHost()
{
    // The host goes before the map of sinks, so no event can reach a sink that has gone.
    m_Network.Shutdown();
}

void* CClientHost::Connect(const std::string& strHost, uint16_t usPort, INetServerEvents* pSink)
{
    // Nothing is connected when the network failed to initialise or no sink is given, and a sink
    // is recorded only when a peer was actually created.
    if (!m_bReady || pSink == nullptr)
        return nullptr;
    void* pPeer = m_Network.Connect(strHost.c_str(), usPort);
    if (pPeer != nullptr)
        m_Sinks[pPeer] = pSink;
    return pPeer;
}

void CClientHost::Forget(void* pPeer, INetServerEvents* pSink)
{
    auto it = m_Sinks.find(pPeer);
    // The entry is removed only while it still belongs to this sink, so a caller holding a stale
    // peer cannot unregister a slot that another sink now owns.
    if (it != m_Sinks.end() && it->second == pSink)
        m_Sinks.erase(it);
}

INetServerEvents* CClientHost::SinkOf(void* pPeer) const
{
    auto it = m_Sinks.find(pPeer);
    return it != m_Sinks.end() ? it->second : nullptr;
}

void CClientHost::PacketEvent(void* pPeer, const void* pData, size_t length)
{
    if (INetServerEvents* pSink = SinkOf(pPeer))
        pSink->PacketEvent(pPeer, pData, length);
}

void CClientHost::OnConnect(void* pPeer)
{
    if (INetServerEvents* pSink = SinkOf(pPeer))
        pSink->OnConnect(pPeer);
}

void CClientHost::OnDisconnect(void* pPeer, unsigned int uiReason)
{
    // The sink is looked up before the entry is erased so it can still be told of the disconnect.
    INetServerEvents* pSink = SinkOf(pPeer);
    // ENet reuses the peer's slot for a later connection.
    m_Sinks.erase(pPeer);
    if (pSink != nullptr)
        pSink->OnDisconnect(pPeer, uiReason);
}
} // namespace Orvane3D
