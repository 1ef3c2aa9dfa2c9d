/*
 * Decides, for each client and slot, whether a sync record must be sent, remembering per client
 * the hash and pass of the last record sent. A record goes out when the client has none on file,
 * the hash differs, or the refresh period has run out; an id that IsClient rejects always gets it.
 */
#include "Multiplayer/SyncSchedule.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace Orvane3D
{
uint64_t CSyncSchedule::HashRecord(const uint8_t* pBytes, size_t uSize)
{
    uint64_t ullHash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pBytes), uSize));
    // Hashes are kept nonzero: a hash of 0 becomes 1.
    return ullHash != 0 ? ullHash : 1;
}

void CSyncSchedule::SetTuning(const SSyncTuning& tuning)
{
    m_Tuning = tuning;
    // A divisor of 0 becomes 1, which keeps IsFarTurn from dividing by zero and makes every pass a
    // far turn.
    m_Tuning.m_uiFarDivisor = std::max<uint32_t>(m_Tuning.m_uiFarDivisor, 1);
}

bool CSyncSchedule::IsFarTurn(size_t uSlot) const
{
    // Spreads slots over passes: with divisor 4 at pass 2, slot 6 gives 8 % 4 = 0 and has its
    // turn, slot 7 gives 9 and waits.
    return (m_uiPass + uSlot) % m_Tuning.m_uiFarDivisor == 0;
}

bool CSyncSchedule::NeedsSend(int iClient, size_t uSlot, uint64_t ullHash) const
{
    if (!IsClient(iClient))
        return true;
    const CSyncSentTable::SSent* pSent = m_Clients[static_cast<size_t>(iClient)].Find(uSlot);
    if (pSent == nullptr || pSent->m_ullHash != ullHash)
        return true;
    // Unsigned difference: the pass counter may wrap.
    return m_Tuning.m_uiRefreshPasses != 0 && m_uiPass - pSent->m_uiPass >= m_Tuning.m_uiRefreshPasses;
}

void CSyncSchedule::MarkSent(int iClient, size_t uSlot, uint64_t ullHash)
{
    if (IsClient(iClient))
        m_Clients[static_cast<size_t>(iClient)].Insert(uSlot) = {ullHash, m_uiPass};
}

void CSyncSchedule::Forget(int iClient, size_t uSlot)
{
    if (IsClient(iClient))
        m_Clients[static_cast<size_t>(iClient)].Erase(uSlot);
}

void CSyncSchedule::ForgetClient(int iClient)
{
    if (IsClient(iClient))
        m_Clients[static_cast<size_t>(iClient)].Clear();
}

size_t CSyncSchedule::GetClientBytes(int iClient) const
{
    return IsClient(iClient) ? m_Clients[static_cast<size_t>(iClient)].GetBytes() : 0;
}
} // namespace Orvane3D
