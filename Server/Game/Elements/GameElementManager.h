#pragma once

#include "Game/VehicleColours.h"
#include "Multiplayer/NetObjectMgr.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane3D
{
class ReflectedClass;
} // namespace Orvane3D

// What the game's elements read from the manager that holds them: the game (the fourth lays several payloads out
// differently), the stream distances copied into each element when it is constructed, the vehicle colour table and
// the script class of each element type. The game server's manager (CGTAServerManager) builds on it.
class CGameElementManager : public Orvane3D::CNetObjectMgr
{
public:
    static constexpr int32_t GAME_GTA_IV = 5;

    int32_t GetGameId() const { return m_iGameId; }
    void SetGameId(int32_t iGameId) { m_iGameId = iGameId; }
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
