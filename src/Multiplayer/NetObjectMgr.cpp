/*
 * Manages the server's networked elements: it registers them into a fixed pool of slots, keeps
 * lookup tables by id and by name, and decides for each client which elements exist there and
 * which client syncs them. Per-slot bit sets (live, created for each machine, synced by each
 * machine, unsynced) mirror element state, so streaming and sync passes walk words of 64 slots
 * instead of every element. UpdateStreaming fills a spatial grid once, then for each machine
 * creates elements that came in range and deletes those that left, and finally assigns syncers.
 * SendAllSync sends each client only cached records whose hash changed, with far elements sent
 * only on their scheduled turns. Incoming sync, delete, syncer-request and streaming-state packets
 * arrive through HandleElementPacket, and the On...Changed methods keep the tables in step when an
 * element's id, name, created-for set or syncer changes.
 */
#include "Multiplayer/NetObjectMgr.h"

#include "Engine/ArgumentMap.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/MemoryStream.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Engine/UnlimitedStream.h"
#include "Multiplayer/ArgumentNetObject.h"
#include "Multiplayer/ClientScriptAPI.h"
#include "Multiplayer/ElementScriptAPI.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectEvents.h"
#include "Multiplayer/NetObjectScriptAPI.h"
#include "Multiplayer/NetObjectSender.h"
#include "Multiplayer/ScriptNetObjectFlags.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Orvane3D
{
namespace
{
// AllocateId starts its search over from 1 once the next id has passed this bound. The search
// itself may still go past it when the ids below it are taken.
constexpr int32_t MAX_ALLOCATED_ID = 32767;
// Size of the two i32 fields (type and id) at the start of each incoming sync record; a size
// smaller than this is malformed.
constexpr size_t RECORD_HEADER_SIZE = 8;
// Largest record body that still fits its u16 size prefix.
constexpr size_t MAX_RECORD_SIZE = 0xFFFF;
// How many slots ahead of the current one ForEachPrefetched asks for the element's memory.
constexpr size_t PREFETCH_DISTANCE = 4;

// The object's head (its virtual table), the element fields that follow the engine object's own, and the first
// fields of the game class.
void PrefetchElement(const CNetObject* pObject)
{
    const auto* pBytes = reinterpret_cast<const char*>(pObject);
    __builtin_prefetch(pBytes);
    __builtin_prefetch(pBytes + sizeof(CBaseObject));
    // A second cache line past the engine object covers element fields beyond its first 64 bytes.
    __builtin_prefetch(pBytes + sizeof(CBaseObject) + 64);
    __builtin_prefetch(pBytes + sizeof(CNetObject));
}

// Drops a table entry only while it still names the element: another element may have taken the key since.
template <typename Map, typename Key> void EraseIfOwned(Map& table, const Key& key, const CNetObject* pObject)
{
    auto it = table.find(key);
    // Example: if A gave up the name "x" after B had registered "x", the entry names B and is
    // kept.
    if (it != table.end() && it->second == pObject)
        table.erase(it);
}

// A packet of records or ids behind a u16 count that is written once the batch is complete. The packet and the
// scratch buffer are made with the first record: most batches of a streaming pass stay empty.
class CRecordBatch
{
public:
    // Nothing is allocated here; the packet and the scratch buffer are created on the first record
    // or id.
    explicit CRecordBatch(uint32_t uiPacketId) : m_uiPacketId(uiPacketId) {}

    // The body goes through a scratch buffer first so that a record too large for its u16 size is dropped whole.
    bool AddRecord(CNetObject* pObject, bool bCreate)
    {
        // The scratch stream is shared by all records of the batch and is never rewound, so each
        // record starts at the current end and uStart marks it.
        if (m_pScratch == nullptr)
            m_pScratch = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
        auto uStart = static_cast<size_t>(m_pScratch->Tell());
        // The identifier comes first, the create body only for create packets, then the sync body.
        // The && chain stops at the first writer that fails.
        bool bWritten = pObject->WriteIdentifier(m_pScratch) && (!bCreate || pObject->WriteCreatePacket(m_pScratch)) &&
                        pObject->WriteSyncPacket(m_pScratch);
        size_t uSize = static_cast<size_t>(m_pScratch->Tell()) - uStart;
        // On failure the bytes stay in the scratch stream but never reach the packet, and the
        // count is unchanged.
        if (!bWritten || !AddBytes(m_pScratch->GetData() + uStart, uSize))
        {
            LogError("Element %i: record of %zu bytes dropped", pObject->GetId(), uSize);
            return false;
        }
        return true;
    }

    // A record written before, behind its u16 size.
    bool AddBytes(const uint8_t* pBytes, size_t uSize)
    {
        // Refuses a body over 65535 bytes, or any record once the count has reached 65535, since
        // the count could not grow. On refusal nothing is written to the packet.
        if (uSize > MAX_RECORD_SIZE || m_usCount == std::numeric_limits<uint16_t>::max())
            return false;
        // The first call creates the packet together with its zero count placeholder.
        CBinaryWriter writer(GetPacket());
        writer.WriteUInt16(static_cast<uint16_t>(uSize));
        writer.Write(pBytes, uSize);
        ++m_usCount;
        return true;
    }

    // An id is a bare i32 with no size prefix, as delete packets carry it.
    void AddId(int32_t iId)
    {
        CBinaryWriter(GetPacket()).WriteInt32(iId);
        ++m_usCount;
    }

    uint16_t GetCount() const { return m_usCount; }

    // Writes the final count over the placeholder and returns the packet positioned at its end.
    // With nothing added, it still creates a packet with count 0; the callers here only finish
    // after adding a record or an id.
    Packet* Finish()
    {
        Packet* pPacket = GetPacket();
        // The placeholder is the first thing GetPacket writes, so it sits right after the packet
        // header.
        pPacket->Seek(PACKET_HEADER_SIZE, SEEK_ORIGIN_BEGIN);
        CBinaryWriter(pPacket).WriteUInt16(m_usCount);
        // Back to the end so that anything written later is appended.
        pPacket->Seek(0, SEEK_ORIGIN_END);
        return pPacket;
    }

private:
    Packet* GetPacket()
    {
        if (m_pPacket == nullptr)
        {
            m_pPacket = Strong<Packet>::Adopt(new Packet(m_uiPacketId));
            // Placeholder for the count that Finish writes.
            CBinaryWriter(m_pPacket).WriteUInt16(0);
        }
        return m_pPacket;
    }

    uint32_t m_uiPacketId;
    // Held by the batch; Finish hands out a plain pointer that stays valid only while the batch
    // lives.
    Strong<Packet> m_pPacket;
    // Accumulates the record bodies of the whole batch.
    Strong<CUnlimitedStream> m_pScratch;
    // Records and ids added so far; it becomes the packet's u16 count.
    uint16_t m_usCount = 0;
};
} // namespace

// The set's slots are copied out first, so fn may change the set while the walk runs. Each slot is
// tested again before fn is called, so slots removed meanwhile are skipped, and slots added
// meanwhile are not visited. Example: with slots {3, 9, 20, 41, 70}, visiting slot 3 also
// prefetches the element in slot 70.
template <typename Fn>
void CNetObjectMgr::ForEachPrefetched(const CPoolSlotSet& set, std::vector<size_t>& slots, Fn&& fn)
{
    slots.clear();
    set.ForEach([&slots](size_t uSlot) { slots.push_back(uSlot); });
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (i + PREFETCH_DISTANCE < slots.size())
            PrefetchElement(m_Pool[slots[i + PREFETCH_DISTANCE]]);
        if (set.Test(slots[i]))
            fn(m_Pool[slots[i]]);
    }
}

