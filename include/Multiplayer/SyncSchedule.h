#pragma once

#include "Multiplayer/SyncSentTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{
// How the interval sync spreads its records: what is near goes every pass, what is far every few passes, and an
// element whose record did not change since a client last got it goes to that client only as a refresh.
struct SSyncTuning
{
    // Passes between two sends of an unchanged record to one client, so that a lost unsequenced datagram is
    // repaired; 0 never resends an unchanged record.
    uint32_t m_uiRefreshPasses = 33;
    // Elements within this distance of a client's player, and its m_uiNearCount nearest, go every pass.
    float m_fNearDistance = 5.0f;
    uint32_t m_uiNearCount = 12;
    // The others go every this many passes (1: every pass). With these defaults a client in a crowd of 127 gets its
    // 12 nearest a pass and a tenth of the other 114: 23 records in place of 126.
    uint32_t m_uiFarDivisor = 10;
    // A client with more than this many bytes waiting to go out is skipped by a pass (0: never skipped).
    size_t m_uQueueLimit = 65536;
};

// What each client last got of each element slot: the hash of the record and the pass it went out in. A client's
// table holds the elements it was sent and still has, and is dropped when it disconnects.
class CSyncSchedule
{
public:
    // The hash of a record's bytes; never 0, which marks a slot as not sent.
    static uint64_t HashRecord(const uint8_t* pBytes, size_t uSize);

    void SetTuning(const SSyncTuning& tuning);
    const SSyncTuning& GetTuning() const { return m_Tuning; }

    uint32_t BeginPass() { return ++m_uiPass; }
    uint32_t GetPass() const { return m_uiPass; }

    // A far element's turn: each slot gets one pass in m_uiFarDivisor, the slots spread evenly over them.
    bool IsFarTurn(size_t uSlot) const;
    // The record is new to the client (changed, never sent, or due for its refresh).
    bool NeedsSend(int iClient, size_t uSlot, uint64_t ullHash) const;
    void MarkSent(int iClient, size_t uSlot, uint64_t ullHash);
    // The client lost or got the element afresh: its next record goes out in full.
    void Forget(int iClient, size_t uSlot);
    void ForgetClient(int iClient);
    // Bytes held for one client, for tests of the bounds.
    size_t GetClientBytes(int iClient) const;

private:
    bool IsClient(int iClient) const { return iClient >= 0 && static_cast<size_t>(iClient) < m_Clients.size(); }

    SSyncTuning m_Tuning;
    uint32_t m_uiPass = 0;
    std::vector<CSyncSentTable> m_Clients = std::vector<CSyncSentTable>(256);
};
} // namespace Orvane3D
