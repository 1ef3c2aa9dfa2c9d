#pragma once

#include "Game/Elements/GameElementManager.h"

class CGameEvents;

namespace Orvane3D
{
class CBaseObject;
class CElementChunk;
} // namespace Orvane3D

// The game's element manager: constructs the game's element classes by type and places the elements of map files.
// What the elements read from it lives in its base.
class CGTAServerManager : public CGameElementManager
{
public:
    // Creates the vehicles and pickups that the direct children of the map's root describe, owned by the resource.
    bool LoadMap(const Orvane3D::CElementChunk* pRoot, Orvane3D::CBaseObject* pResource) override;

    // A new, unregistered element of the class with this type value; null for any other value.
    Orvane3D::CNetObject* Create(int iType) override;

    // The game's script events, which the natives that make elements raise; null until the game server sets them.
    const CGameEvents* GetGameEvents() const { return m_pGameEvents; }
    void SetGameEvents(const CGameEvents* pEvents) { m_pGameEvents = pEvents; }

private:
    const CGameEvents* m_pGameEvents = nullptr;
};
