#include "Multiplayer/SyncSchedule.h"

#include <algorithm>
#include <string_view>

namespace Orvane3D
{
uint64_t CSyncSchedule::HashRecord(const uint8_t* pBytes, size_t uSize)
{
    uint64_t ullHash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pBytes), uSize));
    return ullHash != 0 ? ullHash : 1;
}

void CSyncSchedule::SetTuning(const SSyncTuning& tuning)
{
    m_Tuning = tuning;
    m_Tuning.m_uiFarDivisor = std::max<uint32_t>(m_Tuning.m_uiFarDivisor, 1);
}

bool CSyncSchedule::IsFarTurn(size_t uSlot) const
{
    return (m_uiPass + uSlot) % m_Tuning.m_uiFarDivisor == 0;
}

bool CSyncSchedule::NeedsSend(int iClient, size_t uSlot, uint64_t ullHash) const
{
    if (!IsClient(iClient))
        return true;
    const std::vector<SSent>& sent = m_Clients[static_cast<size_t>(iClient)];
    if (uSlot >= sent.size() || sent[uSlot].m_ullHash != ullHash)
        return true;
    // Unsigned difference: the pass counter may wrap.
    return m_Tuning.m_uiRefreshPasses != 0 && m_uiPass - sent[uSlot].m_uiPass >= m_Tuning.m_uiRefreshPasses;
}

void CSyncSchedule::MarkSent(int iClient, size_t uSlot, uint64_t ullHash)
{
    if (!IsClient(iClient))
        return;
    std::vector<SSent>& sent = m_Clients[static_cast<size_t>(iClient)];
    if (uSlot >= sent.size())
        sent.resize(uSlot + 1);
    sent[uSlot] = {ullHash, m_uiPass};
}

void CSyncSchedule::Forget(int iClient, size_t uSlot)
{
    if (!IsClient(iClient))
        return;
    std::vector<SSent>& sent = m_Clients[static_cast<size_t>(iClient)];
    if (uSlot < sent.size())
        sent[uSlot] = SSent();
}

void CSyncSchedule::ForgetClient(int iClient)
{
    if (IsClient(iClient))
        std::vector<SSent>().swap(m_Clients[static_cast<size_t>(iClient)]);
}

size_t CSyncSchedule::GetClientBytes(int iClient) const
{
    return IsClient(iClient) ? m_Clients[static_cast<size_t>(iClient)].capacity() * sizeof(SSent) : 0;
}
} // namespace Orvane3D
