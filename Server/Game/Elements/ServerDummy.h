#pragma once

#include "ServerPlacedElement.h"

// A position known to the server only: clients get the element without it.
class CServerDummy : public CServerPlacedElement<SPlacement>
{
public:
    explicit CServerDummy(CGameElementManager* pManager) : CServerPlacedElement(pManager, Orvane3D::ELEMENT_DUMMY) {}
};
