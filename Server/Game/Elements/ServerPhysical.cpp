/*
 * Adds linear and turn velocity to an entity's sync. Records of the physical layout carry the
 * matrix and both velocities. Records of any other layout are passed to the entity's matrix-only
 * exchange.
 */
#include "ServerPhysical.h"

using namespace Orvane3D;

CServerPhysical::CServerPhysical(CGameElementManager* pManager, int32_t iType) : CServerEntity(pManager, iType) {}

void CServerPhysical::ExchangePhysicalSync(SPhysicalSync& sync, bool bToPayload)
{
    ExchangeMatrix(sync.m_Matrix, bToPayload);
    Exchange(sync.m_vecVelocity, m_vecVelocity, bToPayload);
    Exchange(sync.m_vecTurnVelocity, m_vecTurnVelocity, bToPayload);
}

void CServerPhysical::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    // Lets types whose sync payload is the plain entity layout keep working under this class.
    if (auto* pSync = std::get_if<SPhysicalSync>(&payload))
        ExchangePhysicalSync(*pSync, bToPayload);
    else
        CServerEntity::ExchangeSync(payload, bToPayload);
}
