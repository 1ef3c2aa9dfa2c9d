#include "Network/ENetHostWorker.h"

#include "Engine/Context.h"
#include "Network/DisconnectReason.h"
#include "Network/ENetSystem.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane3D
{
namespace
{
// The host this thread is servicing: the datagram intercept finds its system through it. Per thread, because a
// server's hosts and its test clients may be serviced on different threads of one process.
thread_local CENetHostWorker* g_pServicing = nullptr;

constexpr uint32_t THREAD_PASS_MILLISECONDS = 5;
// With nobody connected the thread still serves the socket (datagrams wake it at once); it only looks at the
// host's timers less often, which keeps an idle server's cost down.
constexpr uint32_t IDLE_THREAD_PASS_MILLISECONDS = 50;
// A server's least time between the starts of two passes that datagrams wake. Each pass walks every peer of the
// host, and each wake-up is a thread switch, so under a steady stream of small datagrams (every client syncing every
// interval) a pass for each datagram costs more than the datagrams do; within the gap they gather in the socket and go
// through one pass. Two milliseconds cost a crowd of 127 walking bots nothing and a spread-out one a third of its
// server CPU, for about half a millisecond of round trip. A frame's packets still wake the thread at once; clients and
// tools wait for nothing, so their measured round trips stay their own.
constexpr std::chrono::microseconds SERVER_PASS_GAP{2000};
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

// Sets the servicing host for the current thread for one scope.
class CServicingScope
{
public:
    explicit CServicingScope(CENetHostWorker* pWorker) { g_pServicing = pWorker; }
    ~CServicingScope() { g_pServicing = nullptr; }
    CServicingScope(const CServicingScope&) = delete;
    CServicingScope& operator=(const CServicingScope&) = delete;
};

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

size_t PacketCost(size_t length)
{
    return length + CENetSystem::PACKET_OVERHEAD_BYTES;
}
} // namespace

CENetHostWorker::CENetHostWorker(CENetSystem& system, size_t index) : m_System(system), m_Index(index) {}

CENetHostWorker::~CENetHostWorker()
{
    Destroy();
}

bool CENetHostWorker::Create(const ENetAddress* pAddress, size_t peerCount, bool bSharePort)
{
    // ENet creates and sets up the socket without binding it when it gets no address; a host that shares its port
    // with the others of its group is bound here, with the option ENet has no setting for.
    m_pHost = enet_host_create(bSharePort ? nullptr : pAddress, peerCount, 0, 0, 0);
    if (m_pHost == nullptr)
        return false;
    if (bSharePort)
    {
        int iOne = 1;
        if (setsockopt(m_pHost->socket, SOL_SOCKET, SO_REUSEPORT, &iOne, sizeof(iOne)) != 0 ||
            enet_socket_bind(m_pHost->socket, pAddress) != 0)
        {
            enet_host_destroy(m_pHost);
            m_pHost = nullptr;
            return false;
        }
        m_pHost->address = *pAddress;
    }
    m_pPeerQueues = std::make_unique<SPeerQueue[]>(m_pHost->peerCount);
    InstallCompressor();
    return true;
}

void CENetHostWorker::ConfigureAsServer()
{
    m_pHost->intercept = &CENetHostWorker::InterceptCB;
    m_PassGap = SERVER_PASS_GAP;
    enet_socket_set_option(m_pHost->socket, ENET_SOCKOPT_RCVBUF, CENetSystem::SERVER_RECEIVE_BUFFER_BYTES);
    m_pHost->maximumPacketSize = CENetSystem::MAX_INCOMING_PACKET_SIZE;
    m_pHost->maximumWaitingData = CENetSystem::MAX_WAITING_DATA;
}

void CENetHostWorker::Destroy()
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
}

