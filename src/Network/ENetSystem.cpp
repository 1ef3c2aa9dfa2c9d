#include "Network/ENetSystem.h"

#include "Engine/Context.h"
#include "Network/DisconnectReason.h"
#include "Network/ENetSocket.h"
#include "Network/NetServerEvents.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Orvane3D
{
namespace
{
// The system whose host this thread is servicing: the datagram intercept finds its sink through it. Per thread,
// because a server and its test clients may service their hosts on different threads of one process.
thread_local CENetSystem* g_pENet = nullptr;

constexpr uint32_t THREAD_PASS_MILLISECONDS = 5;
// With nobody connected the thread still serves the socket (datagrams wake it at once); it only looks at the
// host's timers less often, which keeps an idle server's cost down.
constexpr uint32_t IDLE_THREAD_PASS_MILLISECONDS = 50;
// ENet reads up to 256 datagrams per service call; this many rounds per frame keep the main thread's service from
// stalling on a flood while still draining a busy socket.
constexpr int MAX_DRAIN_ROUNDS = 64;
// The peer id that a datagram carries before its connection is set up: a connection request.
constexpr uint16_t UNASSIGNED_PEER_ID = ENET_PROTOCOL_MAXIMUM_PEER_ID;

// Only the loopback address itself is exempt from the per-address limit: the rest of 127/8 stays subject to it,
// which lets tests stand in for strangers from other addresses.
bool IsExemptAddress(uint32_t uiHost)
{
    return ntohl(uiHost) == INADDR_LOOPBACK;
}
constexpr size_t CLIENT_CHANNEL_COUNT = ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT;

bool InitialiseENet()
{
    static std::once_flag s_Once;
    static bool s_bReady = false;
    std::call_once(s_Once, [] { s_bReady = enet_initialize() == 0; });
    return s_bReady;
}

// Sets the servicing system for the current thread for one scope.
class CServicingScope
{
public:
    explicit CServicingScope(CENetSystem* pSystem) { g_pENet = pSystem; }
    ~CServicingScope() { g_pENet = nullptr; }
    CServicingScope(const CServicingScope&) = delete;
    CServicingScope& operator=(const CServicingScope&) = delete;
};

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

uint32_t ToENetFlags(uint32_t uiFlags)
{
    uint32_t uiENetFlags = 0;
    if ((uiFlags & PACKET_UNSEQUENCED) != 0)
        uiENetFlags |= ENET_PACKET_FLAG_UNSEQUENCED;
    if ((uiFlags & PACKET_RELIABLE) != 0)
        return uiENetFlags | ENET_PACKET_FLAG_RELIABLE;
    // Without this flag ENet sends an unreliable packet larger than one datagram as reliable fragments, which hold
    // up the channel and escape the throttle.
    return uiENetFlags | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
}

void DestroyUnsentPacket(ENetPacket* pPacket)
{
    if (pPacket != nullptr && pPacket->referenceCount == 0)
        enet_packet_destroy(pPacket);
}
} // namespace

CENetSystem::CENetSystem(INetServerEvents* pSink) : m_pSink(pSink) {}

CENetSystem::~CENetSystem()
{
    Shutdown();
}

void CENetSystem::Shutdown()
{
    StopThread();
    if (m_pHost != nullptr)
    {
        CLockable::CLock lock(m_HostLock);
        SendQueuedPackets();
        enet_host_flush(m_pHost);
    }
    DiscardQueues();
    if (m_pHost != nullptr)
        enet_host_destroy(m_pHost);
    m_pHost = nullptr;
    m_pPeerQueues.reset();
    m_ConnectedPeers.clear();
    m_State = STATE_NONE;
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
    if (m_pHost != nullptr || !InitialiseENet())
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
    if (!CreateHost(&address, std::clamp<size_t>(m_uiPeerCount, 1, MAX_PEERS)))
        return false;
    m_pHost->intercept = &CENetSystem::InterceptCB;
    enet_socket_set_option(m_pHost->socket, ENET_SOCKOPT_RCVBUF, SERVER_RECEIVE_BUFFER_BYTES);
    m_pHost->maximumPacketSize = MAX_INCOMING_PACKET_SIZE;
    m_pHost->maximumWaitingData = MAX_WAITING_DATA;
    m_State = STATE_LISTENING;
    // The socket is served whether or not anyone is connected: read once a frame, an idle server's socket would
    // overflow under junk and refuse real players with it.
    if (m_bMultithreaded)
        StartThread();
    return true;
}

bool CENetSystem::InitialiseClient(size_t peerCount, const char* szLocalAddress)
{
    if (m_pHost != nullptr || !InitialiseENet())
        return false;
    m_bMultithreaded = false;
    m_bClient = true;
    ENetAddress local{};
    bool bBind = szLocalAddress != nullptr && szLocalAddress[0] != '\0';
    if (bBind && !ResolveIPv4(szLocalAddress, local.host))
        return false;
    if (!CreateHost(bBind ? &local : nullptr, peerCount))
        return false;
    m_State = STATE_CLIENT;
    return true;
}

bool CENetSystem::CreateHost(const ENetAddress* pAddress, size_t peerCount)
{
    m_pHost = enet_host_create(pAddress, peerCount, 0, 0, 0);
    if (m_pHost == nullptr)
        return false;
    m_pPeerQueues = std::make_unique<SPeerQueue[]>(m_pHost->peerCount);
    InstallCompressor();
    return true;
}

void CENetSystem::InstallCompressor()
{
    if (enet_host_compress_with_range_coder(m_pHost) != 0)
    {
        LogWarn("The network host runs without compression");
        return;
    }
    // Keep the range coder and route the host through our wrappers, so compression can be switched per system and
    // datagrams are compressed by our faster encoder of the same format.
    m_RangeCoder = m_pHost->compressor;
    m_pEncoder = std::make_unique<CRangeCoder>();
    m_pHost->compressor.context = this;
    m_pHost->compressor.compress = &CENetSystem::ENetCompressCB;
    m_pHost->compressor.decompress = &CENetSystem::ENetDecompressCB;
    m_pHost->compressor.destroy = &CENetSystem::ENetCompressDestroyCB;
}

void* CENetSystem::Connect(const char* szHost, uint16_t usPort, uint32_t uiData)
{
    if (m_pHost == nullptr || szHost == nullptr)
        return nullptr;
    ENetAddress address{};
    address.port = usPort;
    if (!ResolveIPv4(szHost, address.host))
        return nullptr;
    CLockable::CLock lock(m_HostLock);
    return enet_host_connect(m_pHost, &address, CLIENT_CHANNEL_COUNT, uiData);
}

void CENetSystem::Update()
{
    if (m_pHost == nullptr)
        return;
    ProcessQueuedEvents();
    if (m_pThread != nullptr)
        return;
    // Events the thread queued before it stopped come before anything serviced here.
    ProcessQueuedEvents();
    ServiceOnMainThread();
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
    if (m_pThread != nullptr)
    {
        // What the frame queued goes out now, in one pass of the thread, rather than at its next pass.
        if (m_PacketsPending.IsSignalled())
            WakeThread();
        return m_EventsPending.WaitForSignal(uiMilliseconds);
    }
    if (m_pHost == nullptr)
    {
        usleep(uiMilliseconds * 1000);
        return false;
    }
    {
        CLockable::CLock lock(m_HostLock);
        enet_host_flush(m_pHost);
    }
    enet_uint32 uiCondition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(m_pHost->socket, &uiCondition, uiMilliseconds) == 0 &&
           (uiCondition & ENET_SOCKET_WAIT_RECEIVE) != 0;
}

void CENetSystem::ProcessQueuedEvents()
{
    if (!m_EventsPending.IsSignalled())
        return;
    std::vector<SQueuedEvent> events;
    {
        CLockable::CLock lock(m_EventLock);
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

void CENetSystem::ServiceOnMainThread()
{
    CLockable::CLock lock(m_HostLock);
    CServicingScope scope(this);
    SendQueuedPackets();
    ENetEvent event;
    // A connection may start the thread; from then on the thread services the host.
    while (m_pThread == nullptr && ServiceHost(event))
        ProcessEvent(event);
    if (m_pThread == nullptr)
        DrainSocketOnMainThread();
    enet_host_flush(m_pHost);
    CountENetQueues();
}

void CENetSystem::DrainSocketOnMainThread()
{
    ENetEvent event;
    for (int iRound = 0; iRound < MAX_DRAIN_ROUNDS && m_pThread == nullptr; iRound++)
    {
        enet_uint32 uiCondition = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(m_pHost->socket, &uiCondition, 0) != 0 || (uiCondition & ENET_SOCKET_WAIT_RECEIVE) == 0)
            return;
        while (m_pThread == nullptr && ServiceHost(event))
            ProcessEvent(event);
    }
}

bool CENetSystem::ServiceHost(ENetEvent& event)
{
    int iResult = enet_host_service(m_pHost, &event, 0);
    if (m_bConnectRequested)
        ShortenHalfOpenTimeouts();
    if (iResult <= 0)
        return false;
    // Set while the peer is surely connected; ENet passes the setting on to the client for its own sends. The peer
    // gets ENet's usual time-outs back.
    if (event.type == ENET_EVENT_TYPE_CONNECT && !m_bClient)
    {
        if (SPeerQueue* pQueue = GetPeerQueue(event.peer))
            pQueue->m_bOverBudget = false;
        enet_peer_throttle_configure(event.peer, THROTTLE_INTERVAL_MILLISECONDS, ENET_PEER_PACKET_THROTTLE_ACCELERATION,
                                     ENET_PEER_PACKET_THROTTLE_DECELERATION);
        enet_peer_timeout(event.peer, 0, 0, 0);
    }
    return true;
}

void CENetSystem::ShortenHalfOpenTimeouts()
{
    m_bConnectRequested = false;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        ENetPeer* pPeer = &m_pHost->peers[i];
        if (pPeer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT &&
            pPeer->timeoutMaximum != HALF_OPEN_TIMEOUT_MILLISECONDS)
            enet_peer_timeout(pPeer, 0, HALF_OPEN_TIMEOUT_MILLISECONDS / 2, HALF_OPEN_TIMEOUT_MILLISECONDS);
    }
}

size_t CENetSystem::CountPeersFrom(uint32_t uiHost) const
{
    size_t uiCount = 0;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        const ENetPeer& peer = m_pHost->peers[i];
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.address.host == uiHost)
            uiCount++;
    }
    return uiCount;
}

