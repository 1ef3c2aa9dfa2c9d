#pragma once

#include "Multiplayer/NetObjectMgr.h"
#include "VehicleColours.h"

#include <cstdint>
#include <unordered_map>

class CGTAServer;

namespace Orvane3D
{
class CBaseObject;
class CElementChunk;
class ReflectedClass;
} // namespace Orvane3D

// The game's element manager: builds the game's element classes, keeps what they read from the server's settings
// when they are constructed (game, stream distances, vehicle colours), carries the game's script API and places the
// elements of map files.
class CGTAServerManager : public Orvane3D::CNetObjectMgr
{
public:
    using Orvane3D::CNetObjectMgr::RegisterFunctions;
    // The game's constants, the "gta" namespace with its classes and the game's natives, for the server that owns
    // this manager.
    void RegisterFunctions(CGTAServer* pServer);
    CGTAServer* GetServer() const { return m_pServer; }

    // Creates the vehicles and pickups that the direct children of the map's root describe, owned by the resource.
    bool LoadMap(const Orvane3D::CElementChunk* pRoot, Orvane3D::CBaseObject* pResource) override;

    static constexpr int32_t GAME_GTA_IV = 5;

    // A new, unregistered element of the class with this type value; null for any other value.
    Orvane3D::CNetObject* Create(int iType) override;

    int32_t GetGameId() const { return m_iGameId; }
    void SetGameId(int32_t iGameId) { m_iGameId = iGameId; }
    // The fourth game lays several payloads out differently from the others.
    bool IsIV() const { return m_iGameId == GAME_GTA_IV; }

    CVehicleColours& GetVehicleColours() { return m_VehicleColours; }

    // The script class of a game element type; null until the game's script API has registered it.
    Orvane3D::ReflectedClass* GetGameClass(int32_t iType) const;
    void SetGameClass(int32_t iType, Orvane3D::ReflectedClass* pClass) { m_GameClasses[iType] = pClass; }

    // Distances copied into each element when it is constructed.
    float m_fStreamInDistance = 100.0f;
    float m_fStreamOutDistance = 200.0f;
    float m_fPickupStreamInDistance = 50.0f;
    float m_fPickupStreamOutDistance = 100.0f;

private:
    CGTAServer* m_pServer = nullptr;
    int32_t m_iGameId = 1;
    CVehicleColours m_VehicleColours;
    std::unordered_map<int32_t, Orvane3D::ReflectedClass*> m_GameClasses;
};
