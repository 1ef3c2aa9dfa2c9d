#pragma once

#include "ServerEntity.h"

// An entity that moves: velocities on top of the transform. Never created alone; objects use its sync as it is.
class CServerPhysical : public CServerEntity
{
public:
    CServerPhysical(CGameElementManager* pManager, int32_t iType);

    Orvane3D::CVector3D m_vecVelocity;
    Orvane3D::CVector3D m_vecTurnVelocity;

protected:
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;

    void ExchangePhysicalSync(SPhysicalSync& sync, bool bToPayload);
};