bool CENetSystem::IsOverAddressLimit(const ENetAddress& address) const
{
    return m_uiPeersPerAddress != 0 && !IsExemptAddress(address.host) &&
           CountPeersFrom(address.host) >= m_uiPeersPerAddress;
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
    if (m_bMultithreaded && m_pThread == nullptr)
        StartThread();
}

void CENetSystem::ProcessDisconnect(ENetPeer* pPeer, uint32_t uiReason)
{
    // ENet also reports peers that timed out before their connection was ever reported.
    if (m_ConnectedPeers.erase(pPeer) == 0)
        return;
    m_ConnectedCount = m_ConnectedPeers.size();
    // A client's thread ends with its last connection; a server's serves the socket for its whole life.
    if (m_ConnectedPeers.empty() && m_bClient)
        StopThread();
    if (m_pSink != nullptr)
        m_pSink->OnDisconnect(pPeer, uiReason);
}

void CENetSystem::StartThread()
{
    m_StopSignal.Reset();
    m_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    auto pThread = std::make_unique<CThreadCB>("NetworkThread", &CENetSystem::NetworkThreadMain, this);
    if (!pThread->Start())
    {
        LogWarn("The network thread could not be started; the main thread services the network");
        close(m_iWakeFd);
        m_iWakeFd = -1;
        return;
    }
    m_pThread = std::move(pThread);
}

