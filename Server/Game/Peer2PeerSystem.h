#pragma once

#include "Engine/OrvaneReference.h"
#include "Multiplayer/NetMachine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Orvane3D
{
class CNetObject;
class CNetObjectMgr;
class Stream;
} // namespace Orvane3D

// Adoption of entities that clients create on their own: a vehicle or ped a client made locally becomes a networked
// element that the client syncs. Only while "synclocalentities" is on.
//
// The client's create record is trusted for what the entity is, never for whom it belongs to: name, parent, syncer
// and element data are dropped before the element reads it, so a client cannot take another element's name. Each
// client holds at most a bounded number of adopted entities at a time.
class CPeer2PeerSystem
{
public:
    // A local vehicle that asks for it is refused this close to any entity.
    static constexpr float MIN_LOCAL_VEHICLE_DISTANCE = 10.0f;
    static constexpr size_t TOKEN_SIZE = 8;

    explicit CPeer2PeerSystem(Orvane3D::CNetObjectMgr* pObjectMgr) : m_pObjectMgr(pObjectMgr) {}

    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // 0: no limit.
    void SetMaxLocalEntities(int32_t iMax) { m_iMaxLocalEntities = iMax; }

    // True when the packet was one of the adoption requests (handled or dropped); false lets the game switch go on.
    bool ProcessPacket(Orvane3D::CNetMachine* pClient, uint32_t uiPacketId, Orvane3D::Stream* pPayload);
    // Forgets what the slot's previous client adopted.
    void OnClientLeft(Orvane3D::CNetMachine* pClient);
    // Adopted entities of the client that still exist.
    size_t CountAdopted(Orvane3D::CNetMachine* pClient);

private:
    void Adopt(Orvane3D::CNetMachine* pClient, int32_t iType, Orvane3D::Stream* pPayload);
    bool IsNearAnEntity(Orvane3D::CNetObject* pElement) const;
    static void SendResult(Orvane3D::CNetMachine* pClient, int32_t iType, int32_t iLocalId,
                           const std::array<uint8_t, TOKEN_SIZE>& token, int32_t iId);

    Orvane3D::CNetObjectMgr* m_pObjectMgr;
    bool m_bEnabled = false;
    int32_t m_iMaxLocalEntities = 256;
    std::array<std::vector<Orvane3D::Weak<Orvane3D::CNetObject>>, Orvane3D::MAX_MACHINES> m_Adopted;
};
