/*
 * Forwards server operations to a CENetServer it owns, which is built with a pointer back to this
 * object, and turns that transport's callbacks into player and packet events. Incoming data is
 * wrapped in a memory stream and its packet header is read. The rest of the stream then goes to
 * ProcessPacket with the packet id. Connect and disconnect callbacks pass straight to the player
 * handlers, and destruction shuts the network down first.
 */
#include "Network/NetServerCompatibilityShim.h"

#include "Engine/MemoryStream.h"
#include "Network/ENetServer.h"
#include "Network/Packet.h"

namespace Orvane3D
{
CNetServerCompatibilityShim::CNetServerCompatibilityShim() : m_pNetServer(std::make_unique<CENetServer>(this)) {}

CNetServerCompatibilityShim::~CNetServerCompatibilityShim()
{
    // Shutdown runs while m_pNetServer is still alive, because the member is destroyed only after
    // this body returns.
    ShutdownNetwork();
}

void CNetServerCompatibilityShim::PacketEvent(void* pPeer, const void* pData, size_t length)
{
    // Borrows the transport's buffer without copying; the handler must not keep the stream.
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, length));
    uint32_t uiId = 0;
    // Data whose header cannot be read is dropped without notice. When the header is read,
    // ProcessPacket gets the stream positioned just past it.
    if (!Packet::ReadHeader(pStream, uiId))
        return;
    ProcessPacket(pPeer, uiId, pStream);
}

void CNetServerCompatibilityShim::OnConnect(void* pPeer)
{
    OnPlayerConnect(pPeer);
}

void CNetServerCompatibilityShim::OnDisconnect(void* pPeer, unsigned int uiReason)
{
    OnPlayerDisconnect(pPeer, uiReason);
}

bool CNetServerCompatibilityShim::InitAsServer(uint16_t usPort, const char* szBindAddress, bool bMultithreaded)
{
    return m_pNetServer->Initialise(usPort, szBindAddress, bMultithreaded);
}

void CNetServerCompatibilityShim::UpdateNetwork()
{
    m_pNetServer->Update();
}

bool CNetServerCompatibilityShim::SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                                             uint8_t ucChannel)
{
    return m_pNetServer->SendPacket(pPeer, pPacket, priority, uiFlags, ucChannel);
}

void CNetServerCompatibilityShim::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                                                     uint8_t ucChannel)
{
    m_pNetServer->SendEveryonePacket(pPacket, priority, uiFlags, ucChannel);
}

void CNetServerCompatibilityShim::DisconnectPeer(void* pPeer, uint32_t uiReason)
{
    m_pNetServer->Disconnect(pPeer, uiReason);
}

bool CNetServerCompatibilityShim::GetPeerIP(void* pPeer, CIPAddress& address)
{
    return m_pNetServer->GetIPAddress(pPeer, address);
}

bool CNetServerCompatibilityShim::GetPeerIP(void* pPeer, char* szText, size_t size)
{
    CIPAddress address;
    // Text is written only when the peer's address was found, and a failed conversion to text also
    // returns false.
    if (!GetPeerIP(pPeer, address))
        return false;
    return address.ToString(szText, size);
}

void CNetServerCompatibilityShim::ShutdownNetwork()
{
    m_pNetServer->Shutdown();
}

uint32_t CNetServerCompatibilityShim::GetLastPing(void* pPeer)
{
    return m_pNetServer->GetLastPing(pPeer);
}
} // namespace Orvane3D
