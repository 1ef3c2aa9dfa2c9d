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
constexpr size_t MIN_CELLS_KEPT = 1024;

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
    // Indexed coordinates are far below the offset, so the shifted quotient is positive and truncating it rounds down.
    constexpr double OFFSET = 1073741824.0;
    static_assert(MAX_INDEXED_COORDINATE / CELL_SIZE < OFFSET / 2);
    return static_cast<int32_t>(static_cast<int64_t>(dCoordinate / CELL_SIZE + OFFSET) - static_cast<int64_t>(OFFSET));
}

void CStreamingGrid::Update(const CPoolSlotSet& live, const std::array<CNetObject*, NET_OBJECT_POOL_SIZE>& pool)
{
    for (size_t w = 0; w < CPoolSlotSet::WORDS; ++w)
    {
        uint64_t uGone = (m_Filed.GetWord(w) | m_Always.GetWord(w)) & ~live.GetWord(w);
        for (; uGone != 0; uGone &= uGone - 1)
        {
            size_t uSlot = w * 64 + static_cast<size_t>(__builtin_ctzll(uGone));
            Unfile(uSlot);
            m_Always.Clear(uSlot);
        }
        uint64_t uRead = live.GetWord(w) & (m_Changed.GetWord(w) | ~m_Reported.GetWord(w));
        for (; uRead != 0; uRead &= uRead - 1)
        {
            size_t uSlot = w * 64 + static_cast<size_t>(__builtin_ctzll(uRead));
            File(uSlot, pool[uSlot]);
        }
    }
    m_Changed = CPoolSlotSet();
    size_t uFarthest = m_ReachCounts.size();
    while (uFarthest > 0 && m_ReachCounts[uFarthest - 1] == 0)
        --uFarthest;
    m_dRadius = uFarthest > 0 ? static_cast<double>(uFarthest - 1) : 0.0;
    DropEmptyCells();
}

void CStreamingGrid::File(size_t uSlot, CNetObject* pObject)
{
    CVector3D vecPosition;
    // The stream-in distance must be one a few cells cover (a NaN one fails this test too). An element that always
    // exists for its syncer is filed too: the cells place it for every other client, and the caller adds the
    // elements each client syncs to its candidates.
    bool bInCells = pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) && !pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) &&
                    pObject->GetStreamInDistance() <= MAX_INDEXED_DISTANCE && pObject->GetPosition(vecPosition) &&
                    Indexable(vecPosition.x) && Indexable(vecPosition.y);
    Resident& resident = m_Residents[uSlot];
    const bool bPlainExistence = pObject->HasFlag(NETOBJECT_NETWORKED) &&
                                 pObject->HasFlag(NETOBJECT_DEFAULT_EXISTANCE) && pObject->IsExistenceUniform();
    if (!bInCells)
    {
        // Elements that are not streamed by distance leave by dimension alone.
        resident.bPlain = bPlainExistence && !pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING);
        resident.bByDistance = false;
        resident.bOnAllDimensions = pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS);
        resident.iDimension = pObject->GetEffectiveDimension();
        Unfile(uSlot);
        m_Always.Set(uSlot);
        return;
    }
    m_Always.Clear(uSlot);
    CellKey key{pObject->GetEffectiveDimension(), CellOf(vecPosition.x), CellOf(vecPosition.y)};
    resident.vecPosition = vecPosition;
    resident.fStreamOutDistance = pObject->GetStreamOutDistance();
    resident.iDimension = key.iDimension;
    // Its syncer keeps an element that always exists for it: only the full test tells who that is.
    resident.bPlain = bPlainExistence && !pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER);
    resident.bByDistance = true;
    resident.bOnAllDimensions = false;
    // The slack is far above the rounding of the reach to single precision.
    auto fReach = static_cast<float>(
        std::max(0.0, static_cast<double>(pObject->GetStreamInDistance()) * REACH_SCALE + REACH_SLACK));
    Entry entry{vecPosition.x, vecPosition.y, fReach * fReach, static_cast<uint16_t>(uSlot)};
    Place& place = m_Places[uSlot];
    if (m_Filed.Test(uSlot))
    {
        if (m_Cells[place.uCell].key == key)
        {
            m_Cells[place.uCell].entries[place.uEntry] = entry;
            --m_ReachCounts[place.uReach];
            place.uReach = static_cast<uint32_t>(std::ceil(fReach));
            ++m_ReachCounts[place.uReach];
            return;
        }
        Unfile(uSlot);
    }
    place.uReach = static_cast<uint32_t>(std::ceil(fReach));
    ++m_ReachCounts[place.uReach];
    place.uCell = FindOrAddCell(key);
    std::vector<Entry>& entries = m_Cells[place.uCell].entries;
    place.uEntry = static_cast<uint32_t>(entries.size());
    entries.push_back(entry);
    m_Filed.Set(uSlot);
    ++m_uFiledCount;
}