CNetObjectMgr::CNetObjectMgr()
{
    // -1 in a slot means that no machine syncs that slot.
    m_SyncerOf.fill(-1);
}

CNetObjectMgr::~CNetObjectMgr()
{
    // DestroyObject can refuse an element, so the lookup tables are cleared afterwards regardless.
    DestroyAll();
    m_ElementsById.clear();
    m_ElementsByName.clear();
    m_WaitingForParent.clear();
}

CArgument* CNetObjectMgr::CreateArgument(unsigned char type)
{
    if (type != ARGUMENT_NETOBJECT)
        return nullptr;
    // Any other type yields nullptr. The new argument starts with no element and an invalid id.
    return new CArgumentNetObject(this, nullptr, INVALID_NETWORK_ID);
}

void CNetObjectMgr::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    // The returned class handles are kept for later use by the manager.
    m_pClientClass = CClientScriptAPI::RegisterClass(this, pGlobal);
    m_pElementClass = CElementScriptAPI::RegisterClass(this, pGlobal);
    m_pNetObjectFlagsClass = CScriptNetObjectFlags::RegisterClass(pGlobal);
    CNetObjectScriptAPI::Register(this, pScripting);
}

void CNetObjectMgr::SetSyncSettings(eNetSyncMethod method, ePacketPriority priority, uint32_t uiFlags)
{
    // These settings are used by SendAllSync's interval sync and by the full sync sent back under
    // the replay method.
    m_SyncMethod = method;
    m_SyncPriority = priority;
    m_uiSyncFlags = uiFlags;
}

CNetMachine* CNetObjectMgr::GetMachine(int iIndex) const
{
    return m_pMachines != nullptr ? m_pMachines->GetMachine(iIndex) : nullptr;
}

bool CNetObjectMgr::SendTo(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                           uint8_t ucChannel)
{
    // A null machine counts as a failed send.
    return pMachine != nullptr && pMachine->SendPacket(pPacket, priority, uiFlags, ucChannel);
}

bool CNetObjectMgr::SendObjectRelatedPacket(Packet* pPacket, CNetObject* pObject)
{
    // Outside server mode this returns false. In server mode it returns true even when nothing is
    // sent, as happens for a local element or when no machines are set.
    if (!m_bServerMode || m_pMachines == nullptr || pObject->IsLocal())
        return m_bServerMode;
    // The loop visits the machines the element was created for, and ends when GetNextCreatedFor
    // returns a negative index. Machines that have not joined and console machines are skipped.
    for (int i = pObject->GetFirstCreatedFor(); i >= 0; i = pObject->GetNextCreatedFor(i + 1))
    {
        CNetMachine* pMachine = m_pMachines->GetMachine(i);
        if (pMachine != nullptr && pMachine->m_bJoined && !pMachine->m_bConsole)
            SendTo(pMachine, pPacket);
    }
    return true;
}

void CNetObjectMgr::SendPacketExcluding(Packet* pPacket, CNetMachine* pExcept)
{
    if (!m_bServerMode || m_pMachines == nullptr)
        return;
    // Only pExcept and console machines are left out; whether a machine has joined is not checked
    // here.
    for (int i = 0; i < MAX_MACHINES; ++i)
    {
        CNetMachine* pMachine = m_pMachines->GetMachine(i);
        if (pMachine != nullptr && pMachine != pExcept && !pMachine->m_bConsole)
            SendTo(pMachine, pPacket);
    }
}

void CNetObjectMgr::SendEveryonePacket(Packet* pPacket)
{
    // Goes through the sender's broadcast as a low-priority reliable packet on channel 0.
    if (m_bServerMode && m_pSender != nullptr)
        m_pSender->Broadcast(pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
}

// Returns the lowest free slot: the first word that is not full, then the lowest clear bit of that
// word. Example: word 2 holding 0b0111 gives ~word with its lowest set bit at 3, so slot 131. A
// full pool returns NET_OBJECT_POOL_SIZE.
size_t CNetObjectMgr::FindFreeSlot() const
{
    for (size_t w = 0; w < CPoolSlotSet::WORDS; ++w)
    {
        if (!m_Live.IsFull(w))
            return w * 64 + static_cast<size_t>(__builtin_ctzll(~m_Live.GetWord(w)));
    }
    return NET_OBJECT_POOL_SIZE;
}

int32_t CNetObjectMgr::AllocateId()
{
    // A counter of 0 (after a reset) or one beyond MAX_ALLOCATED_ID restarts at 1.
    int32_t iCandidate = (m_iNextId < 1 || m_iNextId > MAX_ALLOCATED_ID) ? 1 : m_iNextId;
    // Takes the first id the table does not hold. Example: with the counter at 5 and ids 5 and 6
    // in use, it returns 7 and the counter becomes 8.
    while (m_ElementsById.count(iCandidate) != 0)
        iCandidate = iCandidate == std::numeric_limits<int32_t>::max() ? 1 : iCandidate + 1;
    m_iNextId = iCandidate == std::numeric_limits<int32_t>::max() ? 1 : iCandidate + 1;
    return iCandidate;
}

bool CNetObjectMgr::RegisterNetObject(CNetObject* pObject)
{
    if (pObject == nullptr)
        return false;
    // Registering twice is harmless: the second call only reports success.
    if (pObject->HasFlag(NETOBJECT_REGISTERED))
        return true;
    size_t uSlot = FindFreeSlot();
    if (uSlot >= NET_OBJECT_POOL_SIZE)
    {
        LogError("The element pool is full (%zu elements)", NET_OBJECT_POOL_SIZE);
        return false;
    }
    // The slot, the live bit and the grid entry are set before any callback runs, so later steps
    // can use m_uPoolIndex.
    m_Pool[uSlot] = pObject;
    m_Live.Set(uSlot);
    m_Grid.SetReported(uSlot, pObject->ReportsStreamingState());
    m_bGridFresh = false;
    ++m_uCount;
    pObject->m_uPoolIndex = uSlot;
    pObject->SetFlag(NETOBJECT_REGISTERED, true);
    // The pool holds its own reference, which ReleaseFromPool gives back.
    pObject->AddRef();
    // Copies into the per-machine bit sets any created-for state the element already had before it
    // was registered.
    for (int i = pObject->GetFirstCreatedFor(); i >= 0; i = pObject->GetNextCreatedFor(i + 1))
        m_CreatedFor[static_cast<size_t>(i)].Set(uSlot);
    OnSyncerChanged(pObject);
    // Only local elements get a fresh id, and only once machines and a sender exist; other
    // elements keep the id they came with.
    if (pObject->IsLocal() && m_pMachines != nullptr && m_pSender != nullptr)
        pObject->SetId(AllocateId());
    pObject->CreateNetBlender();
    pObject->CreateNetSyncData();
    pObject->OnCreated();
    // Only non-local elements take part in parent linking.
    if (!pObject->IsLocal())
        ResolveParents(pObject);
    return true;
}

// Links in both directions. The element attaches to its parent if that one is registered, and
// otherwise waits under the parent's id; then any children waiting under the element's own id are
// attached to it. Example: child 12 with parent 7 arrives first and waits under 7; when 7
// registers, 12 gets SetParent(7).
void CNetObjectMgr::ResolveParents(CNetObject* pObject)
{
    int32_t iParentId = pObject->m_iParentId;
    if (iParentId >= 0)
    {
        CNetObject* pParent = FromId(iParentId);
        if (pParent != nullptr && pParent->HasFlag(NETOBJECT_REGISTERED))
            pObject->SetParent(pParent);
        else
            m_WaitingForParent.emplace(iParentId, pObject);
    }
    auto range = m_WaitingForParent.equal_range(pObject->GetId());
    // The children are copied out and their entries erased before SetParent runs, so nothing done
    // during SetParent can invalidate the range being walked.
    std::vector<CNetObject*> children;
    for (auto it = range.first; it != range.second; ++it)
        children.push_back(it->second);
    m_WaitingForParent.erase(range.first, range.second);
    for (CNetObject* pChild : children)
        pChild->SetParent(pObject);
}

void CNetObjectMgr::StopWaitingForParent(CNetObject* pObject)
{
    // Removes only this element's entry under its parent id. It returns right after the erase,
    // because the iterator is invalid from then on.
    auto range = m_WaitingForParent.equal_range(pObject->m_iParentId);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == pObject)
        {
            m_WaitingForParent.erase(it);
            return;
        }
    }
}

