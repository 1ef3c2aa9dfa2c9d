#pragma once

#include "Engine/Vector3D.h"
#include "Multiplayer/PoolSlotSet.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CNetObject;

// Where the distance-streamed elements stood when it was last filled, by dimension and square cell of the ground
// plane, so that a client's stream-in candidates are the elements of the cells around it plus every element the grid
// cannot place. It only narrows the search: each candidate still goes through the full stream-in test.
class CStreamingGrid
{
public:
    static constexpr double CELL_SIZE = 128.0;
    // Elements streamed in from farther than this are not worth a wide search: they are always candidates.
    static constexpr float MAX_INDEXED_DISTANCE = 1024.0f;
    // Positions beyond this on either ground axis are left out of the cells (always candidates).
    static constexpr float MAX_INDEXED_COORDINATE = 1.0e8f;

    // Empties the grid, keeping the storage of the cells that were in use.
    void Clear();
    // Files one registered element under its slot.
    void Add(size_t uSlot, CNetObject* pObject);
    // The slots whose elements may pass the stream-in test of a client in iDimension standing at pPosition (null
    // when the client's position is unknown: only the elements outside the cells can then stream in).
    void Collect(int32_t iDimension, const CVector3D* pPosition, CPoolSlotSet& candidates) const;

private:
    struct CellKey
    {
        int32_t iDimension;
        int32_t iX;
        int32_t iY;
        bool operator==(const CellKey& other) const
        {
            return iDimension == other.iDimension && iX == other.iX && iY == other.iY;
        }
    };
    struct CellKeyHash
    {
        size_t operator()(const CellKey& key) const;
    };

    // Where an element stood and how near a client must come on the ground plane for it to be a candidate.
    struct Entry
    {
        double dX;
        double dY;
        double dReach;
        uint16_t usSlot;
    };

    static int32_t CellOf(double dCoordinate);

    std::unordered_map<CellKey, std::vector<Entry>, CellKeyHash> m_Cells;
    CPoolSlotSet m_Always;
    // The farthest reach among the elements in cells.
    double m_dRadius = 0.0;
};
} // namespace Orvane3D
