#pragma once

#include "ServerPed.h"
#include "ServerPhysical.h"
#include "VehicleSeats.h"

#include <array>

// Its looks and the state it syncs are kept as its records carry them (SVehicleLook, SVehicleState).
class CServerVehicle : public CServerPhysical, public CVehicleSeats, public SVehicleLook, public SVehicleState
{
public:
    explicit CServerVehicle(CGameElementManager* pManager, int32_t iType = Orvane3D::ELEMENT_VEHICLE);

    // Peds inside are taken out when they are players or belong to a resource, and destroyed otherwise.
    void Remove() override;
    // An empty vehicle sends no sync.
    bool CanSendSync() override;
    bool CanSendSync(Orvane3D::CNetMachine* pMachine) override;
    // Also picks new colours, without telling the clients.
    void SetModelIndex(int32_t iModelIndex) override;

    // The ped in the seat while it still says it sits there; null otherwise, and always for a local vehicle.
    CServerPed* GetOccupant(uint8_t ucSeat) const;
    bool HasOccupant() const;

    void ApplyColourChanges();
    void Fix();
    void SetDoorsLocked(int32_t iStatus);
    void SetEngine(bool bEngine);
    // One of the model's colour combinations at random; a model without any keeps its colours (logged).
    void RandomiseColours();

    // A state switch its syncer reports and the server passes on to the others.
    bool m_bStateFlag = false;

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override;
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;

    void ExchangeVehicleCreate(SVehicleCreate& create, bool bToPayload);
};
