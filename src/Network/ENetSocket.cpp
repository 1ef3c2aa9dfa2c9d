/*
 * Lets a caller read the raw datagram an ENet host last received and its sender, and reply to that
 * sender directly without going through an ENet peer.
 */
#include "Network/ENetSocket.h"

#include "Network/IPAddress.h"
#include "Network/Packet.h"

namespace Orvane3D
{
const void* CENetSocket::GetData(size_t& length)
{
    length = m_pHost->receivedDataLength;
    return m_pHost->receivedData;
}

bool CENetSocket::GetSender(CIPAddress& address)
{
    address.SetIPv4(m_pHost->receivedAddress.host, m_pHost->receivedAddress.port);
    return true;
}

bool CENetSocket::Send(Packet* pPacket)
{
    if (pPacket == nullptr)
        return false;
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(pPacket->GetBytes());
    buffer.dataLength = pPacket->GetSize();
    // The reply always goes to the sender of the last received datagram. Only a negative return
    // from enet_socket_send counts as failure.
    return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &buffer, 1) >= 0;
}
} // namespace Orvane3D