void CENetSystem::StopThread()
{
    if (m_pThread == nullptr)
        return;
    m_StopSignal.Signal();
    WakeThread();
    m_pThread->Join();
    m_pThread.reset();
    m_StopSignal.Reset();
    if (m_iWakeFd >= 0)
        close(m_iWakeFd);
    m_iWakeFd = -1;
}

int CENetSystem::NetworkThreadMain(Thread* pThread, void* pUser)
{
    auto* pSelf = static_cast<CENetSystem*>(pUser);
    while (!pSelf->m_StopSignal.IsSignalled())
    {
        bool bReceiveQueueFull = false;
        {
            CLockable::CLock lock(pSelf->m_HostLock);
            CServicingScope scope(pSelf);
            pSelf->SendQueuedPackets();
            bReceiveQueueFull = !pSelf->QueueServicedEvents();
            enet_host_flush(pSelf->m_pHost);
            pSelf->CountENetQueues();
        }
        pSelf->WaitForTraffic(bReceiveQueueFull);
    }
    return 0;
}

void CENetSystem::WaitForTraffic(bool bReceiveQueueFull)
{
    // While the main thread has not taken what is queued, unread datagrams must not wake the thread at once.
    if (bReceiveQueueFull)
    {
        m_StopSignal.WaitForSignal(THREAD_PASS_MILLISECONDS);
        return;
    }
    // Waking as soon as a datagram arrives keeps the pass period out of the round-trip times ENet measures: its
    // throttle reads a late acknowledgement as congestion and drops unreliable packets for it. Waking when the
    // main thread ends a frame that queued packets sends relays without waiting for the next pass. The socket is only
    // polled here, so the host lock is not needed.
    std::array<pollfd, 2> fds{};
    fds[0].fd = m_pHost->socket;
    fds[0].events = POLLIN;
    fds[1].fd = m_iWakeFd;
    fds[1].events = POLLIN;
    int iTimeout = static_cast<int>(m_ConnectedCount > 0 ? THREAD_PASS_MILLISECONDS : IDLE_THREAD_PASS_MILLISECONDS);
    if (poll(fds.data(), m_iWakeFd >= 0 ? 2 : 1, iTimeout) > 0 && (fds[1].revents & POLLIN) != 0)
    {
        uint64_t ullCount = 0;
        if (read(m_iWakeFd, &ullCount, sizeof(ullCount)) < 0)
            ullCount = 0;
    }
}