void CStreamingGrid::Unfile(size_t uSlot)
{
    if (!m_Filed.Test(uSlot))
        return;
    const Place& place = m_Places[uSlot];
    --m_ReachCounts[place.uReach];
    std::vector<Entry>& entries = m_Cells[place.uCell].entries;
    // The last entry of the cell takes the freed place.
    entries[place.uEntry] = entries.back();
    m_Places[entries[place.uEntry].usSlot].uEntry = place.uEntry;
    entries.pop_back();
    m_Filed.Clear(uSlot);
    --m_uFiledCount;
}

uint32_t CStreamingGrid::FindOrAddCell(const CellKey& key)
{
    auto [it, bAdded] = m_CellIndex.try_emplace(key, static_cast<uint32_t>(m_Cells.size()));
    if (bAdded)
        m_Cells.push_back({key, {}});
    return it->second;
}

void CStreamingGrid::DropEmptyCells()
{
    if (m_Cells.size() <= std::max(MIN_CELLS_KEPT, 4 * m_uFiledCount))
        return;
    std::vector<Cell> cells;
    m_CellIndex.clear();
    for (Cell& cell : m_Cells)
    {
        if (cell.entries.empty())
            continue;
        auto uCell = static_cast<uint32_t>(cells.size());
        for (const Entry& entry : cell.entries)
            m_Places[entry.usSlot].uCell = uCell;
        m_CellIndex.emplace(cell.key, uCell);
        cells.push_back(std::move(cell));
    }
    m_Cells = std::move(cells);
}

void CStreamingGrid::Collect(int32_t iDimension, const CVector3D* pPosition, CPoolSlotSet& candidates) const
{
    candidates = m_Always;
    // An unknown, infinite or NaN position puts the client out of reach of every element in the cells.
    if (pPosition == nullptr || !std::isfinite(pPosition->x) || !std::isfinite(pPosition->y) || m_uFiledCount == 0)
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
    const float fX = pPosition->x;
    const float fY = pPosition->y;
    int32_t iLowX = 0, iHighX = 0, iLowY = 0, iHighY = 0;
    if (!range(dX, iLowX, iHighX) || !range(dY, iLowY, iHighY))
        return;
    for (int32_t iX = iLowX; iX <= iHighX; ++iX)
    {
        for (int32_t iY = iLowY; iY <= iHighY; ++iY)
        {
            auto it = m_CellIndex.find(CellKey{iDimension, iX, iY});
            if (it == m_CellIndex.end())
                continue;
            // The distance on the ground plane never exceeds the one in space. Single precision is enough here: the
            // reach's slack is far above the rounding of a ground distance within it.
            for (const Entry& entry : m_Cells[it->second].entries)
            {
                float fDeltaX = entry.fX - fX;
                float fDeltaY = entry.fY - fY;
                candidates.SetIf(entry.usSlot, fDeltaX * fDeltaX + fDeltaY * fDeltaY < entry.fReachSquared);
            }
        }
    }
}
} // namespace Orvane3D
