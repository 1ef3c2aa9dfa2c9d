/*
 * Moves a bot over the ground plane around its spawn point: each waypoint is a random point in the
 * mode's region (a disc of radius size, or a square of side size), and the bot walks straight
 * toward it at a fixed speed, picking the next one on arrival. Start must come first, since it
 * sets the centre, the starting position and the first waypoint; Advance then moves the bot by
 * elapsed time, and Contains checks a point against the region. Only x and y ever change.
 */
#include "TestClient/BotMovement.h"

#include <algorithm>
#include <cmath>

namespace Orvane3D
{
namespace
{
// Rounding of the float coordinates may put a point a hair outside the region.
constexpr float TOLERANCE = 1e-3f;
constexpr float PI = 3.14159265f;
} // namespace

// Negative size or speed become zero; with zero speed Advance does nothing, so the bot stays where
// Start put it.
CBotMovement::CBotMovement(EMode eMode, float fSize, float fSpeed, uint32_t uiSeed)
    : m_eMode(eMode), m_fSize(std::max(fSize, 0.0f)), m_fSpeed(std::max(fSpeed, 0.0f)), m_Random(uiSeed)
{
}

void CBotMovement::Start(const CVector3D& vecSpawn)
{
    m_vecCentre = vecSpawn;
    m_vecPosition = m_eMode == EMode::SPREAD ? RandomPoint() : vecSpawn;
    Aim();
}

CVector3D CBotMovement::RandomPoint()
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    CVector3D vecPoint = m_vecCentre;
    if (m_eMode == EMode::DISC)
    {
        // The square root spreads the points evenly over the area instead of crowding them near the centre.
        float fRadius = m_fSize * std::sqrt(unit(m_Random));
        float fAngle = 2.0f * PI * unit(m_Random);
        vecPoint.x += fRadius * std::cos(fAngle);
        vecPoint.y += fRadius * std::sin(fAngle);
    }
    else if (m_eMode == EMode::SPREAD)
    {
        // A uniform offset in [-size/2, size/2] on each axis gives a square of side size centred
        // on the spawn.
        vecPoint.x += (unit(m_Random) - 0.5f) * m_fSize;
        vecPoint.y += (unit(m_Random) - 0.5f) * m_fSize;
    }
    return vecPoint;
}

void CBotMovement::Aim()
{
    m_vecTarget = RandomPoint();
    float dx = m_vecTarget.x - m_vecPosition.x;
    float dy = m_vecTarget.y - m_vecPosition.y;
    float fDistance = std::hypot(dx, dy);
    // A waypoint on the current position, or zero speed, leaves the velocity at zero and the
    // heading unchanged, so there is no division by a zero distance.
    if (fDistance <= 0.0f || m_fSpeed <= 0.0f)
    {
        m_vecVelocity = {};
        return;
    }
    m_vecVelocity = {dx / fDistance * m_fSpeed, dy / fDistance * m_fSpeed, 0.0f};
    m_fHeading = std::atan2(dy, dx);
}

void CBotMovement::Advance(double dSeconds)
{
    if (m_eMode == EMode::STILL || m_fSpeed <= 0.0f || !(dSeconds > 0.0))
        return;
    // The step as a distance to spend along the waypoints: 0.5 s at speed 4 gives 2 units.
    double dLeft = dSeconds * m_fSpeed;
    // A long step may pass several waypoints; the loop is bounded for steps of absurd length.
    for (int i = 0; i < 64 && dLeft > 0.0; ++i)
    {
        float dx = m_vecTarget.x - m_vecPosition.x;
        float dy = m_vecTarget.y - m_vecPosition.y;
        double dDistance = std::hypot(dx, dy);
        if (dDistance > dLeft)
        {
            // The fraction of the remaining segment that can be covered: 2 units left with 5 to go
            // moves the bot 40% of the way, and the waypoint is kept.
            float fPart = static_cast<float>(dLeft / dDistance);
            m_vecPosition.x += dx * fPart;
            m_vecPosition.y += dy * fPart;
            return;
        }
        m_vecPosition = m_vecTarget;
        dLeft -= dDistance;
        Aim();
    }
}

bool CBotMovement::Contains(const CVector3D& vecPoint) const
{
    float dx = vecPoint.x - m_vecCentre.x;
    float dy = vecPoint.y - m_vecCentre.y;
    switch (m_eMode)
    {
    case EMode::STILL:
        return dx == 0.0f && dy == 0.0f;
    case EMode::DISC:
        return std::hypot(dx, dy) <= m_fSize + TOLERANCE;
    case EMode::SPREAD:
        // Half the side on each axis, plus the tolerance, bounds the square.
        return std::fabs(dx) <= m_fSize / 2 + TOLERANCE && std::fabs(dy) <= m_fSize / 2 + TOLERANCE;
    }
    return false;
}
} // namespace Orvane3D
