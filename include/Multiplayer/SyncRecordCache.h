#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/Vector3D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{
class CNetObject;
class CUnlimitedStream;

// The sync records of one pass: each element's record is written once, when the first client needs it, and every
// client's batch copies those bytes.
class CSyncRecordCache
{
public:
    struct SRecord
    {
        uint32_t m_uiOffset = 0;
        uint32_t m_uiSize = 0;
        uint64_t m_ullHash = 0;
        CVector3D m_vecPosition;
        bool m_bPlaced = false;
    };

    CSyncRecordCache();
    ~CSyncRecordCache();

    // Forgets the records of the previous pass.
    void BeginPass();
    // The element's record for this pass (identifier and sync data), or null when it cannot be written.
    const SRecord* Get(size_t uSlot, CNetObject* pObject);
    const uint8_t* GetBytes(const SRecord& record) const;

private:
    struct SEntry
    {
        uint32_t m_uiPass = 0;
        bool m_bValid = false;
        SRecord m_Record;
    };

    Strong<CUnlimitedStream> m_pBytes;
    std::vector<SEntry> m_Entries;
    uint32_t m_uiPass = 0;
};
} // namespace Orvane3D