bool CNetObjectMgr::DestroyObject(CNetObject* pObject, bool bInform, bool bForce)
{
    // The DELETING flag stops re-entry from handlers; it stays set after a successful destroy.
    if (pObject == nullptr || pObject->HasFlag(NETOBJECT_DELETING) || !pObject->CanBeDeleted())
        return false;
    // Handlers and ReleaseFromPool drop references, so this keeps the element alive until the
    // function returns.
    Strong<CNetObject> pKeepAlive = Strong<CNetObject>::Share(pObject);
    pObject->SetFlag(NETOBJECT_DELETING, true);
    OnEventRaised();
    // The destroy event is raised for every element. A veto stops only a local element, and only
    // when bForce is false; other elements are destroyed regardless.
    bool bAllowed = m_pEvents == nullptr || m_pEvents->OnElementDestroy(pObject);
    if (pObject->IsLocal() && !bForce && !bAllowed)
    {
        pObject->SetFlag(NETOBJECT_DELETING, false);
        return false;
    }
    // Server-side elements are deleted on every client through one delete packet, and then
    // forgotten as created anywhere.
    if (m_bServerMode && !pObject->IsLocal())
    {
        CRecordBatch batch(PACKET_ELEMENT_DELETE);
        batch.AddId(pObject->GetId());
        SendEveryonePacket(batch.Finish());
        pObject->ClearCreatedFor();
    }
    // An element that was never registered only keeps its DELETING flag.
    if (pObject->HasFlag(NETOBJECT_REGISTERED))
        ReleaseFromPool(pObject);
    return true;
}

void CNetObjectMgr::ReleaseFromPool(CNetObject* pObject)
{
    // Machines that use this element as their player stop doing so before the element goes away.
    for (int i = 0; m_pMachines != nullptr && i < MAX_MACHINES; ++i)
    {
        CNetMachine* pMachine = m_pMachines->GetMachine(i);
        if (pMachine != nullptr && pMachine->m_pPlayer.Get() == pObject)
            pMachine->SetPlayer(nullptr);
    }
    if (m_pEvents != nullptr)
        m_pEvents->OnElementRemoved(pObject);
    pObject->m_Data.Clear();
    pObject->Remove();
    StopWaitingForParent(pObject);
    pObject->SetId(INVALID_NETWORK_ID);
    pObject->ResetMachineStates();
    // A script may still hold the element: its flags object, the machines and anything else that refers to it
    // weakly must see it gone, and it no longer belongs to its resource.
    pObject->ClearWeakReferences();
    pObject->SetResource(nullptr);
    // The slot's bits and its syncer record are cleared together, so that no bit set still points
    // at an empty slot.
    size_t uSlot = pObject->m_uPoolIndex;
    m_Pool[uSlot] = nullptr;
    m_Live.Clear(uSlot);
    m_Unsynced.Clear(uSlot);
    // With nullptr, the slot's bit leaves its former syncer's m_SyncedBy set and m_SyncerOf
    // returns to -1.
    RecordSyncer(uSlot, nullptr);
    m_bGridFresh = false;
    --m_uCount;
    pObject->SetFlag(NETOBJECT_REGISTERED, false);
    // The pool's reference is released last, since it may be the final one.
    pObject->Release();
    // Once no ids are left in the table, the id counter starts over.
    if (m_ElementsById.empty())
        m_iNextId = 0;
}

void CNetObjectMgr::DestroyAll()
{
    // Elements that cannot be deleted, or local ones whose destroy handler refuses, stay in the
    // pool.
    m_Live.ForEach([this](size_t uSlot) { DestroyObject(m_Pool[uSlot], true, false); });
}

