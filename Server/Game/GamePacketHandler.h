#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Orvane3D
{
class CBinaryReader;
class CNetObject;
class Packet;
class Stream;
} // namespace Orvane3D
class CGameEvents;
class CGTAServerManager;
class CServerPed;
class CServerVehicle;
class ZAZURodero;

// The game packets clients send (ids from 101 up), one handler per id. A handler reads every field before it acts,
// so a packet cut short changes nothing; a packet about a ped or vehicle counts only from that element's syncer.
class CGamePacketHandler
{
public:
    // Reads the payload and acts on it; false when the payload was too short (the caller reports it).
    using Handler = std::function<bool(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader)>;

    CGamePacketHandler(CGTAServerManager& manager, const CGameEvents& events);

    // Adds or replaces the handler of an id.
    void Register(uint32_t uiId, Handler handler);
    // False when no handler takes the id (it goes on to the base protocol).
    bool Handle(ZAZURodero* pClient, uint32_t uiId, Orvane3D::Stream* pPayload);

private:
    CGTAServerManager& m_Manager;
    const CGameEvents& m_Events;
    std::unordered_map<uint32_t, Handler> m_Handlers;

    void RegisterPedPackets();
    void RegisterVehiclePackets();

    // The element of that type (a registered one) whose syncer is the client; null otherwise.
    Orvane3D::CNetObject* SyncedElement(ZAZURodero* pClient, int32_t iId, int32_t iType) const;
    CServerPed* SyncedPed(ZAZURodero* pClient, int32_t iId) const;
    CServerVehicle* SyncedVehicle(ZAZURodero* pClient, int32_t iId) const;
    Orvane3D::CNetObject* Element(int32_t iId, int32_t iType) const;

    bool HandleVehicleRequest(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandleWasted(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandleEngine(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandleStateFlag(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandleFall(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandleRelayE(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandlePickupCollected(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);
    bool HandleCameraInterior(ZAZURodero* pClient, Orvane3D::CBinaryReader& reader);

    // Sent to every client but the sender.
    void Relay(ZAZURodero* pClient, Orvane3D::Packet* pPacket);
    // Sent to the clients that have the element.
    void Announce(Orvane3D::CNetObject* pElement, Orvane3D::Packet* pPacket);
};