void CENetHostWorker::InstallCompressor()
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
    m_pHost->compressor.compress = &CENetHostWorker::ENetCompressCB;
    m_pHost->compressor.decompress = &CENetHostWorker::ENetDecompressCB;
    m_pHost->compressor.destroy = &CENetHostWorker::ENetCompressDestroyCB;
}

void CENetHostWorker::ServiceOnMainThread()
{
    CLockable::CLock lock(m_HostLock);
    CServicingScope scope(this);
    SendQueuedPackets();
    ENetEvent event;
    // A connection may start the thread; from then on the thread services the host.
    while (m_pThread == nullptr && ServiceHost(event))
        m_System.ProcessEvent(event);
    if (m_pThread == nullptr)
        DrainSocketOnMainThread();
    enet_host_flush(m_pHost);
    CountENetQueues();
}

void CENetHostWorker::DrainSocketOnMainThread()
{
    ENetEvent event;
    for (int iRound = 0; iRound < MAX_DRAIN_ROUNDS && m_pThread == nullptr; iRound++)
    {
        enet_uint32 uiCondition = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(m_pHost->socket, &uiCondition, 0) != 0 || (uiCondition & ENET_SOCKET_WAIT_RECEIVE) == 0)
            return;
        while (m_pThread == nullptr && ServiceHost(event))
            m_System.ProcessEvent(event);
    }
}

bool CENetHostWorker::WaitOnSocket(uint32_t uiMilliseconds)
{
    {
        CLockable::CLock lock(m_HostLock);
        enet_host_flush(m_pHost);
    }
    enet_uint32 uiCondition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(m_pHost->socket, &uiCondition, uiMilliseconds) == 0 &&
           (uiCondition & ENET_SOCKET_WAIT_RECEIVE) != 0;
}

bool CENetHostWorker::ServiceHost(ENetEvent& event, bool bDispatchOnly)
{
    int iResult = bDispatchOnly ? enet_host_check_events(m_pHost, &event) : enet_host_service(m_pHost, &event, 0);
    if (m_bConnectRequested)
        ShortenHalfOpenTimeouts();
    if (iResult <= 0)
        return false;
    // Set while the peer is surely connected; ENet passes the setting on to the client for its own sends. The peer
    // gets ENet's usual time-outs back.
    if (event.type == ENET_EVENT_TYPE_CONNECT && !m_System.m_bClient)
    {
        if (SPeerQueue* pQueue = GetPeerQueue(event.peer))
            pQueue->m_bOverBudget = false;
        enet_peer_throttle_configure(event.peer, CENetSystem::THROTTLE_INTERVAL_MILLISECONDS,
                                     ENET_PEER_PACKET_THROTTLE_ACCELERATION, ENET_PEER_PACKET_THROTTLE_DECELERATION);
        enet_peer_timeout(event.peer, 0, 0, 0);
    }
    return true;
}

bool CENetHostWorker::IsSocketReadable() const
{
    pollfd entry{};
    entry.fd = m_pHost->socket;
    entry.events = POLLIN;
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void CENetHostWorker::ShortenHalfOpenTimeouts()
{
    m_bConnectRequested = false;
    constexpr uint32_t TIMEOUT = CENetSystem::HALF_OPEN_TIMEOUT_MILLISECONDS;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        ENetPeer* pPeer = &m_pHost->peers[i];
        if (pPeer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && pPeer->timeoutMaximum != TIMEOUT)
            enet_peer_timeout(pPeer, 0, TIMEOUT / 2, TIMEOUT);
    }
}

size_t CENetHostWorker::CountLivePeersFrom(uint32_t uiHost) const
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

size_t CENetHostWorker::CountLiveOccupiedPeers() const
{
    size_t uiCount = 0;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        if (m_pHost->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
            uiCount++;
    }
    return uiCount;
}