void CNetObjectMgr::SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject)
{
    if (pMachine == nullptr || pObject == nullptr)
        return;
    // Create packets are only for server-side elements; a local one is a soft assertion.
    if (pObject->IsLocal())
    {
        SoftAssert(false, "!pObject->IsLocal()", __FILE__, __func__, __LINE__);
        return;
    }
    // Nothing is sent if the client already has the element, or if the stream-in test or its
    // handler refuses.
    if (pObject->IsCreatedFor(pMachine) || !OnStreamObjectInForClient(pObject, pMachine))
        return;
    CRecordBatch batch(PACKET_ELEMENT_CREATE);
    if (!batch.AddRecord(pObject, true))
        return;
    SendTo(pMachine, batch.Finish());
    // The element counts as created only after its packet was handed to the machine.
    pObject->SetCreatedFor(pMachine, true);
    // The first client to get an element that has no syncer becomes its syncer, unless the syncer
    // is forced.
    if (pObject->GetSyncer() == nullptr && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
        pObject->SetSyncer(pMachine, false);
}

CNetObject* CNetObjectMgr::FromId(int32_t iId) const
{
    // Negative ids are never looked up.
    if (iId < 0)
        return nullptr;
    auto it = m_ElementsById.find(iId);
    return it != m_ElementsById.end() ? it->second : nullptr;
}

CNetObject* CNetObjectMgr::FromName(const char* szName) const
{
    if (szName == nullptr)
        return nullptr;
    auto it = m_ElementsByName.find(szName);
    return it != m_ElementsByName.end() ? it->second : nullptr;
}

CNetObject* CNetObjectMgr::GetPoolObject(size_t uSlot) const
{
    // Both an index out of range and an empty slot give nullptr.
    return uSlot < NET_OBJECT_POOL_SIZE ? m_Pool[uSlot] : nullptr;
}

void CNetObjectMgr::OnIdChanged(CNetObject* pObject, int32_t iOldId, int32_t iNewId)
{
    // The old id is dropped only if it still names this element, while the new id overwrites
    // whichever element held it before.
    if (iOldId != INVALID_NETWORK_ID)
        EraseIfOwned(m_ElementsById, iOldId, pObject);
    if (iNewId != INVALID_NETWORK_ID)
        m_ElementsById[iNewId] = pObject;
}

void CNetObjectMgr::OnNameChanged(CNetObject* pObject, const char* szOldName, const char* szNewName)
{
    // Like OnIdChanged, but for names: the old entry goes only if this element still owns it, and
    // the new name takes over any existing entry.
    if (szOldName != nullptr)
        EraseIfOwned(m_ElementsByName, std::string(szOldName), pObject);
    if (szNewName != nullptr)
        m_ElementsByName[szNewName] = pObject;
}

void CNetObjectMgr::OnCreatedForChanged(CNetObject* pObject, int iIndex, bool bCreated)
{
    // iIndex is used unchecked, so it must be a valid machine index.
    CPoolSlotSet& set = m_CreatedFor[static_cast<size_t>(iIndex)];
    if (bCreated)
        set.Set(pObject->m_uPoolIndex);
    else
        set.Clear(pObject->m_uPoolIndex);
    // Whether the client just got the element or lost it, its next record goes out in full.
    m_SyncSchedule.Forget(iIndex, pObject->m_uPoolIndex);
    // Whether the element counts as unsynced depends on its being created anywhere, so that state
    // is updated too.
    OnSyncerChanged(pObject);
}

void CNetObjectMgr::OnSyncerChanged(CNetObject* pObject)
{
    // m_Unsynced holds elements that some client has but that nobody syncs; SelectSyncers walks
    // it.
    if (pObject->GetSyncer() == nullptr && pObject->IsCreatedForAnyone())
        m_Unsynced.Set(pObject->m_uPoolIndex);
    else
        m_Unsynced.Clear(pObject->m_uPoolIndex);
    RecordSyncer(pObject->m_uPoolIndex, pObject->GetSyncer());
}

// Keeps m_SyncerOf and m_SyncedBy in step; a machine index out of range counts as no syncer.
// Example: a syncer change from 2 to 5 clears the slot's bit in m_SyncedBy[2], sets it in
// m_SyncedBy[5], and stores 5.
void CNetObjectMgr::RecordSyncer(size_t uSlot, const CNetMachine* pSyncer)
{
    int iOld = m_SyncerOf[uSlot];
    int iNew =
        pSyncer != nullptr && pSyncer->m_iIndex >= 0 && pSyncer->m_iIndex < MAX_MACHINES ? pSyncer->m_iIndex : -1;
    if (iOld == iNew)
        return;
    if (iOld >= 0)
        m_SyncedBy[static_cast<size_t>(iOld)].Clear(uSlot);
    if (iNew >= 0)
        m_SyncedBy[static_cast<size_t>(iNew)].Set(uSlot);
    m_SyncerOf[uSlot] = static_cast<int16_t>(iNew);
}

int CNetObjectMgr::GetClientDimension(CNetMachine* pMachine)
{
    CNetObject* pPlayer = pMachine->GetPlayerElement();
    // A machine without a player element gets dimension -1.
    return pPlayer != nullptr ? pPlayer->GetEffectiveDimension() : -1;
}

bool CNetObjectMgr::SameDimension(CNetObject* pObject, CNetMachine* pMachine)
{
    // Elements flagged for all dimensions match every client.
    return pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) ||
           pObject->GetEffectiveDimension() == GetClientDimension(pMachine);
}

bool CNetObjectMgr::AllowedByEvent(bool (INetObjectEvents::*pfnEvent)(CNetObject*, CNetMachine*), CNetObject* pObject,
                                   CNetMachine* pMachine)
{
    // Without an events object every stream event is allowed.
    if (m_pEvents == nullptr)
        return true;
    // A handler may move elements, so raising the event can mark the grid stale.
    OnEventRaised();
    return (m_pEvents->*pfnEvent)(pObject, pMachine);
}

void CNetObjectMgr::OnEventRaised()
{
    if (m_pEvents != nullptr && m_pEvents->HasStreamingHandlers())
        m_bGridFresh = false;
}

void CNetObjectMgr::OnStreamingStateChanged(CNetObject* pObject)
{
    size_t uSlot = pObject->m_uPoolIndex;
    // Ignores an element that is not in the pool at its recorded slot.
    if (uSlot >= NET_OBJECT_POOL_SIZE || m_Pool[uSlot] != pObject)
        return;
    m_Grid.MarkChanged(uSlot);
    m_bGridFresh = false;
}

void CNetObjectMgr::RefreshGrid()
{
    m_Grid.Update(m_Live, m_Pool);
    m_bGridFresh = true;
    // The new generation makes cached candidate sets stale.
    ++m_uGridGeneration;
}

bool CNetObjectMgr::CandidatesKey::operator==(const CandidatesKey& other) const
{
    // Only x and y of the position are compared, so a change in height alone reuses the cached
    // candidates.
    return iMachine == other.iMachine && uGeneration == other.uGeneration && iDimension == other.iDimension &&
           bKnown == other.bKnown &&
           (!bKnown || (vecPosition.x == other.vecPosition.x && vecPosition.y == other.vecPosition.y));
}

void CNetObjectMgr::CollectStreamInCandidates(CNetMachine* pMachine, CPoolSlotSet& candidates)
{
    // Outside a streaming pass nothing tells whether elements moved since the grid was filled.
    if (!m_bInStreamingPass || !m_bGridFresh)
        RefreshGrid();
    // Candidate sets are cached per call key: the same machine, grid generation, dimension and
    // player x/y reuse the last set. Outside a pass, each call refreshes the grid and so bumps the
    // generation, which always misses the cache.
    CNetObject* pPlayer = pMachine->GetPlayerElement();
    CandidatesKey key;
    key.iMachine = pMachine->m_iIndex;
    key.uGeneration = m_uGridGeneration;
    key.iDimension = GetClientDimension(pMachine);
    // With no player, or no position for it, the grid is given no position.
    key.bKnown = pPlayer != nullptr && pPlayer->GetPosition(key.vecPosition);
    if (!(key == m_CandidatesKey))
    {
        m_Grid.Collect(key.iDimension, key.bKnown ? &key.vecPosition : nullptr, m_Candidates);
        // The grid places an element kept for its syncer by distance, as every other client sees it.
        m_Candidates.Add(m_SyncedBy[static_cast<size_t>(key.iMachine)]);
        m_CandidatesKey = key;
    }
    // The caller gets its own copy, so m_Candidates can be rebuilt for the next machine.
    candidates = m_Candidates;
}

