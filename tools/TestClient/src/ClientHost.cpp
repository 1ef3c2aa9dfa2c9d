#include "TestClient/ClientHost.h"

#include <algorithm>

namespace Orvane3D
{
CClientHost::CClientHost(size_t uiPeers, const std::string& strLocalAddress) : m_Network(this)
{
    m_bReady = m_Network.InitialiseClient(std::max<size_t>(uiPeers, 1), strLocalAddress.c_str());
}

CClientHost::~CClientHost()
{
    // The host goes before the map of sinks, so no event can reach a sink that has gone.
    m_Network.Shutdown();
}

void* CClientHost::Connect(const std::string& strHost, uint16_t usPort, INetServerEvents* pSink)
{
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
    INetServerEvents* pSink = SinkOf(pPeer);
    // ENet reuses the peer's slot for a later connection.
    m_Sinks.erase(pPeer);
    if (pSink != nullptr)
        pSink->OnDisconnect(pPeer, uiReason);
}
} // namespace Orvane3D
