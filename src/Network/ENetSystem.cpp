#include "Network/ENetSystem.h"

#include "Engine/Context.h"
#include "Network/ENetSocket.h"
#include "Network/NetServerEvents.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace Orvane3D
{
namespace
{
constexpr size_t CLIENT_CHANNEL_COUNT = ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT;

bool InitialiseENet()
{
    static std::once_flag s_Once;
    static bool s_bReady = false;
    std::call_once(s_Once, [] { s_bReady = enet_initialize() == 0; });
    return s_bReady;
}

bool IsHostNameText(const char* szHost)
{
    size_t length = szHost != nullptr ? std::strlen(szHost) : 0;
    if (length == 0 || length > 253)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(szHost[i]);
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_')
            return false;
    }
    return true;
}

// Binds the address the plain way, as a server that does not share its port would. While our own sockets hold the
// port this fails, so a second server cannot join their group; it also turns port 0 into the free port it found.
bool ProbePort(ENetAddress& address)
{
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (probe == ENET_SOCKET_NULL)
        return false;
    bool bFree = enet_socket_bind(probe, &address) == 0;
    ENetAddress bound{};
    if (bFree && enet_socket_get_address(probe, &bound) == 0)
        address.port = bound.port;
    enet_socket_destroy(probe);
    return bFree;
}
} // namespace

CENetSystem::CENetSystem(INetServerEvents* pSink) : m_pSink(pSink) {}

CENetSystem::~CENetSystem()
{
    Shutdown();
}

void CENetSystem::Shutdown()
{
    // Every thread stops before any host goes: a thread may read the other hosts' peer counts.
    for (auto& pWorker : m_Workers)
        pWorker->StopThread();
    for (auto& pWorker : m_Workers)
        pWorker->Destroy();
    DiscardQueues();
    m_Workers.clear();
    m_ConnectedPeers.clear();
    m_ConnectedCount = 0;
    m_State = STATE_NONE;
}

size_t CENetSystem::ResolveNetworkThreads(size_t count)
{
    if (count == 0)
        return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, MAX_AUTO_NETWORK_THREADS);
    return std::min(count, MAX_NETWORK_THREADS);
}

bool CENetSystem::ResolveIPv4(const char* szHost, uint32_t& uiAddress)
{
    // Text that cannot be a host name is refused before it reaches the resolver.
    if (!IsHostNameText(szHost))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(szHost, nullptr, &hints, &pResult) == 0 && pResult != nullptr)
    {
        uiAddress = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(pResult);
        return true;
    }
    if (pResult != nullptr)
        freeaddrinfo(pResult);
    in_addr parsed{};
    if (inet_aton(szHost, &parsed) == 0)
        return false;
    uiAddress = parsed.s_addr;
    return true;
}

bool CENetSystem::Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded)
{
    if (!m_Workers.empty() || !InitialiseENet())
        return false;
    m_bMultithreaded = bMultithreaded;
    m_bClient = false;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = usPort;
    if (szBindAddress != nullptr && szBindAddress[0] != '\0' && !ResolveIPv4(szBindAddress, address.host))
    {
        LogError("Cannot resolve the bind address %s", szBindAddress);
        return false;
    }
    // Several hosts only pay with threads to service them.
    if (!CreateServerHosts(address, bMultithreaded ? ResolveNetworkThreads(m_NetworkThreads) : 1))
    {
        m_Workers.clear();
        return false;
    }
    m_State = STATE_LISTENING;
    // The socket is served whether or not anyone is connected: read once a frame, an idle server's socket would
    // overflow under junk and refuse real players with it.
    if (m_bMultithreaded)
    {
        for (auto& pWorker : m_Workers)
            pWorker->StartThread();
    }
    if (m_Workers.size() > 1)
        Log("Network threads: %zu, sharing port %hu", m_Workers.size(), GetPort());
    return true;
}