// Applies the same tests as StaysCreated, except that the distance must be strictly below the
// stream-in distance, and that an element whose distance cannot be measured is not created.
// Example: with an in distance of 100 and an out distance of 120, an element at 110 is not
// created, but one already created stays.
bool CNetObjectMgr::MayStreamIn(CNetObject* pObject, CNetMachine* pMachine)
{
    if (!SameDimension(pObject, pMachine))
        return false;
    if (!pObject->HasFlag(NETOBJECT_NETWORKED) || !pObject->CanExistForMachine(pMachine))
        return false;
    bool bSyncerKeeps = pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine;
    if (!pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) || bSyncerKeeps)
        return true;
    float fDistance = 0.0f;
    return pObject->GetDistanceToMachine(pMachine, fDistance) && fDistance < pObject->GetStreamInDistance();
}

bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine)
{
    // The stream-in handler is asked only after the plain test passes.
    return MayStreamIn(pObject, pMachine) && AllowedByEvent(&INetObjectEvents::OnElementStreamIn, pObject, pMachine);
}

void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t iTypeMask)
{
    // Only joined machines that have streaming turned on and a valid index take part.
    if (pMachine == nullptr || !pMachine->m_bJoined || !pMachine->m_bStreamingEnabled || pMachine->m_iIndex < 0 ||
        pMachine->m_iIndex >= MAX_MACHINES)
        return;
    const CPoolSlotSet& created = m_CreatedFor[static_cast<size_t>(pMachine->m_iIndex)];
    CPoolSlotSet candidates;
    CollectStreamInCandidates(pMachine, candidates);
    // Snapshot of the grid generation, used to notice a refresh during the walk.
    const uint64_t uGeneration = m_uGridGeneration;
    CRecordBatch batch(PACKET_ELEMENT_CREATE);
    bool bPlayerCreated = false;
    auto visit = [&](size_t uSlot)
    {
        CNetObject* pObject = m_Pool[uSlot];
        // The cheap tests come first. The handler is reached only for elements that pass them.
        if (created.Test(uSlot) || pObject->IsLocal() || !pObject->IsType(iTypeMask) || !MayStreamIn(pObject, pMachine))
            return;
        // A stream-in handler may destroy the element.
        Strong<CNetObject> pKeepAlive = Strong<CNetObject>::Share(pObject);
        // After the handler runs, the element may have been unregistered, or may have turned
        // local.
        if (!AllowedByEvent(&INetObjectEvents::OnElementStreamIn, pObject, pMachine) ||
            !pObject->HasFlag(NETOBJECT_REGISTERED) || pObject->IsLocal())
            return;
        if (pObject->GetSyncer() == nullptr && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
            pObject->SetSyncer(pMachine, false);
        // An element whose record is dropped is not marked created, so a later pass tries it
        // again.
        if (!batch.AddRecord(pObject, true))
            return;
        pObject->SetCreatedFor(pMachine, true);
        // Remembers whether the client's own player element was among those created.
        bPlayerCreated = bPlayerCreated || pObject == pMachine->m_pPlayer.Get();
    };
    // The registered elements in slot order, narrowed to the candidates while the grid holds: once a handler has
    // run (or the grid was updated for another walk), the rest of the pass looks at every element, as the candidates
    // may no longer tell where they stand.
    bool bNarrowed = true;
    for (size_t w = 0; w < CPoolSlotSet::WORDS; ++w)
    {
        // uVisited masks every bit up to the last visited slot. The word is recomputed after each
        // visit, so each slot is still visited at most once.
        uint64_t uVisited = 0;
        for (;;)
        {
            // Once narrowing stops it stays off for the rest of the walk, because && never turns
            // it back on.
            bNarrowed = bNarrowed && m_bGridFresh && m_uGridGeneration == uGeneration;
            // Elements already created are passed over without looking at them.
            uint64_t uBits = m_Live.GetWord(w) & ~created.GetWord(w) & ~uVisited &
                             (bNarrowed ? candidates.GetWord(w) : ~uint64_t{0});
            if (uBits == 0)
                break;
            auto uBit = static_cast<unsigned>(__builtin_ctzll(uBits));
            // Example: uBit 5 gives (2 << 5) - 1 = 0b111111, which masks bits 0 to 5. Bit 63 would
            // shift out of range, so it masks the whole word.
            uVisited |= uBit == 63 ? ~uint64_t{0} : (uint64_t{2} << uBit) - 1;
            visit(w * 64 + uBit);
        }
    }
    if (batch.GetCount() == 0)
        return;
    SendTo(pMachine, batch.Finish());
    // The player is sent only after the create packet that holds its element.
    if (bPlayerCreated)
        pMachine->SendPlayer();
}

// Applies the tests MayStreamIn applies, except that the distance may reach the stream-out
// distance. An element whose distance cannot be measured stays.
bool CNetObjectMgr::StaysCreated(CNetObject* pObject, CNetMachine* pMachine)
{
    if (!SameDimension(pObject, pMachine))
        return false;
    if (!pObject->HasFlag(NETOBJECT_NETWORKED) || !pObject->CanExistForMachine(pMachine))
        return false;
    if (!pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING))
        return true;
    if (pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine)
        return true;
    float fDistance = 0.0f;
    return !pObject->GetDistanceToMachine(pMachine, fDistance) || fDistance <= pObject->GetStreamOutDistance();
}

// True when the client must be told to delete the element.
bool CNetObjectMgr::StreamOut(CNetObject* pObject, CNetMachine* pMachine)
{
    // If the handler refuses, or the element was unregistered meanwhile, the client keeps it and
    // nothing is sent.
    if (!AllowedByEvent(&INetObjectEvents::OnElementStreamOut, pObject, pMachine) ||
        !pObject->HasFlag(NETOBJECT_REGISTERED))
        return false;
    pObject->SetCreatedFor(pMachine, false);
    // A client that loses the element also stops syncing it.
    if (pObject->GetSyncer() == pMachine)
        pObject->SetSyncer(nullptr, false);
    // A transient element that nobody has any more is destroyed. On success the destroy has
    // already sent a delete to everyone, so no id goes into this batch; if refused, this client is
    // still told.
    if (pObject->HasFlag(NETOBJECT_TRANSIENT) && !pObject->IsCreatedForAnyone())
        return !DestroyObject(pObject, true, false);
    return true;
}