size_t CENetHostWorker::CountPeersFrom(uint32_t uiHost) const
{
    size_t uiCount = static_cast<size_t>(std::count(m_AdmittedSincePass.begin(), m_AdmittedSincePass.end(), uiHost));
    for (size_t i = 0; m_pPeerQueues != nullptr && i < m_pHost->peerCount; ++i)
    {
        if (m_pPeerQueues[i].m_bOccupied && m_pPeerQueues[i].m_uiAddress == uiHost)
            uiCount++;
    }
    return uiCount;
}

bool CENetHostWorker::MayConnect(const ENetAddress& address)
{
    // This host counts its own table as it is now, the others as their last pass left them plus what they let in
    // since; under one lock, so two hosts cannot both give away the last slot.
    CLockable::CLock lock(m_System.m_AdmissionLock);
    size_t perAddress = m_System.m_uiPeersPerAddress;
    if (perAddress != 0 && !IsExemptAddress(address.host) &&
        m_System.CountPeersFrom(address.host, *this, CountLivePeersFrom(address.host)) >= perAddress)
        return false;
    // A single host's table is the limit itself; with several, each may take any share of it.
    if (m_System.m_Workers.size() == 1)
        return true;
    if (m_System.CountOccupiedPeers(*this, CountLiveOccupiedPeers()) >= m_pHost->peerCount)
        return false;
    m_AdmittedSincePass.push_back(address.host);
    return true;
}

void CENetHostWorker::StartThread()
{
    m_StopSignal.Reset();
    m_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    auto pThread = std::make_unique<CThreadCB>("NetworkThread", &CENetHostWorker::NetworkThreadMain, this);
    if (!pThread->Start())
    {
        LogWarn("The network thread could not be started; the main thread services the network");
        close(m_iWakeFd);
        m_iWakeFd = -1;
        return;
    }
    m_pThread = std::move(pThread);
}

void CENetHostWorker::StopThread()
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

int CENetHostWorker::NetworkThreadMain(Thread* pThread, void* pUser)
{
    auto* pSelf = static_cast<CENetHostWorker*>(pUser);
    while (!pSelf->m_StopSignal.IsSignalled())
    {
        pSelf->m_LastPassStart = std::chrono::steady_clock::now();
        bool bReceiveQueueFull = false;
        {
            CLockable::CLock lock(pSelf->m_HostLock);
            CServicingScope scope(pSelf);
            pSelf->SendQueuedPackets();
            bool bSent = false;
            bReceiveQueueFull = !pSelf->QueueServicedEvents(bSent);
            if (!bSent)
                enet_host_flush(pSelf->m_pHost);
            pSelf->CountENetQueues();
        }
        pSelf->WaitForTraffic(bReceiveQueueFull);
    }
    return 0;
}

void CENetHostWorker::WaitForTraffic(bool bReceiveQueueFull)
{
    // While the main thread has not taken what is queued, unread datagrams must not wake the thread at once.
    if (bReceiveQueueFull)
    {
        m_StopSignal.WaitForSignal(THREAD_PASS_MILLISECONDS);
        return;
    }
    // Waking as soon as a datagram arrives (or, for a server, once the short pass gap is over) keeps the pass period
    // out of the round-trip times ENet measures: its throttle reads a late acknowledgement as congestion and drops
    // unreliable packets for it. Waking when the main thread ends a frame that queued packets sends relays without
    // waiting for the next pass. The socket is only polled here, so the host lock is not needed.
    if (WaitForWakeDuringGap())
        return;
    std::array<pollfd, 2> fds{};
    fds[0].fd = m_pHost->socket;
    fds[0].events = POLLIN;
    fds[1].fd = m_iWakeFd;
    fds[1].events = POLLIN;
    int iTimeout =
        static_cast<int>(m_System.m_ConnectedCount > 0 ? THREAD_PASS_MILLISECONDS : IDLE_THREAD_PASS_MILLISECONDS);
    if (poll(fds.data(), m_iWakeFd >= 0 ? 2 : 1, iTimeout) > 0 && (fds[1].revents & POLLIN) != 0)
        ConsumeWake();
}