bool CENetSystem::CreateServerHosts(const ENetAddress& address, size_t hostCount)
{
    size_t peerCount = std::clamp<size_t>(m_uiPeerCount, 1, MAX_PEERS);
    ENetAddress shared = address;
    bool bSharePort = hostCount > 1;
    if (bSharePort && !ProbePort(shared))
        return false;
    for (size_t i = 0; i < hostCount; ++i)
    {
        auto pWorker = std::make_unique<CENetHostWorker>(*this, i);
        if (!pWorker->Create(&shared, peerCount, bSharePort))
            return false;
        pWorker->ConfigureAsServer();
        m_Workers.push_back(std::move(pWorker));
    }
    return true;
}

bool CENetSystem::InitialiseClient(size_t peerCount, const char* szLocalAddress)
{
    if (!m_Workers.empty() || !InitialiseENet())
        return false;
    m_bMultithreaded = false;
    m_bClient = true;
    ENetAddress local{};
    bool bBind = szLocalAddress != nullptr && szLocalAddress[0] != '\0';
    if (bBind && !ResolveIPv4(szLocalAddress, local.host))
        return false;
    auto pWorker = std::make_unique<CENetHostWorker>(*this, 0);
    if (!pWorker->Create(bBind ? &local : nullptr, peerCount))
        return false;
    m_Workers.push_back(std::move(pWorker));
    m_State = STATE_CLIENT;
    return true;
}

void* CENetSystem::Connect(const char* szHost, uint16_t usPort, uint32_t uiData)
{
    if (m_Workers.empty() || szHost == nullptr)
        return nullptr;
    ENetAddress address{};
    address.port = usPort;
    if (!ResolveIPv4(szHost, address.host))
        return nullptr;
    CENetHostWorker& worker = *m_Workers.front();
    CLockable::CLock lock(worker.GetHostLock());
    return enet_host_connect(worker.GetHost(), &address, CLIENT_CHANNEL_COUNT, uiData);
}

void CENetSystem::Update()
{
    if (m_Workers.empty())
        return;
    ProcessQueuedEvents();
    bool bEventsTaken = false;
    for (auto& pWorker : m_Workers)
    {
        if (pWorker->IsThreadRunning())
            continue;
        // Events a thread queued before it stopped come before anything serviced here.
        if (!bEventsTaken)
            ProcessQueuedEvents();
        bEventsTaken = true;
        pWorker->ServiceOnMainThread();
    }
}

bool CENetSystem::IsThreadRunning() const
{
    return std::any_of(m_Workers.begin(), m_Workers.end(),
                       [](const auto& pWorker) { return pWorker->IsThreadRunning(); });
}

size_t CENetSystem::GetConnectedCountOnHost(size_t index) const
{
    if (index >= m_Workers.size())
        return 0;
    const CENetHostWorker& worker = *m_Workers[index];
    return static_cast<size_t>(std::count_if(m_ConnectedPeers.begin(), m_ConnectedPeers.end(),
                                             [&](const ENetPeer* pPeer) { return worker.OwnsPeer(pPeer); }));
}

SNetStatistics CENetSystem::GetStatistics() const
{
    SNetStatistics statistics;
    statistics.m_ullPacketsIn = m_ullPacketsIn.load(std::memory_order_relaxed);
    statistics.m_ullBytesIn = m_ullBytesIn.load(std::memory_order_relaxed);
    statistics.m_ullPacketsOut = m_ullPacketsOut.load(std::memory_order_relaxed);
    statistics.m_ullBytesOut = m_ullBytesOut.load(std::memory_order_relaxed);
    statistics.m_ullPacketsDropped = m_ullPacketsDropped.load(std::memory_order_relaxed);
    return statistics;
}

bool CENetSystem::WaitForEvents(uint32_t uiMilliseconds)
{
    if (m_Workers.empty())
    {
        usleep(uiMilliseconds * 1000);
        return false;
    }
    if (IsThreadRunning())
    {
        // What the frame queued goes out now, in one pass of each thread, rather than at its next pass.
        for (auto& pWorker : m_Workers)
            pWorker->WakeThreadIfPending();
        return m_EventsPending.WaitForSignal(uiMilliseconds);
    }
    return m_Workers.front()->WaitOnSocket(uiMilliseconds);
}