void CENetSystem::WakeThread()
{
    uint64_t ullOne = 1;
    if (m_iWakeFd >= 0 && write(m_iWakeFd, &ullOne, sizeof(ullOne)) < 0)
        ullOne = 0;
}

bool CENetSystem::QueueServicedEvents()
{
    ENetEvent event;
    while (true)
    {
        {
            CLockable::CLock lock(m_EventLock);
            if (m_QueuedReceiveBytes >= m_ReceiveQueueLimit)
                return false;
        }
        if (!ServiceHost(event))
            return true;
        if (event.type != ENET_EVENT_TYPE_CONNECT && event.type != ENET_EVENT_TYPE_DISCONNECT &&
            event.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        CLockable::CLock lock(m_EventLock);
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            m_QueuedReceiveBytes += event.packet->dataLength;
        m_ReceivedEvents.push_back({event, 0});
        m_EventsPending.Signal();
    }
}

bool CENetSystem::Send(void* pPeer, const void* pData, size_t length, ePacketPriority priority, uint32_t uiFlags,
                       uint8_t ucChannel)
{
    if (m_pHost == nullptr)
        return false;
    auto* pENetPeer = static_cast<ENetPeer*>(pPeer);
    bool bBroadcast = (uiFlags & PACKET_BROADCAST) != 0;
    size_t cost = PacketCost(length);
    // A broadcast is checked against each peer's queue when the servicing thread sends it; until then it counts for
    // all.
    if (!bBroadcast && !AdmitPacket(pENetPeer, cost, (uiFlags & PACKET_RELIABLE) != 0))
        return true;
    ENetPacket* pPacket = enet_packet_create(pData, length, ToENetFlags(uiFlags));
    if (pPacket == nullptr)
        return true;
    if (bBroadcast)
        m_PendingBroadcastBytes.fetch_add(cost, std::memory_order_relaxed);
    else
        GetPeerQueue(pENetPeer)->m_PendingBytes.fetch_add(cost, std::memory_order_relaxed);
    SSendRequest request{priority, uiFlags, ucChannel, pENetPeer, pPacket};
    if (m_pThread == nullptr)
    {
        CLockable::CLock lock(m_HostLock);
        SendRequest(request);
        return true;
    }
    CLockable::CLock lock(m_OutgoingLock);
    m_OutgoingPackets.push_back(request);
    m_PacketsPending.Signal();
    return true;
}

CENetSystem::SPeerQueue* CENetSystem::GetPeerQueue(const void* pPeer) const
{
    if (m_pHost == nullptr || m_pPeerQueues == nullptr || pPeer == nullptr)
        return nullptr;
    auto uiAddress = reinterpret_cast<uintptr_t>(pPeer);
    auto uiFirst = reinterpret_cast<uintptr_t>(m_pHost->peers);
    if (uiAddress < uiFirst || uiAddress >= uiFirst + m_pHost->peerCount * sizeof(ENetPeer))
        return nullptr;
    return &m_pPeerQueues[(uiAddress - uiFirst) / sizeof(ENetPeer)];
}

size_t CENetSystem::GetQueuedSendBytes(const void* pPeer) const
{
    const SPeerQueue* pQueue = GetPeerQueue(pPeer);
    if (pQueue == nullptr)
        return 0;
    return pQueue->m_PendingBytes.load(std::memory_order_relaxed) +
           pQueue->m_ENetBytes.load(std::memory_order_relaxed) +
           m_PendingBroadcastBytes.load(std::memory_order_relaxed);
}

bool CENetSystem::AdmitPacket(ENetPeer* pPeer, size_t cost, bool bReliable)
{
    SPeerQueue* pQueue = GetPeerQueue(pPeer);
    if (pQueue == nullptr || pQueue->m_bOverBudget.load(std::memory_order_relaxed))
        return false;
    size_t budget = m_SendBudget.load(std::memory_order_relaxed);
    if (!m_bClient && budget != 0)
    {
        size_t queued = GetQueuedSendBytes(pPeer);
        if (!bReliable && queued >= std::min(budget, UNRELIABLE_DROP_BYTES))
        {
            m_ullPacketsDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (bReliable && queued + cost > budget)
        {
            if (!pQueue->m_bOverBudget.exchange(true))
            {
                CLockable::CLock lock(m_OutgoingLock);
                m_OverBudgetPeers.push_back({pPeer, queued + cost});
                m_PacketsPending.Signal();
            }
            return false;
        }
    }
    return true;
}

void CENetSystem::CountENetQueues()
{
    auto countList = [](ENetList& list)
    {
        size_t bytes = 0;
        for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it))
        {
            const auto* pCommand = reinterpret_cast<const ENetOutgoingCommand*>(it);
            if (pCommand->packet != nullptr)
                bytes += pCommand->fragmentLength + (pCommand->fragmentOffset == 0 ? PACKET_OVERHEAD_BYTES : 0);
        }
        return bytes;
    };
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        ENetPeer& peer = m_pHost->peers[i];
        size_t bytes = 0;
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_ZOMBIE)
            bytes = countList(peer.outgoingCommands) + countList(peer.sentReliableCommands);
        m_pPeerQueues[i].m_ENetBytes.store(bytes, std::memory_order_relaxed);
    }
}

