#pragma once

#include "Engine/Vector3D.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/PoolSlotSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
// Where the distance-streamed elements stand, by dimension and square cell of the ground plane, so that a client's
// stream-in candidates are the elements of the cells around it plus every element the grid cannot place. It only
// narrows the search: each candidate still goes through the full stream-in test. Entries move between cells as their
// elements move; an element that stays in its cell only has its entry's position rewritten. For the stream-out test
// it also keeps what the verdict of each "plain" element rests on (see IsPlain), as read when it was last updated.
// An element is read again on each update unless it is known to report its changes (SetReported): such an element is
// read again only after MarkChanged.
class CStreamingGrid
{
public:
    static constexpr double CELL_SIZE = 256.0;
    // Elements streamed in from farther than this are not worth a wide search: they are always candidates.
    static constexpr float MAX_INDEXED_DISTANCE = 1024.0f;
    // Positions beyond this on either ground axis are left out of the cells (always candidates).
    static constexpr float MAX_INDEXED_COORDINATE = 1.0e8f;

    // Brings the grid in step with the registered elements: reads where each changed or unreported one stands now,
    // moves the entries whose cell changed and forgets the slots no longer registered.
    void Update(const CPoolSlotSet& live, const std::array<CNetObject*, NET_OBJECT_POOL_SIZE>& pool);
    // A slot taken by a newly registered element, which reports its own changes or not.
    void SetReported(size_t uSlot, bool bReports)
    {
        m_Changed.Set(uSlot);
        if (bReports)
            m_Reported.Set(uSlot);
        else
            m_Reported.Clear(uSlot);
    }
    // What the slot's element is read for may have changed: the next update reads it again.
    void MarkChanged(size_t uSlot) { m_Changed.Set(uSlot); }
    // The slots whose elements may pass the stream-in test of a client in iDimension standing at pPosition (null
    // when the client's position is unknown: only the elements outside the cells can then stream in).
    void Collect(int32_t iDimension, const CVector3D* pPosition, CPoolSlotSet& candidates) const;
    // True when the slot's element stays created for a client or leaves by dimension (and distance) alone, as they
    // stood when the grid was last updated: it is networked and exists for every client, and it either streams by
    // distance from a known position in one dimension, kept for no syncer, or does not stream by distance at all.
    bool IsPlain(size_t uSlot) const { return m_Residents[uSlot].bPlain; }
    // Whether a plain element stays created for a client in iDimension standing at pPosition (null when unknown:
    // nothing then leaves by distance).
    bool Stays(size_t uSlot, int32_t iDimension, const CVector3D* pPosition) const
    {
        const Resident& resident = m_Residents[uSlot];
        if (!resident.bOnAllDimensions && resident.iDimension != iDimension)
            return false;
        return !resident.bByDistance || pPosition == nullptr ||
               CNetObject::GetDistance(*pPosition, resident.vecPosition) <= resident.fStreamOutDistance;
    }
    // Of the given members of the 64 slots from uWord * 64 on, the plain ones that stay created for such a client.
    uint64_t StayingInWord(size_t uWord, uint64_t uMembers, int32_t iDimension, const CVector3D* pPosition) const
    {
        uint64_t uStaying = 0;
        for (; uMembers != 0; uMembers &= uMembers - 1)
        {
            auto uBit = static_cast<unsigned>(__builtin_ctzll(uMembers));
            size_t uSlot = uWord * 64 + uBit;
            uStaying |= uint64_t{IsPlain(uSlot) && Stays(uSlot, iDimension, pPosition)} << uBit;
        }
        return uStaying;
    }
    // The number of cells kept, empty ones included.
    size_t GetCellCount() const { return m_Cells.size(); }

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

    // Where an element stands and how near a client must come on the ground plane for it to be a candidate (squared).
    struct Entry
    {
        float fX;
        float fY;
        float fReachSquared;
        uint16_t usSlot;
    };
    struct Cell
    {
        CellKey key;
        std::vector<Entry> entries;
    };
    // Where a slot's entry is filed, and the whole units of its reach, rounded up.
    struct Place
    {
        uint32_t uCell;
        uint32_t uEntry;
        uint32_t uReach;
    };

    // What the stream-out test of an element needs, as it stood when the grid was last updated.
    struct Resident
    {
        CVector3D vecPosition;
        float fStreamOutDistance = 0.0f;
        int32_t iDimension = 0;
        bool bPlain = false;
        bool bByDistance = false;
        bool bOnAllDimensions = false;
    };

    static int32_t CellOf(double dCoordinate);
    void File(size_t uSlot, CNetObject* pObject);
    void Unfile(size_t uSlot);
    uint32_t FindOrAddCell(const CellKey& key);
    // Drops the empty cells once they far outnumber the ones in use, so that wandering elements do not grow the grid.
    void DropEmptyCells();

    std::vector<Cell> m_Cells;
    std::unordered_map<CellKey, uint32_t, CellKeyHash> m_CellIndex;
    std::array<Place, NET_OBJECT_POOL_SIZE> m_Places{};
    std::vector<Resident> m_Residents = std::vector<Resident>(NET_OBJECT_POOL_SIZE);
    // The slots filed in a cell.
    CPoolSlotSet m_Filed;
    CPoolSlotSet m_Always;
    // The slots whose elements report their changes, and those reported changed since the last update.
    CPoolSlotSet m_Reported;
    CPoolSlotSet m_Changed;
    size_t m_uFiledCount = 0;
    // How many filed entries reach each whole number of units (rounded up), and the farthest of them.
    std::vector<uint32_t> m_ReachCounts = std::vector<uint32_t>(static_cast<size_t>(MAX_INDEXED_DISTANCE) * 2);
    double m_dRadius = 0.0;
};
} // namespace Orvane3D