void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* pMachine)
{
    if (!m_bServerMode || pMachine == nullptr || !pMachine->m_bJoined || pMachine->m_iIndex < 0 ||
        pMachine->m_iIndex >= MAX_MACHINES)
        return;
    CRecordBatch batch(PACKET_ELEMENT_DELETE);
    // In a pass, the grid holds what the test of a plain element needs until a handler runs or the pool changes.
    const bool bGridHeld = m_bInStreamingPass && m_bGridFresh;
    const uint64_t uGeneration = m_uGridGeneration;
    // Dimension and player position are taken once, for the grid's tests.
    const int32_t iDimension = GetClientDimension(pMachine);
    CNetObject* pPlayer = pMachine->GetPlayerElement();
    CVector3D vecPlayer;
    const bool bPlayerPlaced = pPlayer != nullptr && pPlayer->GetPosition(vecPlayer);
    const CVector3D* pPlayerPosition = bPlayerPlaced ? &vecPlayer : nullptr;
    auto gridHolds = [&] { return bGridHeld && m_bGridFresh && m_uGridGeneration == uGeneration; };
    const CPoolSlotSet& created = m_CreatedFor[static_cast<size_t>(pMachine->m_iIndex)];
    // The members in ascending order; members removed by a handler are skipped when reached.
    for (size_t w = 0; w < CPoolSlotSet::WORDS; ++w)
    {
        const uint64_t uMembers = created.GetWord(w);
        uint64_t uBits = uMembers;
        // While the grid holds, the plain members that stay are known without touching them: only the others are
        // looked at one by one.
        bool bHeld = uBits != 0 && gridHolds();
        // StayingInWord returns the members that the grid already knows will stay; they are
        // removed from the word before the loop.
        if (bHeld)
            uBits &= ~m_Grid.StayingInWord(w, uBits, iDimension, pPlayerPosition);
        while (uBits != 0)
        {
            auto uBit = static_cast<unsigned>(__builtin_ctzll(uBits));
            // Clears the lowest set bit, which is the slot being handled.
            uBits &= uBits - 1;
            size_t uSlot = w * 64 + uBit;
            // A handler may already have removed this member.
            if (!created.Test(uSlot))
                continue;
            CNetObject* pObject = m_Pool[uSlot];
            // Plain elements can be decided by the grid. The others, and every element once the
            // grid stops holding, get the full StaysCreated test.
            bool bPlain = gridHolds() && m_Grid.IsPlain(uSlot);
            if (bPlain ? m_Grid.Stays(uSlot, iDimension, pPlayerPosition) : StaysCreated(pObject, pMachine))
                continue;
            int32_t iId = pObject->GetId();
            // The id is read first, because a destroy in StreamOut resets it, and the reference
            // keeps the element alive through StreamOut.
            Strong<CNetObject> pKeepAlive = Strong<CNetObject>::Share(pObject);
            if (StreamOut(pObject, pMachine))
                batch.AddId(iId);
            if (bHeld && !gridHolds())
            {
                // A handler ran: the rest of this word's members get the full test too.
                bHeld = false;
                // Example: at uBit 5, every member above bit 5 is back in uBits, including those
                // the grid had skipped.
                uBits = uBit == 63 ? 0 : uMembers & ~((uint64_t{2} << uBit) - 1);
            }
        }
    }
    if (batch.GetCount() != 0)
        SendTo(pMachine, batch.Finish());
}

void CNetObjectMgr::ManageElements(CNetMachine* pMachine)
{
    if (pMachine == nullptr || !pMachine->m_bJoined)
        return;
    // Vehicles are created first, then the other elements, and deletions come last.
    CreateObjectsAsNeeded(pMachine, ELEMENT_VEHICLE);
    // A stream-in handler may have left the machine no longer joined.
    if (!pMachine->m_bJoined)
        return;
    CreateObjectsAsNeeded(pMachine, ELEMENT_ELEMENT);
    DeleteFarAwayStuff(pMachine);
}

void CNetObjectMgr::SelectSyncers()
{
    // Each element flagged to find a syncer, created somewhere and without a syncer, gets the
    // first machine it was created for. A forced syncer or a machine that is not found leaves it
    // unsynced.
    m_Unsynced.ForEach(
        [this](size_t uSlot)
        {
            CNetObject* pObject = m_Pool[uSlot];
            if (!pObject->HasFlag(NETOBJECT_FIND_SYNCER) || pObject->GetSyncer() != nullptr ||
                pObject->HasFlag(NETOBJECT_FORCED_SYNCER) || pObject->GetFirstCreatedFor() == -1)
                return;
            CNetMachine* pMachine = GetMachine(pObject->GetFirstCreatedFor());
            if (pMachine != nullptr)
                pObject->SetSyncer(pMachine, false);
        });
}

// Sets m_bInStreamingPass so that the streaming steps reuse this pass's grid. Syncers are chosen
// after every machine has been handled.
void CNetObjectMgr::UpdateStreaming()
{
    // Filled once for the whole pass, so that each client costs what lies near it.
    RefreshGrid();
    m_bInStreamingPass = true;
    for (int i = 0; m_pMachines != nullptr && i < MAX_MACHINES; ++i)
    {
        CNetMachine* pMachine = m_pMachines->GetMachine(i);
        if (pMachine != nullptr)
            ManageElements(pMachine);
    }
    m_bInStreamingPass = false;
    SelectSyncers();
}

void CNetObjectMgr::SendSync(CNetMachine* pMachine, ePacketPriority priority, uint32_t uiFlags)
{
    if (pMachine == nullptr || pMachine->m_iIndex < 0 || pMachine->m_iIndex >= MAX_MACHINES)
        return;
    // Sends a full record of every element the machine has, whether or not it changed; this is the
    // reply under the replay method.
    CRecordBatch batch(PACKET_SYNC);
    ForEachPrefetched(m_CreatedFor[static_cast<size_t>(pMachine->m_iIndex)], m_SyncSlots,
                      [&](CNetObject* pObject)
                      {
                          if (pObject->HasFlag(NETOBJECT_SEND_SYNC) && !pObject->IsLocal() &&
                              pObject->CanSendSync(pMachine))
                              batch.AddRecord(pObject, false);
                      });
    if (batch.GetCount() == 0)
        return;
    // Running totals of records and bytes sent, kept across calls.
    m_ullSyncRecordsSent += batch.GetCount();
    SendSyncPacket(pMachine, batch.Finish(), priority, uiFlags);
}

void CNetObjectMgr::SendSyncPacket(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags)
{
    m_ullSyncBytesSent += pPacket->GetSize();
    // Sync packets go out on channel 1.
    SendTo(pMachine, pPacket, priority, uiFlags, 1);
}

void CNetObjectMgr::SendAllSync()
{
    // Only the interval method sends on a schedule; the replay method answers incoming sync
    // packets instead.
    if (m_SyncMethod != NET_SYNC_METHOD_INTERVAL)
        return;
    // Each pass starts both the schedule and the record cache before any client is handled.
    m_SyncSchedule.BeginPass();
    m_SyncRecords.BeginPass();
    const size_t uQueueLimit = m_SyncSchedule.GetTuning().m_uQueueLimit;
    for (int i = 0; m_pMachines != nullptr && i < MAX_MACHINES; ++i)
    {
        CNetMachine* pMachine = m_pMachines->GetMachine(i);
        if (pMachine == nullptr || !pMachine->m_bJoined)
            continue;
        // Latest wins: a client whose queue is behind gets nothing this pass, and what it missed stays unsent, so
        // that the newest records go out once it has caught up.
        if (uQueueLimit != 0 && pMachine->GetQueuedSendBytes() > uQueueLimit)
            continue;
        SendChangedSync(pMachine);
    }
}

