/*
 * Keeps a ped's state as its sync record carries it. It ties the ped to a vehicle through the
 * stored vehicle id. That id decides which clients the ped exists for, and where a received sync
 * seats the ped. Entering and leaving a vehicle, and being given weapons, are sent to clients as
 * game packets. Incoming syncs rebuild the transform from a position and the stored heading rather
 * than from a full matrix.
 */
#include "ServerPed.h"

#include "Game/GamePacketId.h"
#include "GameElementManager.h"
#include "VehicleSeats.h"

using namespace Orvane3D;

CServerPed::CServerPed(CGameElementManager* pManager, int32_t iType) : CServerPhysical(pManager, iType) {}

bool CServerPed::CanExistForMachine(CNetMachine* pMachine)
{
    // A vehicle id that names no registered object falls through to the normal rules, as does the
    // invalid id set on leaving.
    CNetObject* pVehicle = GetManager() != nullptr ? GetManager()->FromId(m_iVehicleId) : nullptr;
    if (pVehicle != nullptr)
        return pVehicle->IsCreatedFor(pMachine);
    return CServerPhysical::CanExistForMachine(pMachine);
}

bool CServerPed::IsExistenceUniform() const
{
    // While the ped is in a registered vehicle, its existence differs per client, because it
    // follows the vehicle's.
    bool bInVehicle = GetManager() != nullptr && GetManager()->FromId(m_iVehicleId) != nullptr;
    return !bInVehicle && CServerPhysical::IsExistenceUniform();
}

void CServerPed::SetHeading(float fHeading)
{
    SetMatrixHeading(fHeading);
    // Both headings are stored. A later received sync rebuilds the matrix from m_fCurrentHeading.
    m_fCurrentHeading = fHeading;
    m_fHeading = fHeading;
}

float CServerPed::GetHeading()
{
    return m_fHeading;
}

CServerPhysical* CServerPed::GetVehicle() const
{
    CNetObject* pObject = GetManager() != nullptr ? GetManager()->FromId(m_iVehicleId) : nullptr;
    // Any other kind of object under the id, or one that is not a CServerPhysical, gives null.
    if (pObject == nullptr || !pObject->IsType(ELEMENT_VEHICLE))
        return nullptr;
    return dynamic_cast<CServerPhysical*>(pObject);
}

void CServerPed::SetVehicleEnteringState(CServerPhysical* pVehicle, uint8_t ucSeat, int32_t iState)
{
    m_iVehicleEnteringState = iState;
    // The state is sent as one byte, so only values from 0 to 255 survive; the five states 0 to 4
    // all fit.
    const uint8_t ucState = static_cast<uint8_t>(iState);
    if (pVehicle == nullptr)
    {
        // Leaving a vehicle clears the vehicle id but keeps the last seat number.
        m_iVehicleId = INVALID_NETWORK_ID;
        SendGamePacket(PACKET_PED_VEHICLE_STATE, INVALID_NETWORK_ID, ucSeat, ucState);
        return;
    }
    m_iVehicleId = pVehicle->GetId();
    m_ucSeat = ucSeat;
    // Without a syncer or a manager, no vehicle is created for anyone before the packet.
    if (GetSyncer() != nullptr && GetManager() != nullptr)
        GetManager()->CreateObjectsAsNeeded(GetSyncer(), ELEMENT_VEHICLE);
    SendGamePacket(PACKET_PED_VEHICLE_STATE, pVehicle->GetId(), ucSeat, ucState);
}

void CServerPed::GiveWeapon(int32_t iWeapon, int32_t iAmmo, bool bMakeCurrent)
{
    if (bMakeCurrent)
    {
        // Weapon and ammo are narrowed to 16 bits, so 70000 ammo is stored as 4464. The packet
        // still carries the full 32-bit values.
        m_usWeapon = static_cast<uint16_t>(iWeapon);
        m_usAmmo = static_cast<uint16_t>(iAmmo);
    }
    // A weapon that is not made current is only sent; the ped's stored weapon and ammo stay as
    // they were.
    SendGamePacket(PACKET_PED_GIVE_WEAPON, iWeapon, iAmmo, static_cast<uint8_t>(bMakeCurrent));
}

void CServerPed::ExchangeCreate(CreatePayload& payload, bool bToPayload)
{
    if (auto* pCreate = std::get_if<SPedCreate>(&payload))
    {
        // The ped is itself an SEntityCreate, so the entity part copies as one block before the
        // ped type.
        ExchangePart(*this, pCreate->m_Entity, bToPayload);
        Exchange(pCreate->m_iPedType, m_iPedType, bToPayload);
    }
}

void CServerPed::ExchangePedSync(SPedSync& sync, bool bToPayload)
{
    ExchangePart(*this, sync.m_State, bToPayload);
    Exchange(sync.m_vecVelocity, m_vecVelocity, bToPayload);
    if (bToPayload)
    {
        // Outgoing records carry only the position from the matrix; the rotation goes out as the
        // heading inside the state part.
        sync.m_vecPosition = GetMatrixPosition();
        return;
    }
    // SetMatrixHeading reads back this position and keeps it, replacing only the rotation with one
    // about the up axis.
    SetMatrixPosition(sync.m_vecPosition);
    SetMatrixHeading(m_fCurrentHeading);
    // The seat is taken only when the named vehicle also implements CVehicleSeats.
    if (auto* pSeats = dynamic_cast<CVehicleSeats*>(GetVehicle()))
        pSeats->TakeSeat(m_ucSeat, this, this);
}

void CServerPed::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    if (auto* pSync = std::get_if<SPedSync>(&payload))
        ExchangePedSync(*pSync, bToPayload);
}
