/*
 * Sends packets to machines through the network server, one peer at a time or to all peers. Each
 * call returns false, 0 or nothing when the server, the machine or its peer is missing.
 */
#include "Multiplayer/NetServerSender.h"

#include "Multiplayer/NetMachine.h"
#include "Network/NetServer.h"

namespace Orvane3D
{
bool CNetServerSender::Send(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                            uint8_t ucChannel)
{
    if (m_pNetServer == nullptr || pMachine == nullptr || pMachine->m_pPeer == nullptr)
        return false;
    return m_pNetServer->SendPacket(pMachine->m_pPeer, pPacket, priority, uiFlags, ucChannel);
}

size_t CNetServerSender::GetQueuedSendBytes(const CNetMachine* pMachine) const
{
    if (m_pNetServer == nullptr || pMachine == nullptr || pMachine->m_pPeer == nullptr)
        return 0;
    return m_pNetServer->GetQueuedSendBytes(pMachine->m_pPeer);
}

// No machine is needed here: the server itself picks every peer.
void CNetServerSender::Broadcast(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel)
{
    if (m_pNetServer != nullptr)
        m_pNetServer->SendEveryonePacket(pPacket, priority, uiFlags, ucChannel);
}
} // namespace Orvane3D
