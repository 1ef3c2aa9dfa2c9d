#pragma once

#include "ServerEntity.h"

// A static part of the world; nobody syncs it unless a script makes someone.
class CServerBuilding : public CServerEntity
{
public:
    explicit CServerBuilding(CGameElementManager* pManager) : CServerEntity(pManager, Orvane3D::ELEMENT_BUILDING) {}
};