void CENetSystem::SendQueuedPackets()
{
    if (!m_PacketsPending.IsSignalled())
        return;
    std::vector<SSendRequest> requests;
    std::vector<SOverBudget> overBudget;
    {
        CLockable::CLock lock(m_OutgoingLock);
        requests.swap(m_OutgoingPackets);
        overBudget.swap(m_OverBudgetPeers);
        m_PacketsPending.Reset();
    }
    for (const SSendRequest& request : requests)
        SendRequest(request);
    DisconnectOverBudgetPeers(overBudget);
}

void CENetSystem::DisconnectOverBudgetPeers(const std::vector<SOverBudget>& peers)
{
    for (const SOverBudget& peer : peers)
    {
        // Dropping its queues gives the memory back at once; the peer is told, and ENet finishes the disconnection
        // (or times it out) without the main thread hearing of it again.
        enet_peer_disconnect(peer.m_pPeer, DISCONNECT_TIMEOUT);
        ENetEvent event{};
        event.type = ENET_EVENT_TYPE_DISCONNECT;
        event.peer = peer.m_pPeer;
        event.data = DISCONNECT_TIMEOUT;
        CLockable::CLock lock(m_EventLock);
        m_ReceivedEvents.push_back({event, peer.m_Bytes});
        m_EventsPending.Signal();
    }
}

