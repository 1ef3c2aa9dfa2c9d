#pragma once

#include "ServerPhysical.h"

// A placed object: nobody syncs it unless a script makes someone.
class CServerObject : public CServerPhysical
{
public:
    explicit CServerObject(CGameElementManager* pManager) : CServerPhysical(pManager, Orvane3D::ELEMENT_OBJECT) {}
};
