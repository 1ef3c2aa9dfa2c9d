#pragma once

#include "ServerPlacedElement.h"

// A marked place with a radius.
class CServerMarker : public CServerPlacedElement<SMarkerCreate>
{
public:
    explicit CServerMarker(CGameElementManager* pManager) : CServerPlacedElement(pManager, Orvane3D::ELEMENT_MARKER) {}
};
