#pragma once

#include "Network/NetPacketTypes.h"

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
class CNetMachine;
class Packet;

// Where the element manager's packets go: the transport on the server, a recorder in tests.
class INetObjectSender
{
public:
    virtual ~INetObjectSender() = default;
    virtual bool Send(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                      uint8_t ucChannel) = 0;
    // Every connected peer, joined or not.
    virtual void Broadcast(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel) = 0;
    // Bytes queued towards the machine and not yet taken by it; 0 where nothing is counted.
    virtual size_t GetQueuedSendBytes(const CNetMachine* pMachine) const { return 0; }
};
} // namespace Orvane3D