void CENetSystem::SendRequest(const SSendRequest& request)
{
    size_t cost = PacketCost(request.m_pPacket->dataLength);
    if ((request.m_uiFlags & PACKET_BROADCAST) == 0)
    {
        if (SPeerQueue* pQueue = GetPeerQueue(request.m_pPeer))
        {
            pQueue->m_PendingBytes.fetch_sub(cost, std::memory_order_relaxed);
            SendToPeer(request.m_pPeer, request.m_ucChannel, request.m_pPacket);
        }
        DestroyUnsentPacket(request.m_pPacket);
        return;
    }
    m_PendingBroadcastBytes.fetch_sub(cost, std::memory_order_relaxed);
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        ENetPeer* pPeer = &m_pHost->peers[i];
        if (pPeer->state == ENET_PEER_STATE_CONNECTED &&
            AdmitPacket(pPeer, cost, (request.m_uiFlags & PACKET_RELIABLE) != 0))
            SendToPeer(pPeer, request.m_ucChannel, request.m_pPacket);
    }
    DestroyUnsentPacket(request.m_pPacket);
}

bool CENetSystem::SendToPeer(ENetPeer* pPeer, uint8_t ucChannel, ENetPacket* pPacket)
{
    // The incoming limit is meant for what peers send us; our own packets may be larger. The host lock is held, so
    // no receive can observe the raised limit.
    size_t savedLimit = m_pHost->maximumPacketSize;
    m_pHost->maximumPacketSize = std::max(savedLimit, MAX_OUTGOING_PACKET_SIZE);
    bool bSent = enet_peer_send(pPeer, ucChannel, pPacket) == 0;
    m_pHost->maximumPacketSize = savedLimit;
    if (bSent)
    {
        // Counted until the pass that follows counts ENet's queues.
        GetPeerQueue(pPeer)->m_ENetBytes.fetch_add(PacketCost(pPacket->dataLength), std::memory_order_relaxed);
        m_ullPacketsOut.fetch_add(1, std::memory_order_relaxed);
        m_ullBytesOut.fetch_add(pPacket->dataLength, std::memory_order_relaxed);
    }
    return bSent;
}