bool CENetHostWorker::WaitForWakeDuringGap()
{
    const auto remaining = m_LastPassStart + m_PassGap - std::chrono::steady_clock::now();
    if (m_iWakeFd < 0 || remaining <= std::chrono::steady_clock::duration::zero())
        return false;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    pollfd wake{};
    wake.fd = m_iWakeFd;
    wake.events = POLLIN;
    if (ppoll(&wake, 1, &timeout, nullptr) > 0 && (wake.revents & POLLIN) != 0)
    {
        ConsumeWake();
        return true;
    }
    return false;
}

void CENetHostWorker::ConsumeWake()
{
    uint64_t ullCount = 0;
    if (read(m_iWakeFd, &ullCount, sizeof(ullCount)) < 0)
        ullCount = 0;
}

void CENetHostWorker::WakeThread()
{
    uint64_t ullOne = 1;
    if (m_iWakeFd >= 0 && write(m_iWakeFd, &ullOne, sizeof(ullOne)) < 0)
        ullOne = 0;
}

void CENetHostWorker::WakeThreadIfPending()
{
    if (m_PacketsPending.IsSignalled())
        WakeThread();
}

bool CENetHostWorker::QueueServicedEvents(bool& bSent)
{
    // A service sends, reads every datagram waiting in the socket and sends again, walking every peer of the table
    // each time it sends, even when it finds nothing. So once one has found an event, the rest of what it read is
    // taken without the walks, and the socket is read again only if more datagrams came in meanwhile.
    ENetEvent event;
    bool bDispatchOnly = false;
    while (true)
    {
        if (m_System.IsReceiveQueueFull())
            return false;
        if (!ServiceHost(event, bDispatchOnly))
        {
            bSent = bSent || !bDispatchOnly;
            if (!bDispatchOnly || !IsSocketReadable())
                return true;
            bDispatchOnly = false;
            continue;
        }
        // A service that ends in a received packet sent after it read; a connection event may end it early, and
        // taking one queues the peer's throttle settings.
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            bSent = bSent || !bDispatchOnly;
        else
            bSent = false;
        bDispatchOnly = true;
        if (event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT ||
            event.type == ENET_EVENT_TYPE_RECEIVE)
            m_System.QueueEvent(event, 0);
    }
}

void CENetHostWorker::Send(ENetPeer* pPeer, const void* pData, size_t length, ePacketPriority priority,
                           uint32_t uiFlags, uint8_t ucChannel)
{
    bool bBroadcast = (uiFlags & PACKET_BROADCAST) != 0;
    size_t cost = PacketCost(length);
    // A broadcast is checked against each peer's queue when the servicing thread sends it; until then it counts for
    // all.
    if (!bBroadcast && !AdmitPacket(pPeer, cost, (uiFlags & PACKET_RELIABLE) != 0))
        return;
    ENetPacket* pPacket = enet_packet_create(pData, length, ToENetFlags(uiFlags));
    if (pPacket == nullptr)
        return;
    if (bBroadcast)
        m_PendingBroadcastBytes.fetch_add(cost, std::memory_order_relaxed);
    else
        GetPeerQueue(pPeer)->m_PendingBytes.fetch_add(cost, std::memory_order_relaxed);
    SSendRequest request{priority, uiFlags, ucChannel, pPeer, pPacket};
    if (m_pThread == nullptr)
    {
        CLockable::CLock lock(m_HostLock);
        SendRequest(request);
        return;
    }
    CLockable::CLock lock(m_OutgoingLock);
    m_OutgoingPackets.push_back(request);
    m_PacketsPending.Signal();
}

