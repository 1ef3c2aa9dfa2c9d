/*
 * Server side of a vehicle element: it works out which peds sit in its seats, holds back sync
 * while it is empty, and pushes colour, repair, lock and engine changes to clients as game
 * packets. Occupancy comes from the CVehicleSeats base, filtered through GetOccupant, which
 * HasOccupant and both CanSendSync overloads rely on. On removal, the peds inside a networked
 * vehicle are unseated or destroyed before the physical base removes the vehicle itself.
 * RandomiseColours draws one of the model's colour combinations from the game manager's table, and
 * the Exchange methods copy the look and state records to or from create and sync payloads.
 */
#include "ServerVehicle.h"

#include "Engine/Context.h"
#include "Game/GamePacketId.h"
#include "GameElementManager.h"

#include <cstdlib>

using namespace Orvane3D;

CServerVehicle::CServerVehicle(CGameElementManager* pManager, int32_t iType) : CServerPhysical(pManager, iType) {}

void CServerVehicle::Remove()
{
    CNetObjectMgr* pManager = GetManager();
    // Local vehicles skip the occupant walk, which matches GetOccupant reporting no occupants for
    // them.
    if (pManager != nullptr && !IsLocal())
    {
        // Collected first: destroying a ped changes the pool that is walked.
        std::vector<Strong<CServerPed>> inside;
        pManager->ForEachElement(
            [this, &inside](CNetObject* pObject)
            {
                auto* pPed = pObject->IsType(ELEMENT_PED) ? dynamic_cast<CServerPed*>(pObject) : nullptr;
                if (pPed != nullptr && pPed->IsInVehicle() && pPed->m_iVehicleId == GetId())
                    inside.push_back(Strong<CServerPed>::Share(pPed));
            });
        for (CServerPed* pPed : inside)
        {
            // Players and resource-owned peds outlive the vehicle and are only cleared out of it;
            // any other ped inside is destroyed.
            if (pPed->IsType(ELEMENT_PLAYER) || pPed->GetResource() != nullptr)
                pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
            else
                pManager->DestroyObject(pPed, true, false);
        }
    }
    // Runs for local vehicles too, after any peds inside have been dealt with.
    CServerPhysical::Remove();
}

CServerPed* CServerVehicle::GetOccupant(uint8_t ucSeat) const
{
    if (ucSeat >= VEHICLE_SEATS)
        return nullptr;
    // Only peds take seats.
    return IsLocal() ? nullptr : static_cast<CServerPed*>(FindOccupant(ucSeat, GetId()));
}

bool CServerVehicle::HasOccupant() const
{
    for (uint8_t ucSeat = 0; ucSeat < VEHICLE_SEATS; ucSeat++)
    {
        if (GetOccupant(ucSeat) != nullptr)
            return true;
    }
    return false;
}

bool CServerVehicle::CanSendSync()
{
    return HasOccupant() && CServerPhysical::CanSendSync();
}

bool CServerVehicle::CanSendSync(CNetMachine* pMachine)
{
    return HasOccupant() && CServerPhysical::CanSendSync(pMachine);
}

void CServerVehicle::SetModelIndex(int32_t iModelIndex)
{
    CServerPhysical::SetModelIndex(iModelIndex);
    // A new model can have a different colour table, so colours are picked again; call
    // ApplyColourChanges to push them to clients.
    RandomiseColours();
}

void CServerVehicle::ApplyColourChanges()
{
    // The leading byte tells the client which layout follows: 1 for the packed RGB values, 0 for
    // the palette indices.
    if (m_bRGBColours)
        SendGamePacket(PACKET_VEHICLE_COLOURS, static_cast<uint8_t>(1), m_uiRGBColours);
    else
        SendGamePacket(PACKET_VEHICLE_COLOURS, static_cast<uint8_t>(0), m_ucColours);
}

void CServerVehicle::Fix()
{
    m_fHealth = 1000.0f;
    SendGamePacket(PACKET_VEHICLE_FIX);
}

void CServerVehicle::SetDoorsLocked(int32_t iStatus)
{
    // An unchanged value sends nothing, here and in SetEngine, so repeated calls cost no traffic.
    if (iStatus == m_iLockedStatus)
        return;
    m_iLockedStatus = iStatus;
    SendGamePacket(PACKET_VEHICLE_LOCKED, static_cast<uint8_t>(iStatus));
}

void CServerVehicle::SetEngine(bool bEngine)
{
    if (bEngine == m_bEngine)
        return;
    m_bEngine = bEngine;
    SendGamePacket(PACKET_VEHICLE_ENGINE, static_cast<uint8_t>(bEngine));
}

void CServerVehicle::RandomiseColours()
{
    CGameElementManager* pManager = GetGameManager();
    const CVehicleColours::Definitions* pDefinitions =
        pManager != nullptr ? &pManager->GetVehicleColours().FindDefinitions(static_cast<uint32_t>(m_iModelIndex))
                            : nullptr;
    if (pDefinitions == nullptr || pDefinitions->empty())
    {
        LogWarn("Cannot randomise car colour %d!", m_iModelIndex);
        return;
    }
    const uint32_t uiFirst = static_cast<uint32_t>(std::rand());
    const uint32_t uiSecond = static_cast<uint32_t>(std::rand());
    // The second draw supplies the low bit of the doubled first one; e.g. uiFirst 5 and uiSecond 8
    // give (10 | 0) % 3 = 1 for a table of three.
    const tColourDefinition& definition = (*pDefinitions)[((uiFirst * 2) | (uiSecond & 1)) % pDefinitions->size()];
    m_bRGBColours = definition.m_bRGB;
    if (definition.m_bRGB)
        m_uiRGBColours = definition.m_Colours;
    else
    {
        // Palette entries are narrowed to bytes, one per slot of m_ucColours.
        for (size_t i = 0; i < m_ucColours.size(); i++)
            m_ucColours[i] = static_cast<uint8_t>(definition.m_Colours[i]);
    }
}

void CServerVehicle::ExchangeVehicleCreate(SVehicleCreate& create, bool bToPayload)
{
    // One routine serves both directions: with bToPayload true the vehicle is written into the
    // record, otherwise it is read back from it.
    ExchangePart(*this, create.m_Entity, bToPayload);
    ExchangePart(*this, create.m_Look, bToPayload);
}

void CServerVehicle::ExchangeCreate(CreatePayload& payload, bool bToPayload)
{
    // A payload holding another record kind is ignored without error.
    if (auto* pCreate = std::get_if<SVehicleCreate>(&payload))
        ExchangeVehicleCreate(*pCreate, bToPayload);
}

void CServerVehicle::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    if (auto* pSync = std::get_if<SVehicleSync>(&payload))
    {
        ExchangePhysicalSync(pSync->m_Physical, bToPayload);
        ExchangePart(*this, pSync->m_State, bToPayload);
    }
}
