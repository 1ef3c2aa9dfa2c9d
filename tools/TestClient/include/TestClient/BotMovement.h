#pragma once

#include "Engine/Vector3D.h"

#include <cstdint>
#include <random>

namespace Orvane3D
{
// Where a bot walks: from waypoint to waypoint, each drawn at random inside its region, at a steady speed. The region
// is a disc of the given radius around the spawn point, or (spread) a square of the given side around it in which the
// bot also starts at a random place, so that bots spread over the map. Both regions are convex, so every point of the
// walk stays inside.
class CBotMovement
{
public:
    enum class EMode
    {
        STILL,
        DISC,
        SPREAD,
    };

    CBotMovement(EMode eMode, float fSize, float fSpeed, uint32_t uiSeed);

    // Centres the region on the spawn point and puts the bot at its start.
    void Start(const CVector3D& vecSpawn);
    void Advance(double dSeconds);

    bool Contains(const CVector3D& vecPoint) const;
    EMode GetMode() const { return m_eMode; }
    const CVector3D& GetPosition() const { return m_vecPosition; }
    const CVector3D& GetVelocity() const { return m_vecVelocity; }
    // Radians, about the vertical axis, in the direction of travel.
    float GetHeading() const { return m_fHeading; }

private:
    CVector3D RandomPoint();
    void Aim();

    EMode m_eMode;
    float m_fSize;
    float m_fSpeed;
    std::mt19937 m_Random;
    CVector3D m_vecCentre;
    CVector3D m_vecPosition;
    CVector3D m_vecTarget;
    CVector3D m_vecVelocity;
    float m_fHeading = 0.0f;
};
} // namespace Orvane3D
