#pragma once

#include "ElementPayloads.h"
#include "Engine/OrvaneReference.h"
#include "ServerPhysical.h"

#include <array>
#include <cstdint>

// The seats of a vehicle. A ped takes its seat as its sync says it sits there, and counts as inside only while its
// own record still names this vehicle and that seat, so a ped that left without a word never does.
class CVehicleSeats
{
public:
    // The element in the seat while its ped record names this vehicle and that seat; null otherwise.
    CServerPhysical* FindOccupant(uint8_t ucSeat, int32_t iVehicleId) const;
    // The occupant and its ped record are one object. Out-of-range seats are ignored.
    void TakeSeat(uint8_t ucSeat, CServerPhysical* pOccupant, const SPedState* pRecord);

private:
    struct SSeat
    {
        Orvane3D::Weak<CServerPhysical> m_pOccupant;
        const SPedState* m_pRecord = nullptr;
    };

    std::array<SSeat, VEHICLE_SEATS> m_Seats;
};