void CENetSystem::ProcessQueuedEvents()
{
    if (!m_EventsPending.IsSignalled() && !m_bEventsDeferred.load(std::memory_order_relaxed))
        return;
    std::vector<SQueuedEvent> events;
    {
        CLockable::CLock lock(m_EventLock);
        m_bEventsDeferred.store(false, std::memory_order_relaxed);
        events.swap(m_ReceivedEvents);
        m_QueuedReceiveBytes = 0;
        m_EventsPending.Reset();
    }
    for (SQueuedEvent& queued : events)
        ProcessQueuedEvent(queued);
}

void CENetSystem::ProcessQueuedEvent(SQueuedEvent& queued)
{
    // A peer that ENet reported gone before its budget disconnect arrived has been reported already.
    ENetPeer* pPeer = queued.m_Event.peer;
    if (queued.m_OverBudgetBytes != 0 && m_pSink != nullptr && m_ConnectedPeers.count(pPeer) != 0)
        m_pSink->OnSendBudgetExceeded(pPeer, queued.m_OverBudgetBytes, m_SendBudget);
    ProcessEvent(queued.m_Event);
}

void CENetSystem::ProcessEvent(ENetEvent& event)
{
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        ProcessConnect(event.peer);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        ProcessDisconnect(event.peer, event.data);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        m_ullPacketsIn.fetch_add(1, std::memory_order_relaxed);
        m_ullBytesIn.fetch_add(event.packet->dataLength, std::memory_order_relaxed);
        if (m_pSink != nullptr && !IsBeingDisconnected(event.peer))
            m_pSink->PacketEvent(event.peer, event.packet->data, event.packet->dataLength);
        enet_packet_destroy(event.packet);
        break;
    default:
        break;
    }
}

bool CENetSystem::IsBeingDisconnected(const ENetPeer* pPeer) const
{
    // Once the server has refused or kicked a peer, what it still sends (a handshake already on its way) is not acted
    // on; ENet goes on delivering it until the disconnection completes.
    return !m_bClient &&
           (pPeer->state == ENET_PEER_STATE_DISCONNECT_LATER || pPeer->state == ENET_PEER_STATE_DISCONNECTING);
}

void CENetSystem::ProcessConnect(ENetPeer* pPeer)
{
    m_ConnectedPeers.insert(pPeer);
    m_ConnectedCount = m_ConnectedPeers.size();
    pPeer->data = nullptr;
    if (m_pSink != nullptr)
        m_pSink->OnConnect(pPeer);
    if (CENetHostWorker* pWorker = FindWorker(pPeer);
        m_bMultithreaded && pWorker != nullptr && !pWorker->IsThreadRunning())
        pWorker->StartThread();
}

void CENetSystem::ProcessDisconnect(ENetPeer* pPeer, uint32_t uiReason)
{
    // ENet also reports peers that timed out before their connection was ever reported.
    if (m_ConnectedPeers.erase(pPeer) == 0)
        return;
    m_ConnectedCount = m_ConnectedPeers.size();
    // A client's thread ends with its last connection; a server's serves the socket for its whole life.
    if (m_ConnectedPeers.empty() && m_bClient)
        m_Workers.front()->StopThread();
    if (m_pSink != nullptr)
        m_pSink->OnDisconnect(pPeer, uiReason);
}

void CENetSystem::QueueEvent(const ENetEvent& event, size_t overBudgetBytes)
{
    CLockable::CLock lock(m_EventLock);
    if (event.type == ENET_EVENT_TYPE_RECEIVE)
        m_QueuedReceiveBytes += event.packet->dataLength;
    m_ReceivedEvents.push_back({event, overBudgetBytes});
    if (event.type == ENET_EVENT_TYPE_RECEIVE && (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) == 0 &&
        m_bDeferUnreliable.load(std::memory_order_relaxed))
    {
        m_bEventsDeferred.store(true, std::memory_order_relaxed);
        return;
    }
    m_EventsPending.Signal();
}

bool CENetSystem::IsReceiveQueueFull()
{
    CLockable::CLock lock(m_EventLock);
    return m_QueuedReceiveBytes >= m_ReceiveQueueLimit;
}

