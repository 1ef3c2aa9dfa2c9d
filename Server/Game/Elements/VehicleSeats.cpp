/*
 * Each seat keeps a weak link to its occupant and that occupant's ped record, and a seat is
 * reported occupied only while the record still agrees.
 */
#include "VehicleSeats.h"

CServerPhysical* CVehicleSeats::FindOccupant(uint8_t ucSeat, int32_t iVehicleId) const
{
    if (ucSeat >= VEHICLE_SEATS)
        return nullptr;
    const SSeat& seat = m_Seats[ucSeat];
    CServerPhysical* pOccupant = seat.m_pOccupant.Get();
    // E.g. a ped whose record has moved from seat 0 to seat 2 no longer counts in seat 0.
    if (pOccupant == nullptr || seat.m_pRecord->m_iVehicleId != iVehicleId || seat.m_pRecord->m_ucSeat != ucSeat)
        return nullptr;
    return pOccupant;
}

void CVehicleSeats::TakeSeat(uint8_t ucSeat, CServerPhysical* pOccupant, const SPedState* pRecord)
{
    if (ucSeat >= VEHICLE_SEATS)
        return;
    m_Seats[ucSeat].m_pOccupant = pOccupant;
    m_Seats[ucSeat].m_pRecord = pRecord;
}
