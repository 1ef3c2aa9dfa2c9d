#pragma once

#include "Network/NetSocket.h"

#include <enet/enet.h>

namespace Orvane3D
{
// The datagram the host has just received, answerable through the host's socket. Lives for one ReceiveDatagram call.
class CENetSocket : public INetSocket
{
public:
    explicit CENetSocket(ENetHost* pHost) : m_pHost(pHost) {}

    const void* GetData(size_t& length) override;
    bool GetSender(CIPAddress& address) override;
    bool Send(Packet* pPacket) override;

private:
    ENetHost* m_pHost;
};
} // namespace Orvane3D