// Fills m_SyncCandidates with the elements this machine has that may be sent, each with its cached
// record and its squared distance to the player.
void CNetObjectMgr::CollectSyncCandidates(CNetMachine* pMachine)
{
    m_SyncCandidates.clear();
    CVector3D vecPlayer;
    CNetObject* pPlayer = pMachine->GetPlayerElement();
    const bool bPlaced = pPlayer != nullptr && pPlayer->GetPosition(vecPlayer);
    ForEachPrefetched(m_CreatedFor[static_cast<size_t>(pMachine->m_iIndex)], m_SyncSlots,
                      [&](CNetObject* pObject)
                      {
                          if (!pObject->HasFlag(NETOBJECT_SEND_SYNC) || pObject->IsLocal() ||
                              !pObject->CanSendSync(pMachine))
                              return;
                          // An element without a cached record is left out.
                          const CSyncRecordCache::SRecord* pRecord = m_SyncRecords.Get(pObject->m_uPoolIndex, pObject);
                          if (pRecord == nullptr)
                              return;
                          // What cannot be placed counts as near.
                          float fDistanceSq = 0.0f;
                          if (bPlaced && pRecord->m_bPlaced)
                          {
                              float fX = pRecord->m_vecPosition.x - vecPlayer.x;
                              float fY = pRecord->m_vecPosition.y - vecPlayer.y;
                              float fZ = pRecord->m_vecPosition.z - vecPlayer.z;
                              fDistanceSq = fX * fX + fY * fY + fZ * fZ;
                          }
                          // The pointer refers into m_SyncRecords and is used in the same pass.
                          m_SyncCandidates.push_back({pObject->m_uPoolIndex, pRecord, fDistanceSq});
                      });
}

// Returns the squared radius within which candidates count as near. It is infinity when far
// elements are not slowed (divisor of 1 or less) or when the candidates fit within the near count,
// and it is the fixed radius when the near count is 0. Otherwise the radius widens to reach the
// nth nearest. Example: with a near count of 3, a near distance of 2 (squared 4) and squares 4,
// 25, 9, 100, 1, the third smallest is 9, so 1, 4 and 9 are near.
float CNetObjectMgr::GetNearDistanceSq()
{
    const SSyncTuning& tuning = m_SyncSchedule.GetTuning();
    float fNearSq = tuning.m_fNearDistance * tuning.m_fNearDistance;
    if (tuning.m_uiFarDivisor <= 1 || m_SyncCandidates.size() <= tuning.m_uiNearCount)
        return std::numeric_limits<float>::infinity();
    if (tuning.m_uiNearCount == 0)
        return fNearSq;
    m_SyncDistances.clear();
    for (const SSyncCandidate& candidate : m_SyncCandidates)
        m_SyncDistances.push_back(candidate.m_fDistanceSq);
    // Here size > m_uiNearCount >= 1, so the index is in range.
    auto nth = m_SyncDistances.begin() + static_cast<std::ptrdiff_t>(tuning.m_uiNearCount - 1);
    // Reorders only the copied distances; m_SyncCandidates keeps its order.
    std::nth_element(m_SyncDistances.begin(), nth, m_SyncDistances.end());
    return std::max(fNearSq, *nth);
}

void CNetObjectMgr::SendChangedSync(CNetMachine* pMachine)
{
    if (pMachine->m_iIndex < 0 || pMachine->m_iIndex >= MAX_MACHINES)
        return;
    CollectSyncCandidates(pMachine);
    const float fNearSq = GetNearDistanceSq();
    const int iClient = pMachine->m_iIndex;
    CRecordBatch batch(PACKET_SYNC);
    for (const SSyncCandidate& candidate : m_SyncCandidates)
    {
        // Far candidates are sent only on their slot's far turn.
        if (candidate.m_fDistanceSq > fNearSq && !m_SyncSchedule.IsFarTurn(candidate.m_uSlot))
            continue;
        const CSyncRecordCache::SRecord& record = *candidate.m_pRecord;
        // Skips a record whose hash matches what this client was last sent.
        if (!m_SyncSchedule.NeedsSend(iClient, candidate.m_uSlot, record.m_ullHash))
            continue;
        // Only records that enter the batch are marked sent; a refused one stays pending for a
        // later pass.
        if (batch.AddBytes(m_SyncRecords.GetBytes(record), record.m_uiSize))
            m_SyncSchedule.MarkSent(iClient, candidate.m_uSlot, record.m_ullHash);
    }
    if (batch.GetCount() == 0)
        return;
    m_ullSyncRecordsSent += batch.GetCount();
    SendSyncPacket(pMachine, batch.Finish(), m_SyncPriority, m_uiSyncFlags);
}

// Each record is a u16 size that covers the 8-byte header, then an i32 type, an i32 id and the
// payload. Parsing stops at the first truncated record, and the records before it have already
// been applied. It returns false for an incomplete packet.
bool CNetObjectMgr::HandleSyncPacket(CNetMachine* pMachine, Stream* pStream)
{
    CBinaryReader reader(pStream);
    uint16_t usCount = 0;
    if (!reader.ReadUInt16(&usCount))
        return false;
    std::vector<uint8_t> payload;
    bool bComplete = true;
    for (uint16_t i = 0; i < usCount && bComplete; ++i)
    {
        uint16_t usSize = 0;
        int32_t iType = 0;
        int32_t iId = INVALID_NETWORK_ID;
        // A size below the header size is malformed.
        if (!reader.ReadUInt16(&usSize) || usSize < RECORD_HEADER_SIZE || !reader.ReadInt32(&iType) ||
            !reader.ReadInt32(&iId))
        {
            bComplete = false;
            break;
        }
        // Example: a size of 20 leaves a 12-byte payload.
        payload.resize(usSize - RECORD_HEADER_SIZE);
        // The payload is read before the owner check, so that a skipped record still moves the
        // reader to the next one.
        if (!reader.Read(payload.data(), payload.size()))
        {
            bComplete = false;
            break;
        }
        CNetObject* pObject = FromId(iId);
        // Only the element's syncer may move it; other records are skipped by their size.
        if (pObject == nullptr || pObject->GetSyncer() != pMachine)
            continue;
        // The element reads from its own record only, so a faulty reader cannot run into the next record.
        Strong<CMemoryStream> pRecord = Strong<CMemoryStream>::Adopt(new CMemoryStream(payload.data(), payload.size()));
        // An element applies a record only when it was read whole: a short one changes nothing.
        if (!pObject->ReadSyncPacket(pRecord) && pMachine != nullptr)
            pMachine->WarnMalformed("Sync record of %i bytes for element %i from client %i is too short; skipped",
                                    usSize, iId, pMachine->m_iIndex);
        // Asserts that the element consumed its whole record.
        SoftAssert(static_cast<size_t>(pRecord->Tell()) == payload.size(), "Read == usSize", __FILE__, __func__,
                   __LINE__);
    }
    if (!bComplete && pMachine != nullptr)
        pMachine->WarnMalformed("Malformed sync packet from client %i", pMachine->m_iIndex);
    if (m_SyncMethod == NET_SYNC_METHOD_REPLAY)
        SendSync(pMachine, m_SyncPriority, m_uiSyncFlags);
    return bComplete;
}

