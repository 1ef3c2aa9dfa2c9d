#pragma once

#include "Engine/Lockable.h"
#include "Engine/Signalable.h"
#include "Network/ENetHostWorker.h"
#include "Network/IPAddress.h"
#include "Network/NetPacketTypes.h"

#include <enet/enet.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Orvane3D
{
class INetServerEvents;

// Owns the ENet hosts of a server or client (CENetHostWorker) and, with multithreading on, the threads that service
// them. Whatever thread services a host, events reach the sink on the main thread inside Update, in order for each
// peer; limits on peers and the statistics cover all hosts.
class CENetSystem
{
public:
    enum eState
    {
        STATE_NONE,
        STATE_LISTENING,
        STATE_CLIENT,
    };

    static constexpr size_t MAX_PEERS = 4095;
    // What one client may make the server hold: its largest message and its undelivered incoming data.
    static constexpr size_t MAX_INCOMING_PACKET_SIZE = size_t{1} << 20;
    static constexpr size_t MAX_WAITING_DATA = size_t{4} << 20;
    // Received bytes the network thread hands over before the main thread has taken them. Beyond it the thread stops
    // taking packets from ENet, whose per-peer limits then hold back the senders.
    static constexpr size_t MAX_QUEUED_RECEIVE_BYTES = size_t{64} << 20;
    // ENet's throttle judges each round trip against the lowest mean of the previous interval. Its default of five
    // seconds keeps a stale baseline on fast links, where a few milliseconds of scheduling delay then count as lag
    // and unreliable sends are dropped; a second still catches round trips that keep growing, which is what a
    // congested link shows. The server sets it for each client, in both directions.
    static constexpr uint32_t THROTTLE_INTERVAL_MILLISECONDS = 1000;
    // The server's socket buffers what arrives while the network thread compresses and sends a pass, which under load
    // takes several milliseconds; ENet's 256 KB then overflows. The kernel caps it at net.core.rmem_max.
    static constexpr int SERVER_RECEIVE_BUFFER_BYTES = 4 << 20;
    // The server's own packets may be larger than what it accepts.
    static constexpr size_t MAX_OUTGOING_PACKET_SIZE = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;
    // What a server may hold for one client that does not take it (sent, not yet acknowledged, or still waiting to
    // be sent): past it the client is disconnected. 0: no limit.
    static constexpr size_t DEFAULT_SEND_BUDGET = size_t{4} << 20;
    // Past this many queued bytes a client's unreliable packets are dropped instead of queued: they carry state that
    // a later packet replaces, and queuing them behind a backlog only makes what the client sees older.
    static constexpr size_t UNRELIABLE_DROP_BYTES = size_t{256} << 10;
    // What one queued packet costs beyond its payload: the packet, ENet's command for it and the send request. It
    // counts against the budget, so that a flood of tiny packets is bounded as well as a few large ones.
    static constexpr size_t PACKET_OVERHEAD_BYTES = 192;

    explicit CENetSystem(INetServerEvents* pSink);
    ~CENetSystem();
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded);
    // Before Initialise: the size of the peer table, and how many peers one address may hold in it, counting those
    // still in the middle of connecting (0: no limit). Loopback addresses are exempt, so local load runs work.
    void SetPeerLimits(size_t uiPeers, size_t uiPeersPerAddress)
    {
        m_uiPeerCount = uiPeers;
        m_uiPeersPerAddress = uiPeersPerAddress;
    }
    // A peer that ENet has answered but that never confirms its connection is dropped after this long instead of
    // ENet's default of up to 30 seconds, so that half-open connections cannot hold the peer table.
    static constexpr uint32_t HALF_OPEN_TIMEOUT_MILLISECONDS = 3000;
    // Before Initialise of a multithreaded server: how many hosts share its port, each on a socket and thread of its
    // own (0: one per core, at most MAX_AUTO_NETWORK_THREADS). The kernel spreads clients over the sockets by their
    // address and port; a client stays on its socket.
    void SetNetworkThreads(size_t count) { m_NetworkThreads = count; }
    static constexpr size_t MAX_NETWORK_THREADS = 8;
    static constexpr size_t MAX_AUTO_NETWORK_THREADS = 4;
    static size_t ResolveNetworkThreads(size_t count);
    // Stops the thread, sends what is queued and frees the host without telling the peers. Idempotent; the
    // destructor does it too, but an owner whose sink is being destroyed must call it first.
    void Shutdown();
    // A host that makes outgoing connections, for test clients and tools; it sends from the local address when one
    // is given.
    bool InitialiseClient(size_t peerCount, const char* szLocalAddress = nullptr);
    // Starts connecting to the host name or address; the sink's OnConnect reports success.
    void* Connect(const char* szHost, uint16_t usPort, uint32_t uiData = 0);

    void Update();
    // Main thread, between frames: first has what the frame queued sent, then returns as soon as there is something
    // for Update to deliver, or after the given time; true when woken early.
    bool WaitForEvents(uint32_t uiMilliseconds);
    // Any thread.
    SNetStatistics GetStatistics() const;
    bool Send(void* pPeer, const void* pData, size_t length, ePacketPriority priority, uint32_t uiFlags,
              uint8_t ucChannel);
    void Disconnect(void* pPeer, uint32_t uiReason);
    bool GetIPAddress(void* pPeer, CIPAddress& address);
    uint32_t GetLastPing(void* pPeer);
    uint16_t GetPort();

    eState GetState() const { return m_State; }
    size_t GetConnectedCount() const { return m_ConnectedPeers.size(); }
    // Whether any host is serviced by a thread of its own.
    bool IsThreadRunning() const;
    size_t GetHostCount() const { return m_Workers.size(); }
    // Main thread: the connected peers (as the sink was told) that belong to one host.
    size_t GetConnectedCountOnHost(size_t index) const;
    void SetCompression(bool bCompression) { m_bCompression = bCompression; }
    // Any thread, any time: the send budget of each client of a server (0: no limit).
    void SetSendBudget(size_t budget) { m_SendBudget = budget; }
    size_t GetSendBudget() const { return m_SendBudget; }
    // Any thread: the bytes queued for the peer and not yet handed to the kernel or, when reliable, not yet
    // acknowledged, with the packets' overhead; broadcasts still waiting for the servicing thread count for every
    // peer. What ENet holds is brought up to date after each pass of the servicing thread.
    size_t GetQueuedSendBytes(const void* pPeer) const;
    void SetReceiveQueueLimit(size_t limit) { m_ReceiveQueueLimit = limit; }
    // Any thread: unreliable packets a servicing thread queues do not end WaitForEvents; the next Update delivers
    // them with everything else, in the order they came.
    void SetDeferUnreliable(bool bDefer) { m_bDeferUnreliable = bDefer; }

    // Resolves a host name or dotted address to an IPv4 address in network byte order.
    static bool ResolveIPv4(const char* szHost, uint32_t& uiAddress);

private:
    friend class CENetHostWorker;

    // An event for the main thread: from ENet, or a disconnect for a peer that went over its send budget (then with
    // the bytes it had queued).
    struct SQueuedEvent
    {
        ENetEvent m_Event;
        size_t m_OverBudgetBytes;
    };

    bool CreateServerHosts(const ENetAddress& address, size_t hostCount);
    void ProcessEvent(ENetEvent& event);
    void ProcessQueuedEvent(SQueuedEvent& queued);
    bool IsBeingDisconnected(const ENetPeer* pPeer) const;
    void ProcessConnect(ENetPeer* pPeer);
    void ProcessDisconnect(ENetPeer* pPeer, uint32_t uiReason);
    void ProcessQueuedEvents();
    CENetHostWorker* FindWorker(const void* pPeer) const;
    // Servicing threads: hands an event to the main thread.
    void QueueEvent(const ENetEvent& event, size_t overBudgetBytes);
    bool IsReceiveQueueFull();
    // Servicing threads: the peers of every host, as each host's last pass saw them, but the live table of the
    // calling one.
    size_t CountPeersFrom(uint32_t uiHost, const CENetHostWorker& caller, size_t liveCount) const;
    size_t CountOccupiedPeers(const CENetHostWorker& caller, size_t liveCount) const;
    bool ReceiveDatagram(ENetHost* pHost);
    void DiscardQueues();

    eState m_State = STATE_NONE;
    INetServerEvents* m_pSink;
    bool m_bClient = false;
    bool m_bMultithreaded = false;
    std::atomic<bool> m_bCompression{true};
    size_t m_NetworkThreads = 1;
    std::vector<std::unique_ptr<CENetHostWorker>> m_Workers;
    // Peers whose connection the sink has been told about; a disconnect is reported only for these.
    std::unordered_set<ENetPeer*> m_ConnectedPeers;
    std::atomic<size_t> m_ConnectedCount{0};
    size_t m_uiPeerCount = MAX_PEERS;
    size_t m_uiPeersPerAddress = 0;

    std::vector<SQueuedEvent> m_ReceivedEvents;
    size_t m_QueuedReceiveBytes = 0;
    size_t m_ReceiveQueueLimit = MAX_QUEUED_RECEIVE_BYTES;
    CLockable m_EventLock;
    Signalable m_EventsPending;
    std::atomic<bool> m_bDeferUnreliable{false};
    // Events are queued that did not signal m_EventsPending.
    std::atomic<bool> m_bEventsDeferred{false};
    // The sink's datagram hook is called by one servicing thread at a time.
    CLockable m_DatagramLock;
    // Taken by a servicing thread that checks a connection request against the peers of every host.
    CLockable m_AdmissionLock;

    std::atomic<size_t> m_SendBudget{DEFAULT_SEND_BUDGET};
    // Counted by whichever thread delivers or sends.
    std::atomic<uint64_t> m_ullPacketsIn{0};
    std::atomic<uint64_t> m_ullBytesIn{0};
    std::atomic<uint64_t> m_ullPacketsOut{0};
    std::atomic<uint64_t> m_ullBytesOut{0};
    std::atomic<uint64_t> m_ullPacketsDropped{0};
};
} // namespace Orvane3D
