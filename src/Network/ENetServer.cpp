/*
 * A thin server wrapper that passes start-up, polling, waiting, disconnects and peer queries
 * straight to its owned network system. It turns a Packet into its bytes and size before sending.
 * Broadcasts reuse the single-peer send path.
 */
#include "Network/ENetServer.h"

#include "Network/Packet.h"

namespace Orvane3D
{
bool CENetServer::Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded)
{
    return m_System.Initialise(usPort, szBindAddress, bMultithreaded);
}

void CENetServer::Disconnect(void* pPeer, uint32_t uiReason)
{
    m_System.Disconnect(pPeer, uiReason);
}

void CENetServer::Update()
{
    m_System.Update();
}

bool CENetServer::WaitForEvents(uint32_t uiMilliseconds)
{
    return m_System.WaitForEvents(uiMilliseconds);
}

bool CENetServer::SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                             uint8_t ucChannel)
{
    if (pPacket == nullptr)
        return false;
    return m_System.Send(pPeer, pPacket->GetBytes(), pPacket->GetSize(), priority, uiFlags, ucChannel);
}

void CENetServer::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel)
{
    // The peer is null here because the broadcast flag, not the peer, makes the system send on
    // every host. A null packet is still refused in SendPacket, but that result is thrown away.
    SendPacket(nullptr, pPacket, priority, uiFlags | PACKET_BROADCAST, ucChannel);
}

bool CENetServer::GetIPAddress(void* pPeer, CIPAddress& address)
{
    return m_System.GetIPAddress(pPeer, address);
}

uint32_t CENetServer::GetLastPing(void* pPeer)
{
    return m_System.GetLastPing(pPeer);
}

uint16_t CENetServer::GetPort()
{
    return m_System.GetPort();
}
} // namespace Orvane3D
