/*
 * Keeps a client's place in the game's own sessions. Each session call records a mode and episode
 * and sends the client one packet carrying them. The published data block and the relay rule are
 * kept per client.
 */
#include "Game/ClientSession.h"

#include "Engine/BinaryWriter.h"
#include "Game/SessionPacketId.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Packet.h"

#include <algorithm>
#include <cstring>

using namespace Orvane3D;

namespace
{
// Packet body is mode then episode, plus the host index only when a pointer to it is passed; the
// new packet is adopted into a strong reference before sending.
void SendModeAndEpisode(CNetMachine* pClient, uint32_t uiPacketId, int32_t iGameMode, int32_t iEpisode,
                        const int32_t* piHost = nullptr)
{
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(uiPacketId));
    CBinaryWriter writer(pPacket);
    writer.WriteInt32(iGameMode);
    writer.WriteInt32(iEpisode);
    if (piHost != nullptr)
        writer.WriteInt32(*piHost);
    pClient->SendPacket(pPacket);
}
} // namespace

void CClientSession::QuickMatch(CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode)
{
    m_iSessionGameMode = iGameMode;
    m_iSessionEpisode = iEpisode;
    SendModeAndEpisode(pClient, PACKET_QUICK_MATCH, iGameMode, iEpisode);
}

void CClientSession::HostSession(CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode)
{
    m_iSessionGameMode = iGameMode;
    m_iSessionEpisode = iEpisode;
    SendModeAndEpisode(pClient, PACKET_HOST_SESSION, iGameMode, iEpisode);
}

void CClientSession::JoinSession(CNetMachine* pClient, const CClientSession& host, int32_t iHostIndex)
{
    // The joiner copies the host's stored values, so a host that never called QuickMatch or
    // HostSession passes on mode -1 and episode 0.
    m_iSessionGameMode = host.m_iSessionGameMode;
    m_iSessionEpisode = host.m_iSessionEpisode;
    SendModeAndEpisode(pClient, PACKET_JOIN_SESSION, m_iSessionGameMode, m_iSessionEpisode, &iHostIndex);
}

void CClientSession::SetData(const uint8_t* pData, size_t uiLength)
{
    // Longer data is cut at MAX_DATA, so 300 bytes store 255. The copy is skipped at length 0, but
    // the flag is still set then.
    m_uiSessionDataLength = std::min(uiLength, MAX_DATA);
    if (m_uiSessionDataLength != 0)
        std::memcpy(m_SessionData.data(), pData, m_uiSessionDataLength);
    m_bHasSessionData = true;
}

void CClientSession::ClearData()
{
    // The stored bytes stay in the buffer; only the length and the flag are reset.
    m_bHasSessionData = false;
    m_uiSessionDataLength = 0;
}

bool CClientSession::CanRelayTo(const CClientSession& target) const
{
    // A grouped client in episode 1 is refused for a grouped target in episode 2. If either side
    // is ungrouped, the relay is allowed.
    return !target.m_bRelayGrouped || !m_bRelayGrouped || target.m_iSessionEpisode == m_iSessionEpisode;
}
