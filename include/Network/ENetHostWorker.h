#pragma once

#include "Engine/Lockable.h"
#include "Engine/Signalable.h"
#include "Engine/ThreadCB.h"
#include "Network/NetPacketTypes.h"
#include "Network/RangeCoder.h"

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvane3D
{
class CENetSystem;

// One ENet host of a CENetSystem with what belongs to it alone: the queues of each slot of its peer table, the send
// requests waiting for it, its compressor and, when the system is multithreaded, the thread that services it. A server
// may run several on one port; each client stays on the host whose socket the kernel gave it.
class CENetHostWorker
{
public:
    CENetHostWorker(CENetSystem& system, size_t index);
    ~CENetHostWorker();
    CENetHostWorker(const CENetHostWorker&) = delete;
    CENetHostWorker& operator=(const CENetHostWorker&) = delete;

    // Binds the address (nothing for a client without one). A host that shares its port binds with SO_REUSEPORT, so
    // that the others of its group may bind the same address.
    bool Create(const ENetAddress* pAddress, size_t peerCount, bool bSharePort = false);
    void ConfigureAsServer();
    // Stops the thread, sends what is queued and frees the host without telling the peers.
    void Destroy();

    ENetHost* GetHost() const { return m_pHost; }
    CLockable& GetHostLock() { return m_HostLock; }
    bool OwnsPeer(const void* pPeer) const { return GetPeerQueue(pPeer) != nullptr; }
    bool IsThreadRunning() const { return m_pThread != nullptr; }
    size_t GetIndex() const { return m_Index; }

    // Any thread: queues the packet for the peer, or for every connected peer of this host with PACKET_BROADCAST.
    void Send(ENetPeer* pPeer, const void* pData, size_t length, ePacketPriority priority, uint32_t uiFlags,
              uint8_t ucChannel);
    // Host lock held: what the main thread queued goes to ENet.
    void SendQueuedPackets();
    size_t GetQueuedSendBytes(const void* pPeer) const;
    // System's admission lock held: peers of this table from the address, and all occupied slots, as the last pass
    // of the servicing thread saw them, with the connections admitted since; the other hosts of the system read
    // these while this one runs.
    size_t CountPeersFrom(uint32_t uiHost) const;
    size_t CountOccupiedPeers() const { return m_OccupiedPeers + m_AdmittedSincePass.size(); }

    // Main thread, without a thread: one round of servicing that hands events straight to the system.
    void ServiceOnMainThread();
    // Main thread, without a thread: flushes, then waits for the socket.
    bool WaitOnSocket(uint32_t uiMilliseconds);
    void StartThread();
    void StopThread();
    // Tells the network thread that the main thread queued packets to send.
    void WakeThreadIfPending();
    void DiscardQueues();

private:
    struct SSendRequest
    {
        ePacketPriority m_Priority;
        uint32_t m_uiFlags;
        uint8_t m_ucChannel;
        ENetPeer* m_pPeer;
        ENetPacket* m_pPacket;
    };

    // What is queued for one slot of the peer table: the send requests waiting for the servicing thread, and what
    // ENet holds for the peer (counted by the servicing thread after each pass; broadcasts share one packet among the
    // peers, so ENet's queues are where each peer's share can be seen). The slot's address is published for the
    // other hosts' per-address limit.
    struct SPeerQueue
    {
        std::atomic<size_t> m_PendingBytes{0};
        std::atomic<size_t> m_ENetBytes{0};
        // Set once the peer went over its budget; cleared when the slot connects again.
        std::atomic<bool> m_bOverBudget{false};
        bool m_bOccupied = false;
        uint32_t m_uiAddress = 0;
    };

    struct SOverBudget
    {
        ENetPeer* m_pPeer;
        size_t m_Bytes;
    };

    void InstallCompressor();
    // One zero time-out service of the host, or with bDispatchOnly only an event of what ENet has already received;
    // false when it had no event.
    bool ServiceHost(ENetEvent& event, bool bDispatchOnly = false);
    // Whether datagrams wait in the host's socket.
    bool IsSocketReadable() const;
    void SendRequest(const SSendRequest& request);
    SPeerQueue* GetPeerQueue(const void* pPeer) const;
    // Any thread: whether a packet of this cost may be queued for the peer. A reliable packet past the budget marks
    // the peer for disconnection.
    bool AdmitPacket(ENetPeer* pPeer, size_t cost, bool bReliable);
    // Servicing thread, host lock held, after a pass: what ENet holds for each peer, unsent or unacknowledged, and
    // which slots are occupied. ENet walks the same lists in every pass, so this adds no more than its own cost.
    void CountENetQueues();
    void PublishOccupiedSlots();
    // Servicing thread, host lock held: disconnects the peers that went over their budget, dropping what they had
    // queued, and tells the main thread.
    void DisconnectOverBudgetPeers(const std::vector<SOverBudget>& peers);
    bool SendToPeer(ENetPeer* pPeer, uint8_t ucChannel, ENetPacket* pPacket);
    // False when the receive queue limit stopped it before ENet ran out of events. bSent: whether the host's last
    // service went over the peers after everything that was queued for sending, so that a flush would find nothing.
    bool QueueServicedEvents(bool& bSent);
    void WaitForTraffic(bool bReceiveQueueFull);
    // Within the pass gap: waits for the main thread's wake only; true when it came.
    bool WaitForWakeDuringGap();
    void ConsumeWake();
    void WakeThread();
    // Servicing thread: whether a connection request from the address may take a slot.
    bool MayConnect(const ENetAddress& address);
    size_t CountLivePeersFrom(uint32_t uiHost) const;
    size_t CountLiveOccupiedPeers() const;
    void ShortenHalfOpenTimeouts();
    // Single-threaded: services the host until its socket is drained or the budget of rounds is spent, so junk
    // datagrams do not crowd out real ones between frames.
    void DrainSocketOnMainThread();

    static int NetworkThreadMain(Thread* pThread, void* pUser);
    static int InterceptCB(ENetHost* pHost, ENetEvent* pEvent);
    static size_t ENetCompressCB(void* pContext, const ENetBuffer* pInBuffers, size_t inBufferCount, size_t inLimit,
                                 enet_uint8* pOutData, size_t outLimit);
    static size_t ENetDecompressCB(void* pContext, const enet_uint8* pInData, size_t inLimit, enet_uint8* pOutData,
                                   size_t outLimit);
    static void ENetCompressDestroyCB(void* pContext);

    CENetSystem& m_System;
    size_t m_Index;
    ENetHost* m_pHost = nullptr;
    // Set by the intercept when a connection request arrives; the servicing thread then shortens the new peer's
    // time-out.
    bool m_bConnectRequested = false;
    // Also set by the intercept: a free place of the table may have been taken since the queues were last counted.
    bool m_bPeerTaken = false;
    // One past the last place of the table that was not free when the queues were last counted.
    size_t m_uiLivePeerEnd = SIZE_MAX;

    std::unique_ptr<CThreadCB> m_pThread;
    Signalable m_StopSignal;
    // Written when the main thread ends a frame that queued packets; the thread waits on it beside the socket.
    int m_iWakeFd = -1;
    // When the servicing thread's last pass began; datagrams that arrive within the pass gap after it wait for the
    // next pass.
    std::chrono::steady_clock::time_point m_LastPassStart{};
    std::chrono::microseconds m_PassGap{0};

    std::vector<SSendRequest> m_OutgoingPackets;
    std::vector<SOverBudget> m_OverBudgetPeers;
    CLockable m_OutgoingLock;
    Signalable m_PacketsPending;

    // One for each slot of the host's peer table.
    std::unique_ptr<SPeerQueue[]> m_pPeerQueues;
    // Broadcast bytes waiting for the servicing thread; until it sends them they count for every peer.
    std::atomic<size_t> m_PendingBroadcastBytes{0};
    // Under the system's admission lock: the occupied slots as the last pass saw them, and the addresses of the
    // connection requests let through since.
    size_t m_OccupiedPeers = 0;
    std::vector<uint32_t> m_AdmittedSincePass;

    CLockable m_HostLock;
    // ENet's range coder, kept for decompression; outgoing datagrams are compressed by our own encoder of the same
    // format, which only the thread servicing this host uses.
    ENetCompressor m_RangeCoder{};
    std::unique_ptr<CRangeCoder> m_pEncoder;
};
} // namespace Orvane3D
