#pragma once

#include "Network/NetPacketTypes.h"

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
};
} // namespace Orvane3D