CENetHostWorker::SPeerQueue* CENetHostWorker::GetPeerQueue(const void* pPeer) const
{
    if (m_pHost == nullptr || m_pPeerQueues == nullptr || pPeer == nullptr)
        return nullptr;
    auto uiAddress = reinterpret_cast<uintptr_t>(pPeer);
    auto uiFirst = reinterpret_cast<uintptr_t>(m_pHost->peers);
    if (uiAddress < uiFirst || uiAddress >= uiFirst + m_pHost->peerCount * sizeof(ENetPeer))
        return nullptr;
    return &m_pPeerQueues[(uiAddress - uiFirst) / sizeof(ENetPeer)];
}

size_t CENetHostWorker::GetQueuedSendBytes(const void* pPeer) const
{
    const SPeerQueue* pQueue = GetPeerQueue(pPeer);
    if (pQueue == nullptr)
        return 0;
    return pQueue->m_PendingBytes.load(std::memory_order_relaxed) +
           pQueue->m_ENetBytes.load(std::memory_order_relaxed) +
           m_PendingBroadcastBytes.load(std::memory_order_relaxed);
}

bool CENetHostWorker::AdmitPacket(ENetPeer* pPeer, size_t cost, bool bReliable)
{
    SPeerQueue* pQueue = GetPeerQueue(pPeer);
    if (pQueue == nullptr || pQueue->m_bOverBudget.load(std::memory_order_relaxed))
        return false;
    size_t budget = m_System.m_SendBudget.load(std::memory_order_relaxed);
    if (m_System.m_bClient || budget == 0)
        return true;
    size_t queued = GetQueuedSendBytes(pPeer);
    if (!bReliable && queued >= std::min(budget, CENetSystem::UNRELIABLE_DROP_BYTES))
    {
        m_System.m_ullPacketsDropped.fetch_add(1, std::memory_order_relaxed);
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
    return true;
}

void CENetHostWorker::CountENetQueues()
{
    auto countList = [](ENetList& list)
    {
        size_t bytes = 0;
        for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it))
        {
            const auto* pCommand = reinterpret_cast<const ENetOutgoingCommand*>(it);
            if (pCommand->packet != nullptr)
                bytes +=
                    pCommand->fragmentLength + (pCommand->fragmentOffset == 0 ? CENetSystem::PACKET_OVERHEAD_BYTES : 0);
        }
        return bytes;
    };
    // ENet gives a new connection the first free place of the table, so past the last place in use nothing changes
    // until a connection request comes in: the walk stops there.
    size_t uiEnd = m_pHost->peerCount;
    if (!m_bPeerTaken && !m_System.m_bClient)
        uiEnd = std::min(uiEnd, m_uiLivePeerEnd);
    m_bPeerTaken = false;
    size_t uiLiveEnd = 0;
    for (size_t i = 0; i < uiEnd; ++i)
    {
        ENetPeer& peer = m_pHost->peers[i];
        size_t bytes = 0;
        if (peer.state != ENET_PEER_STATE_DISCONNECTED)
            uiLiveEnd = i + 1;
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_ZOMBIE)
            bytes = countList(peer.outgoingCommands) + countList(peer.sentReliableCommands);
        m_pPeerQueues[i].m_ENetBytes.store(bytes, std::memory_order_relaxed);
    }
    m_uiLivePeerEnd = uiLiveEnd;
    PublishOccupiedSlots();
}

void CENetHostWorker::PublishOccupiedSlots()
{
    // Only the other hosts read these.
    if (m_System.m_Workers.size() < 2)
        return;
    CLockable::CLock lock(m_System.m_AdmissionLock);
    m_OccupiedPeers = 0;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        const ENetPeer& peer = m_pHost->peers[i];
        SPeerQueue& queue = m_pPeerQueues[i];
        queue.m_bOccupied = peer.state != ENET_PEER_STATE_DISCONNECTED;
        queue.m_uiAddress = peer.address.host;
        m_OccupiedPeers += queue.m_bOccupied ? 1 : 0;
    }
    m_AdmittedSincePass.clear();
}

void CENetHostWorker::SendQueuedPackets()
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

