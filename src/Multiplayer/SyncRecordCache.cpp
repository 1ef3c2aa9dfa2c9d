/*
 * Writes each slot's sync record at most once per pass into one shared byte stream and keeps its
 * offset, size, hash and position. BeginPass advances the pass counter and rewinds the stream, so
 * the next Get for a slot writes a fresh record over the old bytes. A second Get for the same slot
 * in one pass returns the stored result, a null one included.
 */
#include "Multiplayer/SyncRecordCache.h"

#include "Engine/UnlimitedStream.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectFlags.h"
#include "Multiplayer/SyncSchedule.h"

#include <limits>

namespace Orvane3D
{
namespace
{
// 0xFFFF is the largest size a 16-bit field holds; larger records are refused.
constexpr size_t MAX_RECORD_SIZE = 0xFFFF;
}

// Every slot has its entry from the start: the records handed out stay where they are for the whole pass.
CSyncRecordCache::CSyncRecordCache()
    : m_pBytes(Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream())), m_Entries(NET_OBJECT_POOL_SIZE)
{
}

CSyncRecordCache::~CSyncRecordCache() = default;

void CSyncRecordCache::BeginPass()
{
    ++m_uiPass;
    m_pBytes->Seek(0, SEEK_ORIGIN_BEGIN);
}

const CSyncRecordCache::SRecord* CSyncRecordCache::Get(size_t uSlot, CNetObject* pObject)
{
    if (uSlot >= NET_OBJECT_POOL_SIZE)
        return nullptr;
    SEntry& entry = m_Entries[uSlot];
    if (entry.m_uiPass == m_uiPass)
        return entry.m_bValid ? &entry.m_Record : nullptr;
    entry.m_uiPass = m_uiPass;
    auto uStart = static_cast<size_t>(m_pBytes->Tell());
    bool bWritten = pObject->WriteIdentifier(m_pBytes) && pObject->WriteSyncPacket(m_pBytes);
    size_t uSize = static_cast<size_t>(m_pBytes->Tell()) - uStart;
    // A failed write or one over the size limit is remembered as invalid for this pass, so later
    // Gets return null without writing again.
    entry.m_bValid = bWritten && uSize <= MAX_RECORD_SIZE;
    if (!entry.m_bValid)
    {
        // Rewinding to the record's start lets the next record overwrite the partial bytes.
        m_pBytes->Seek(static_cast<long>(uStart), SEEK_ORIGIN_BEGIN);
        return nullptr;
    }
    SRecord& record = entry.m_Record;
    record.m_uiOffset = static_cast<uint32_t>(uStart);
    record.m_uiSize = static_cast<uint32_t>(uSize);
    record.m_ullHash = CSyncSchedule::HashRecord(m_pBytes->GetData() + uStart, uSize);
    // m_bPlaced is false when the object reports no position; m_vecPosition is then not to be
    // used.
    record.m_bPlaced = pObject->GetPosition(record.m_vecPosition);
    return &record;
}

const uint8_t* CSyncRecordCache::GetBytes(const SRecord& record) const
{
    return m_pBytes->GetData() + record.m_uiOffset;
}
} // namespace Orvane3D
