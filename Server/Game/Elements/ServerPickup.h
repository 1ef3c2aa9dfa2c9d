#pragma once

#include "ServerPlacedElement.h"

// Something to pick up; streams by the pickup distances.
class CServerPickup : public CServerPlacedElement<SPickupCreate>
{
public:
    explicit CServerPickup(CGameElementManager* pManager) : CServerPlacedElement(pManager, Orvane3D::ELEMENT_PICKUP) {}
};