void CENetHostWorker::DisconnectOverBudgetPeers(const std::vector<SOverBudget>& peers)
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
        m_System.QueueEvent(event, peer.m_Bytes);
    }
}

void CENetHostWorker::SendRequest(const SSendRequest& request)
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

bool CENetHostWorker::SendToPeer(ENetPeer* pPeer, uint8_t ucChannel, ENetPacket* pPacket)
{
    // The incoming limit is meant for what peers send us; our own packets may be larger. The host lock is held, so
    // no receive can observe the raised limit.
    size_t savedLimit = m_pHost->maximumPacketSize;
    m_pHost->maximumPacketSize = std::max(savedLimit, CENetSystem::MAX_OUTGOING_PACKET_SIZE);
    bool bSent = enet_peer_send(pPeer, ucChannel, pPacket) == 0;
    m_pHost->maximumPacketSize = savedLimit;
    if (bSent)
    {
        // Counted until the pass that follows counts ENet's queues.
        GetPeerQueue(pPeer)->m_ENetBytes.fetch_add(PacketCost(pPacket->dataLength), std::memory_order_relaxed);
        m_System.m_ullPacketsOut.fetch_add(1, std::memory_order_relaxed);
        m_System.m_ullBytesOut.fetch_add(pPacket->dataLength, std::memory_order_relaxed);
    }
    return bSent;
}

void CENetHostWorker::DiscardQueues()
{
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

int CENetHostWorker::InterceptCB(ENetHost* pHost, ENetEvent* pEvent)
{
    if (g_pServicing == nullptr || pHost->receivedDataLength < 2)
        return 0;
    if (pHost->receivedData[0] != 0xFF || pHost->receivedData[1] != 0xFF)
    {
        uint16_t usPeerId = static_cast<uint16_t>((pHost->receivedData[0] << 8) | pHost->receivedData[1]) &
                            ENET_PROTOCOL_MAXIMUM_PEER_ID;
        if (usPeerId != UNASSIGNED_PEER_ID)
            return 0;
        // A connection request: refused silently while its address holds its share of the table, or while the
        // hosts together hold as many peers as one table would.
        if (!g_pServicing->MayConnect(pHost->receivedAddress))
            return 1;
        g_pServicing->m_bConnectRequested = true;
        g_pServicing->m_bPeerTaken = true;
        return 0;
    }
    return g_pServicing->m_System.ReceiveDatagram(pHost) ? 1 : 0;
}

size_t CENetHostWorker::ENetCompressCB(void* pContext, const ENetBuffer* pInBuffers, size_t inBufferCount,
                                       size_t inLimit, enet_uint8* pOutData, size_t outLimit)
{
    auto* pSelf = static_cast<CENetHostWorker*>(pContext);
    if (!pSelf->m_System.m_bCompression || pSelf->m_pEncoder == nullptr)
        return 0;
    return pSelf->m_pEncoder->Compress(pInBuffers, inBufferCount, inLimit, pOutData, outLimit);
}

size_t CENetHostWorker::ENetDecompressCB(void* pContext, const enet_uint8* pInData, size_t inLimit,
                                         enet_uint8* pOutData, size_t outLimit)
{
    auto* pSelf = static_cast<CENetHostWorker*>(pContext);
    if (pSelf->m_RangeCoder.context == nullptr)
        return 0;
    return pSelf->m_RangeCoder.decompress(pSelf->m_RangeCoder.context, pInData, inLimit, pOutData, outLimit);
}

void CENetHostWorker::ENetCompressDestroyCB(void* pContext)
{
    auto* pSelf = static_cast<CENetHostWorker*>(pContext);
    if (pSelf->m_RangeCoder.context != nullptr && pSelf->m_RangeCoder.destroy != nullptr)
        pSelf->m_RangeCoder.destroy(pSelf->m_RangeCoder.context);
    pSelf->m_RangeCoder.context = nullptr;
}
} // namespace Orvane3D
