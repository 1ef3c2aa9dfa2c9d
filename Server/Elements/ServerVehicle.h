#pragma once

#include "ServerPed.h"
#include "ServerPhysical.h"

#include <array>

// Its looks and the state it syncs are kept as its records carry them (SVehicleLook, SVehicleState).
class CServerVehicle : public CServerPhysical, public SVehicleLook, public SVehicleState
{
public:
    explicit CServerVehicle(CGTAServerManager* pManager, int32_t iType = Orvane3D::ELEMENT_VEHICLE);

    // Peds inside are taken out when they are players or belong to a resource, and destroyed otherwise.
    void Remove() override;
    // An empty vehicle sends no sync.
    bool CanSendSync() override;
    bool CanSendSync(Orvane3D::CNetMachine* pMachine) override;
    // Also picks new colours, without telling the clients.
    void SetModelIndex(int32_t iModelIndex) override;

    // The ped in the seat while it still says it sits there; null otherwise.
    CServerPed* GetOccupant(uint8_t ucSeat) const;
    void SetOccupant(uint8_t ucSeat, CServerPed* pPed);
    bool HasOccupant() const;

    void ApplyColourChanges();
    void Fix();
    void SetDoorsLocked(int32_t iStatus);
    void SetEngine(bool bEngine);
    // One of the model's colour combinations at random; a model without any keeps its colours (logged).
    void RandomiseColours();

    std::array<Orvane3D::Weak<CServerPed>, VEHICLE_SEATS> m_pOccupants;
    // A state switch its syncer reports and the server passes on to the others.
    bool m_bStateFlag = false;

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override;
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;

    void ExchangeVehicleCreate(SVehicleCreate& create, bool bToPayload);
};