void CENetSystem::Disconnect(void* pPeer, uint32_t uiReason)
{
    if (m_pHost == nullptr || pPeer == nullptr)
        return;
    CLockable::CLock lock(m_HostLock);
    // Packets sent before the disconnect still reach the peer (a refusal or kick message): a plain disconnect would
    // drop them from the queues on both sides.
    SendQueuedPackets();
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
    if (pPeer == nullptr)
        return UINT32_MAX;
    CLockable::CLock lock(m_HostLock);
    return static_cast<ENetPeer*>(pPeer)->roundTripTime;
}

uint16_t CENetSystem::GetPort()
{
    if (m_pHost == nullptr)
        return 0;
    ENetAddress address{};
    if (enet_socket_get_address(m_pHost->socket, &address) != 0)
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
    CLockable::CLock outgoingLock(m_OutgoingLock);
    for (const SSendRequest& request : m_OutgoingPackets)
    {
        if (SPeerQueue* pQueue = GetPeerQueue(request.m_pPeer);
            pQueue != nullptr && (request.m_uiFlags & PACKET_BROADCAST) == 0)
            pQueue->m_PendingBytes.fetch_sub(PacketCost(request.m_pPacket->dataLength), std::memory_order_relaxed);
        DestroyUnsentPacket(request.m_pPacket);
    }
    m_OutgoingPackets.clear();
    m_OverBudgetPeers.clear();
    m_PendingBroadcastBytes = 0;
    m_PacketsPending.Reset();
}

int CENetSystem::InterceptCB(ENetHost* pHost, ENetEvent* pEvent)
{
    if (g_pENet == nullptr || g_pENet->m_pSink == nullptr || pHost->receivedDataLength < 2)
        return 0;
    if (pHost->receivedData[0] != 0xFF || pHost->receivedData[1] != 0xFF)
    {
        uint16_t usPeerId = static_cast<uint16_t>((pHost->receivedData[0] << 8) | pHost->receivedData[1]) &
                            ENET_PROTOCOL_MAXIMUM_PEER_ID;
        if (usPeerId != UNASSIGNED_PEER_ID)
            return 0;
        // A connection request: refused silently while its address holds its share of the table.
        if (g_pENet->IsOverAddressLimit(pHost->receivedAddress))
            return 1;
        g_pENet->m_bConnectRequested = true;
        return 0;
    }
    CENetSocket socket(pHost);
    return g_pENet->m_pSink->ReceiveDatagram(&socket) ? 1 : 0;
}

size_t CENetSystem::ENetCompressCB(void* pContext, const ENetBuffer* pInBuffers, size_t inBufferCount, size_t inLimit,
                                   enet_uint8* pOutData, size_t outLimit)
{
    auto* pSelf = static_cast<CENetSystem*>(pContext);
    if (!pSelf->m_bCompression || pSelf->m_pEncoder == nullptr)
        return 0;
    return pSelf->m_pEncoder->Compress(pInBuffers, inBufferCount, inLimit, pOutData, outLimit);
}

size_t CENetSystem::ENetDecompressCB(void* pContext, const enet_uint8* pInData, size_t inLimit, enet_uint8* pOutData,
                                     size_t outLimit)
{
    auto* pSelf = static_cast<CENetSystem*>(pContext);
    if (pSelf->m_RangeCoder.context == nullptr)
        return 0;
    return pSelf->m_RangeCoder.decompress(pSelf->m_RangeCoder.context, pInData, inLimit, pOutData, outLimit);
}

void CENetSystem::ENetCompressDestroyCB(void* pContext)
{
    auto* pSelf = static_cast<CENetSystem*>(pContext);
    if (pSelf->m_RangeCoder.context != nullptr && pSelf->m_RangeCoder.destroy != nullptr)
        pSelf->m_RangeCoder.destroy(pSelf->m_RangeCoder.context);
    pSelf->m_RangeCoder.context = nullptr;
}
} // namespace Orvane3D
