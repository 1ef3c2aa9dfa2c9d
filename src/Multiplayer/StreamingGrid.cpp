#include "Multiplayer/StreamingGrid.h"

#include "Multiplayer/NetObject.h"

#include <algorithm>
#include <cmath>

namespace Orvane3D
{
namespace
{
// The stream-in test compares a distance computed in single precision: a little slack keeps every element that may
// pass it among the candidates.
constexpr double REACH_SLACK = 1.0;
constexpr double REACH_SCALE = 1.0001;

bool Indexable(float fCoordinate)
{
    return std::isfinite(fCoordinate) && std::fabs(fCoordinate) <= CStreamingGrid::MAX_INDEXED_COORDINATE;
}
} // namespace

size_t CStreamingGrid::CellKeyHash::operator()(const CellKey& key) const
{
    uint64_t uHash = static_cast<uint32_t>(key.iDimension);
    uHash = uHash * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(key.iX);
    uHash = uHash * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(key.iY);
    return static_cast<size_t>(uHash ^ (uHash >> 29));
}

int32_t CStreamingGrid::CellOf(double dCoordinate)
{
    return static_cast<int32_t>(std::floor(dCoordinate / CELL_SIZE));
}

void CStreamingGrid::Clear()
{
    for (auto it = m_Cells.begin(); it != m_Cells.end();)
    {
        if (it->second.empty())
        {
            it = m_Cells.erase(it);
            continue;
        }
        it->second.clear();
        ++it;
    }
    m_Always = CPoolSlotSet();
    m_dRadius = 0.0;
}

void CStreamingGrid::Add(size_t uSlot, CNetObject* pObject)
{
    CVector3D vecPosition;
    // The syncer of an element that always exists for it has it whatever the distance, and the stream-in distance
    // must be one a few cells cover (a NaN one fails this test too).
    bool bInCells =
        pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) && !pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) &&
        !pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) && pObject->m_fStreamInDistance <= MAX_INDEXED_DISTANCE &&
        pObject->GetPosition(vecPosition) && Indexable(vecPosition.x) && Indexable(vecPosition.y);
    if (!bInCells)
    {
        m_Always.Set(uSlot);
        return;
    }
    CellKey key{pObject->GetEffectiveDimension(), CellOf(vecPosition.x), CellOf(vecPosition.y)};
    double dReach = std::max(0.0, static_cast<double>(pObject->m_fStreamInDistance) * REACH_SCALE + REACH_SLACK);
    m_Cells[key].push_back({vecPosition.x, vecPosition.y, dReach, static_cast<uint16_t>(uSlot)});
    m_dRadius = std::max(m_dRadius, dReach);
}

void CStreamingGrid::Collect(int32_t iDimension, const CVector3D* pPosition, CPoolSlotSet& candidates) const
{
    candidates = m_Always;
    // An unknown, infinite or NaN position puts the client out of reach of every element in the cells.
    if (pPosition == nullptr || !std::isfinite(pPosition->x) || !std::isfinite(pPosition->y) || m_Cells.empty())
        return;
    const double dLimit = static_cast<double>(MAX_INDEXED_COORDINATE) / CELL_SIZE + 1.0;
    auto range = [&](double dCentre, int32_t& iLow, int32_t& iHigh)
    {
        double dLow = std::floor((dCentre - m_dRadius) / CELL_SIZE);
        double dHigh = std::floor((dCentre + m_dRadius) / CELL_SIZE);
        if (dHigh < -dLimit || dLow > dLimit)
            return false;
        iLow = static_cast<int32_t>(std::max(dLow, -dLimit));
        iHigh = static_cast<int32_t>(std::min(dHigh, dLimit));
        return true;
    };
    const double dX = pPosition->x;
    const double dY = pPosition->y;
    int32_t iLowX = 0, iHighX = 0, iLowY = 0, iHighY = 0;
    if (!range(dX, iLowX, iHighX) || !range(dY, iLowY, iHighY))
        return;
    for (int32_t iX = iLowX; iX <= iHighX; ++iX)
    {
        for (int32_t iY = iLowY; iY <= iHighY; ++iY)
        {
            auto it = m_Cells.find(CellKey{iDimension, iX, iY});
            if (it == m_Cells.end())
                continue;
            for (const Entry& entry : it->second)
            {
                // The distance on the ground plane never exceeds the one in space.
                double dDeltaX = entry.dX - dX;
                double dDeltaY = entry.dY - dY;
                if (dDeltaX * dDeltaX + dDeltaY * dDeltaY < entry.dReach * entry.dReach)
                    candidates.Set(entry.usSlot);
            }
        }
    }
}
} // namespace Orvane3D