size_t CENetSystem::CountPeersFrom(uint32_t uiHost, const CENetHostWorker& caller, size_t liveCount) const
{
    size_t count = 0;
    for (const auto& pWorker : m_Workers)
        count += pWorker.get() == &caller ? liveCount : pWorker->CountPeersFrom(uiHost);
    return count;
}

size_t CENetSystem::CountOccupiedPeers(const CENetHostWorker& caller, size_t liveCount) const
{
    size_t count = 0;
    for (const auto& pWorker : m_Workers)
        count += pWorker.get() == &caller ? liveCount : pWorker->CountOccupiedPeers();
    return count;
}

bool CENetSystem::ReceiveDatagram(ENetHost* pHost)
{
    if (m_pSink == nullptr)
        return false;
    // Answered through the socket that received it.
    CENetSocket socket(pHost);
    CLockable::CLock lock(m_DatagramLock);
    return m_pSink->ReceiveDatagram(&socket);
}

CENetHostWorker* CENetSystem::FindWorker(const void* pPeer) const
{
    for (const auto& pWorker : m_Workers)
    {
        if (pWorker->OwnsPeer(pPeer))
            return pWorker.get();
    }
    return nullptr;
}

bool CENetSystem::Send(void* pPeer, const void* pData, size_t length, ePacketPriority priority, uint32_t uiFlags,
                       uint8_t ucChannel)
{
    if (m_Workers.empty())
        return false;
    auto* pENetPeer = static_cast<ENetPeer*>(pPeer);
    // A broadcast gets a packet of its own on each host: ENet's reference counts belong to the thread servicing it.
    if ((uiFlags & PACKET_BROADCAST) != 0)
    {
        for (auto& pWorker : m_Workers)
            pWorker->Send(pENetPeer, pData, length, priority, uiFlags, ucChannel);
        return true;
    }
    if (CENetHostWorker* pWorker = FindWorker(pPeer))
        pWorker->Send(pENetPeer, pData, length, priority, uiFlags, ucChannel);
    return true;
}

size_t CENetSystem::GetQueuedSendBytes(const void* pPeer) const
{
    const CENetHostWorker* pWorker = FindWorker(pPeer);
    return pWorker != nullptr ? pWorker->GetQueuedSendBytes(pPeer) : 0;
}

void CENetSystem::Disconnect(void* pPeer, uint32_t uiReason)
{
    CENetHostWorker* pWorker = FindWorker(pPeer);
    if (pWorker == nullptr)
        return;
    CLockable::CLock lock(pWorker->GetHostLock());
    // Packets sent before the disconnect still reach the peer (a refusal or kick message): a plain disconnect would
    // drop them from the queues on both sides.
    pWorker->SendQueuedPackets();
    enet_peer_disconnect_later(static_cast<ENetPeer*>(pPeer), uiReason);
}

bool CENetSystem::GetIPAddress(void* pPeer, CIPAddress& address)
{
    if (pPeer == nullptr)
        return false;
    const ENetAddress& peerAddress = static_cast<ENetPeer*>(pPeer)->address;
    address.SetIPv4(peerAddress.host, peerAddress.port);
    return true;
}

uint32_t CENetSystem::GetLastPing(void* pPeer)
{
    CENetHostWorker* pWorker = FindWorker(pPeer);
    if (pWorker == nullptr)
        return UINT32_MAX;
    CLockable::CLock lock(pWorker->GetHostLock());
    return static_cast<ENetPeer*>(pPeer)->roundTripTime;
}

uint16_t CENetSystem::GetPort()
{
    if (m_Workers.empty())
        return 0;
    ENetAddress address{};
    if (enet_socket_get_address(m_Workers.front()->GetHost()->socket, &address) != 0)
        return 0;
    return address.port;
}

void CENetSystem::DiscardQueues()
{
    CLockable::CLock eventLock(m_EventLock);
    for (SQueuedEvent& queued : m_ReceivedEvents)
    {
        if (queued.m_Event.type == ENET_EVENT_TYPE_RECEIVE && queued.m_Event.packet != nullptr)
            enet_packet_destroy(queued.m_Event.packet);
    }
    m_ReceivedEvents.clear();
    m_QueuedReceiveBytes = 0;
    m_EventsPending.Reset();
}
} // namespace Orvane3D