// Handles a client's report that it deleted an element. It returns true only when the syncer
// dropped an element that must always exist for it, and that element is then destroyed;
// HandleDeletePacket stops at the first such id.
bool CNetObjectMgr::HandleDeletedId(CNetMachine* pMachine, int32_t iId)
{
    CNetObject* pObject = FromId(iId);
    if (pObject == nullptr || !pObject->HasFlag(NETOBJECT_REGISTERED))
        return false;
    pObject->SetCreatedFor(pMachine, false);
    if (pObject->GetSyncer() == pMachine && pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
    {
        DestroyObject(pObject, true, false);
        return true;
    }
    // A transient element that no client has any more is destroyed, but the call still returns
    // false.
    if (pObject->HasFlag(NETOBJECT_TRANSIENT) && !pObject->IsCreatedForAnyone())
        DestroyObject(pObject, true, false);
    return false;
}

bool CNetObjectMgr::HandleDeletePacket(CNetMachine* pMachine, Stream* pStream)
{
    if (pMachine == nullptr)
        return false;
    CBinaryReader reader(pStream);
    uint16_t usCount = 0;
    if (!reader.ReadUInt16(&usCount))
        return false;
    // The ids are handled in the order they arrive; a truncated id stops the packet with a
    // warning.
    for (uint16_t i = 0; i < usCount; ++i)
    {
        int32_t iId = INVALID_NETWORK_ID;
        if (!reader.ReadInt32(&iId))
        {
            pMachine->WarnMalformed("Malformed element delete packet from client %i", pMachine->m_iIndex);
            return false;
        }
        if (HandleDeletedId(pMachine, iId))
            return true;
    }
    return true;
}

bool CNetObjectMgr::HandleRequestSyncerPacket(CNetMachine* pMachine, Stream* pStream)
{
    int32_t iId = INVALID_NETWORK_ID;
    if (pMachine == nullptr || !CBinaryReader(pStream).ReadInt32(&iId))
        return false;
    CNetObject* pObject = FromId(iId);
    // Unknown ids are ignored. A request is granted only if the element accepts the machine as
    // syncer and its syncer is not forced.
    if (pObject != nullptr && pObject->CanBeSyncer(pMachine) && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
        pObject->SetSyncer(pMachine, false);
    return true;
}

bool CNetObjectMgr::HandleStreamingStatePacket(CNetMachine* pMachine, Stream* pStream)
{
    if (pMachine == nullptr)
        return false;
    // A missing byte means off.
    uint8_t ucEnabled = 0;
    if (!CBinaryReader(pStream).ReadUInt8(&ucEnabled))
        ucEnabled = 0;
    // Streaming is off until a client turns it on, and CreateObjectsAsNeeded skips machines with
    // it off.
    pMachine->m_bStreamingEnabled = ucEnabled != 0;
    return true;
}

bool CNetObjectMgr::HandleElementPacket(CNetMachine* pMachine, uint32_t uiPacketId, Stream* pStream)
{
    switch (uiPacketId)
    {
    case PACKET_SYNC:
        return HandleSyncPacket(pMachine, pStream);
    case PACKET_ELEMENT_DELETE:
        return HandleDeletePacket(pMachine, pStream);
    case PACKET_REQUEST_SYNCER:
        return HandleRequestSyncerPacket(pMachine, pStream);
    case PACKET_STREAMING_STATE:
        return HandleStreamingStatePacket(pMachine, pStream);
    default:
        // Packet ids not handled here return false.
        return false;
    }
}

void CNetObjectMgr::OnClientDisconnect(CNetMachine* pMachine)
{
    if (pMachine == nullptr || pMachine->m_iIndex < 0 || pMachine->m_iIndex >= MAX_MACHINES)
        return;
    // For each live element: the leaving machine stops being its syncer, its per-machine state is
    // reset, and a transient element left with no client is destroyed.
    m_Live.ForEach(
        [&](size_t uSlot)
        {
            CNetObject* pObject = m_Pool[uSlot];
            if (pObject->GetSyncer() == pMachine)
                pObject->SetSyncer(nullptr, false);
            pObject->ResetMachineState(pMachine->m_iIndex);
            if (pObject->HasFlag(NETOBJECT_TRANSIENT) && !pObject->IsCreatedForAnyone())
                DestroyObject(pObject, true, false);
        });
    CNetObject* pPlayer = pMachine->GetPlayerElement();
    // The player's element is destroyed and then detached from the machine.
    if (pPlayer != nullptr)
        DestroyObject(pPlayer, true, false);
    pMachine->SetPlayer(nullptr);
    // Sync history for the index is dropped, so a client that later takes this index starts with
    // full records.
    m_SyncSchedule.ForgetClient(pMachine->m_iIndex);
}

bool CNetObjectMgr::SetData(CArgumentMap& map, const char* szKey, const CArgument* pValue)
{
    if (szKey == nullptr)
        return false;
    // A null or nil value removes the key rather than storing nil.
    if (pValue == nullptr || pValue->GetType() == ARGUMENT_NIL)
    {
        map.Remove(szKey);
        return true;
    }
    return map.Set(szKey, pValue);
}

// Format: a u16 count, then for each entry its key string, a u8 type and the value's own body. A
// map with more than 65535 entries is refused before anything is written; a later failed write
// leaves a partial stream.
bool CNetObjectMgr::WriteData(const CArgumentMap& map, Stream* pStream)
{
    if (map.GetCount() > std::numeric_limits<uint16_t>::max())
        return false;
    CBinaryWriter writer(pStream);
    if (!writer.WriteUInt16(static_cast<uint16_t>(map.GetCount())))
        return false;
    for (const auto& [strKey, pValue] : map.GetMap())
    {
        if (!writer.WriteString(strKey) || !writer.WriteUInt8(pValue->GetType()) || !pValue->Write(pStream))
            return false;
    }
    return true;
}

bool CNetObjectMgr::WriteDataChange(Stream* pStream, const char* szKey, const CArgument* pValue)
{
    CBinaryWriter writer(pStream);
    // A null value is written as a nil type with no body, matching SetData's removal.
    auto type = pValue != nullptr ? pValue->GetType() : static_cast<unsigned char>(ARGUMENT_NIL);
    // The same format as WriteData, with a count of 1.
    return writer.WriteUInt16(1) && writer.WriteString(szKey) && writer.WriteUInt8(type) &&
           (pValue == nullptr || pValue->Write(pStream));
}

// Starts a packet in the batch format with a count of 1 and the subject's id; the caller appends
// the rest of the record.
Packet* CNetObjectMgr::NewRecordPacket(uint32_t uiPacketId, int32_t iSubject)
{
    auto* pPacket = new Packet(uiPacketId);
    CBinaryWriter writer(pPacket);
    writer.WriteUInt16(1);
    writer.WriteInt32(iSubject);
    return pPacket;
}
} // namespace Orvane3D
