#pragma once

#include "ServerPhysical.h"

// How far a ped is into a vehicle.
enum eVehicleEnteringState : int32_t
{
    VEHICLE_ENTERING_NONE = 0,
    VEHICLE_ENTERING_OPENING = 1,
    VEHICLE_ENTERING_GETTING_IN = 2,
    VEHICLE_ENTERING_INSIDE = 3,
    VEHICLE_ENTERING_EXITING = 4,
};

// The state a ped syncs is kept as its record carries it (SPedState).
class CServerPed : public CServerPhysical, public SPedState
{
public:
    explicit CServerPed(CGameElementManager* pManager, int32_t iType = Orvane3D::ELEMENT_PED);

    // A ped in a vehicle exists exactly for the clients that have the vehicle.
    bool CanExistForMachine(Orvane3D::CNetMachine* pMachine) override;
    bool IsExistenceUniform() const override;
    // Whether the ped is in a vehicle follows the vehicle's coming and going too: it is read again in every pass.
    bool ReportsStreamingState() const override { return false; }
    void SetHeading(float fHeading) override;
    float GetHeading() override;

    // Puts the ped into a seat of the vehicle (or takes it out with a null vehicle) and tells the clients; the ped's
    // syncer gets the vehicle first so that it can place the ped in it.
    void SetVehicleEnteringState(CServerPhysical* pVehicle, uint8_t ucSeat, int32_t iState);
    void GiveWeapon(int32_t iWeapon, int32_t iAmmo, bool bMakeCurrent);
    // The vehicle the ped's vehicle id names, if that is a registered vehicle.
    CServerPhysical* GetVehicle() const;
    bool IsInVehicle() const { return m_iVehicleEnteringState == VEHICLE_ENTERING_INSIDE; }

    int32_t m_iPedType = 0;
    // Its syncer reported it dead.
    bool m_bWasted = false;

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override;
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;

    // Reading also rebuilds the transform from the place and heading and seats the ped in the vehicle it names.
    void ExchangePedSync(SPedSync& sync, bool bToPayload);
};
