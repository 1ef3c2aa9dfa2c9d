#pragma once

#include "ServerPed.h"

// A connected client's ped. Its sync record also hands the vehicle it drives to its syncer.
class CServerPlayer : public CServerPed, public SPlayerState
{
public:
    explicit CServerPlayer(CGameElementManager* pManager);

    // Moves the player and tells the clients that have it.
    bool SetPosition(const Orvane3D::CVector3D& vecPosition) override;

protected:
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;

private:
    // The driver's client simulates the vehicle from now on.
    void TakeOverVehicle();
};
