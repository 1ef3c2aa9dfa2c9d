/*
 * Makes a blip follow what it is attached to. While its parent is a transformable element, the
 * position it reports and writes into outgoing create and sync records is the parent's. Only
 * otherwise is its stored position used.
 */
#include "ServerBlip.h"

using namespace Orvane3D;

bool CServerBlip::GetPosition(CVector3D& vecPosition)
{
    CNetObject* pParent = GetParent();
    if (pParent != nullptr && pParent->IsType(ELEMENT_TRANSFORMABLE))
        return pParent->GetPosition(vecPosition);
    return CServerPlacedElement::GetPosition(vecPosition);
}

void CServerBlip::ExchangeCreate(CreatePayload& payload, bool bToPayload)
{
    CServerPlacedElement::ExchangeCreate(payload, bToPayload);
    auto* pCreate = std::get_if<SBlipCreate>(&payload);
    if (pCreate != nullptr && bToPayload)
        GetPosition(pCreate->m_vecPosition);
}

void CServerBlip::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    auto* pSync = std::get_if<SPlacement>(&payload);
    // A received sync only overwrites the stored position, so while the blip is attached
    // GetPosition still returns the parent's position.
    if (pSync != nullptr && bToPayload)
        GetPosition(pSync->m_vecPosition);
    else if (pSync != nullptr)
        m_vecPosition = pSync->m_vecPosition;
}
