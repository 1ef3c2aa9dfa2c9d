#pragma once

#include "Multiplayer/NetObjectMgr.h"
#include "VehicleColours.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane3D
{
class ReflectedClass;
} // namespace Orvane3D

// The game's element manager: builds the game's element classes and keeps what they read from the server's
// settings when they are constructed (game, stream distances, vehicle colours).
class CGTAServerManager : public Orvane3D::CNetObjectMgr
{
public:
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
    int32_t m_iGameId = 1;
    CVehicleColours m_VehicleColours;
    std::unordered_map<int32_t, Orvane3D::ReflectedClass*> m_GameClasses;
};
