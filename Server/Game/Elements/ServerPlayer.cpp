/*
 * Extends a ped with player-only state. Teleports are pushed to clients directly. The player's
 * sync exchanges the ped part, then the player part, and on receipt may move the syncing of the
 * vehicle the player drives.
 */
#include "ServerPlayer.h"

#include "Game/GamePacketId.h"

using namespace Orvane3D;

CServerPlayer::CServerPlayer(CGameElementManager* pManager) : CServerPed(pManager, ELEMENT_PLAYER) {}

bool CServerPlayer::SetPosition(const CVector3D& vecPosition)
{
    SetMatrixPosition(vecPosition);
    // The position travels as a packet of the element id followed by the three coordinates.
    SendGamePacket(PACKET_PLAYER_POSITION, vecPosition);
    return true;
}

void CServerPlayer::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    auto* pSync = std::get_if<SPlayerSync>(&payload);
    if (pSync == nullptr)
        return;
    ExchangePedSync(pSync->m_Ped, bToPayload);
    // The fourth game's records do not carry the player's own values.
    if (bToPayload || !IsIV())
        ExchangePart(*this, pSync->m_State, bToPayload);
    // Runs after the ped part has read the vehicle id, seat and state that TakeOverVehicle checks.
    if (!bToPayload)
        TakeOverVehicle();
}

void CServerPlayer::TakeOverVehicle()
{
    CServerPhysical* pVehicle = GetVehicle();
    // Only the driver's seat 0 counts, and only while fully inside. A vehicle with a forced syncer
    // keeps it, and a vehicle already synced by this client is left alone.
    if (pVehicle != nullptr && GetSyncer() != nullptr && IsInVehicle() && m_ucSeat == 0 &&
        !pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER) && pVehicle->GetSyncer() != GetSyncer())
        pVehicle->SetSyncer(GetSyncer(), false);
}
