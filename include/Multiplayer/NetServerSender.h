#pragma once

#include "Multiplayer/NetObjectSender.h"

namespace Orvane3D
{
class CNetServer;

// Sends the element manager's packets through the transport to each machine's peer.
class CNetServerSender : public INetObjectSender
{
public:
    explicit CNetServerSender(CNetServer* pNetServer) : m_pNetServer(pNetServer) {}

    bool Send(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
              uint8_t ucChannel) override;
    void Broadcast(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel) override;
    size_t GetQueuedSendBytes(const CNetMachine* pMachine) const override;

private:
    CNetServer* m_pNetServer;
};
} // namespace Orvane3D
