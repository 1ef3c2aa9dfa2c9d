/*
 * Represents a replicated element: its id, flags, syncer machine, parent/child links, dimension,
 * name, data map and one state byte per machine slot. Setters change local state, notify the
 * object manager while the element is registered, and pass a change record keyed by the element id
 * to the manager's SendObjectRelatedPacket. The create record is the identifier, create fields,
 * data and sync payload. ReadCreatePacket reads it back, and SetData keeps its measured size
 * within 16 bits. m_iFirstCreatedFor caches the lowest slot the element is created for, so
 * clearing and scanning can start there.
 */
#include "Multiplayer/NetObject.h"

#include "Engine/UnlimitedStream.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/OrvaneReference.h"
#include "Multiplayer/ArgumentNetObject.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectEvents.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Orvane3D
{
CNetObject::CNetObject(CNetObjectMgr* pNetObjectMgr) : m_pNetObjectMgr(pNetObjectMgr)
{
    // Every slot starts as existing but not yet created; SetExistsFor counts departures from this.
    m_MachineStates.fill(MACHINE_STATE_EXISTS);
}

CNetObject::~CNetObject()
{
    // Teardown is expected to have invalidated the id and detached the parent before destruction.
    SoftAssert(GetId() == INVALID_NETWORK_ID, "GetId() == INVALID_NETWORK_ID", __FILE__, __func__, __LINE__);
    SoftAssert(m_pParent == nullptr, "m_pParent == nullptr", __FILE__, __func__, __LINE__);
}

ReflectedClass* CNetObject::GetReflectedClass()
{
    if (m_pClass != nullptr || m_pNetObjectMgr == nullptr)
        return m_pClass;
    return m_pNetObjectMgr->GetElementClass();
}

CArgument* CNetObject::CreateArgument()
{
    return new CArgumentNetObject(m_pNetObjectMgr, this, m_iId);
}

void CNetObject::SetId(int32_t iId)
{
    // The manager hears only about real changes, and it gets both old and new ids.
    int32_t iOldId = m_iId;
    m_iId = iId;
    if (m_pNetObjectMgr != nullptr && iOldId != iId)
        m_pNetObjectMgr->OnIdChanged(this, iOldId, iId);
}

void CNetObject::SetFlag(uint16_t usFlag, bool bSet)
{
    uint16_t usFlags = bSet ? static_cast<uint16_t>(m_usFlags | usFlag) : static_cast<uint16_t>(m_usFlags & ~usFlag);
    // XOR isolates the bits that flipped, so toggling a flag outside NETOBJECT_STREAMING_FLAGS
    // causes no streaming update.
    bool bStreamingChanged = ((usFlags ^ m_usFlags) & NETOBJECT_STREAMING_FLAGS) != 0;
    m_usFlags = usFlags;
    if (bStreamingChanged)
        OnStreamingStateChanged();
}

void CNetObject::SetStreamInDistance(float fDistance)
{
    // The manager is notified even when the distance is unchanged.
    m_fStreamInDistance = fDistance;
    OnStreamingStateChanged();
}

void CNetObject::SetStreamOutDistance(float fDistance)
{
    m_fStreamOutDistance = fDistance;
    OnStreamingStateChanged();
}

void CNetObject::OnStreamingStateChanged()
{
    // Unregistered elements change silently; the manager learns nothing until registration.
    if (m_pNetObjectMgr != nullptr && HasFlag(NETOBJECT_REGISTERED))
        m_pNetObjectMgr->OnStreamingStateChanged(this);
}

Packet* CNetObject::NewChangePacket(uint32_t uiId) const
{
    return CNetObjectMgr::NewRecordPacket(uiId, m_iId);
}

bool CNetObject::SendChange(Packet* pPacket)
{
    if (m_pNetObjectMgr == nullptr)
        return false;
    return m_pNetObjectMgr->SendObjectRelatedPacket(pPacket, this);
}

void CNetObject::SetSyncer(CNetMachine* pMachine, bool bForced)
{
    if (pMachine != m_pSyncer)
    {
        // On transient elements, the old syncer loses the always-exist guarantee before the new
        // syncer is stored.
        if (m_pSyncer != nullptr && HasFlag(NETOBJECT_TRANSIENT))
            SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
        m_pSyncer = pMachine;
        if (m_pNetObjectMgr != nullptr && HasFlag(NETOBJECT_REGISTERED))
            m_pNetObjectMgr->OnSyncerChanged(this);
        // Only the clients that have the element are told.
        if (IsCreatedForAnyone())
        {
            Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_SYNCER));
            // The syncer travels as its slot index, with -1 for none.
            CBinaryWriter(pPacket).WriteInt32(pMachine != nullptr ? pMachine->m_iIndex : -1);
            SendChange(pPacket);
        }
    }
    // Clearing the syncer always drops the forced flag, even when the syncer was already null.
    if (pMachine == nullptr)
    {
        SetFlag(NETOBJECT_FORCED_SYNCER, false);
        if (HasFlag(NETOBJECT_TRANSIENT))
            SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
        return;
    }
    // A forced syncer blocks later index-based changes in SetSyncerId.
    SetFlag(NETOBJECT_FORCED_SYNCER, bForced);
}

void CNetObject::SetSyncerId(int iIndex)
{
    // A forced syncer is never replaced by index, and that includes the index read by
    // ReadCreateFields.
    if (HasFlag(NETOBJECT_FORCED_SYNCER))
        return;
    CNetMachines* pMachines = m_pNetObjectMgr != nullptr ? m_pNetObjectMgr->GetMachines() : nullptr;
    CNetMachine* pMachine = nullptr;
    // An out-of-range index or an empty slot resolves to null, which clears the syncer.
    if (pMachines != nullptr && iIndex >= 0 && iIndex < MAX_MACHINES)
        pMachine = pMachines->GetMachine(iIndex);
    SetSyncer(pMachine, false);
}

CNetObject* CNetObject::GetChild(int iSlot) const
{
    if (iSlot < 0 || iSlot >= NET_OBJECT_MAX_CHILDREN)
        return nullptr;
    return m_Children[static_cast<size_t>(iSlot)];
}

void CNetObject::RemoveChild(CNetObject* pChild)
{
    for (auto& pSlot : m_Children)
    {
        // Only the first matching slot is cleared, and the count drops only when a match is found.
        if (pSlot != pChild)
            continue;
        pSlot = nullptr;
        --m_iChildCount;
        return;
    }
}

bool CNetObject::AddChild(CNetObject* pChild)
{
    for (auto& pSlot : m_Children)
    {
        // The child goes into the first free slot; the call returns false when all
        // NET_OBJECT_MAX_CHILDREN slots are taken.
        if (pSlot != nullptr)
            continue;
        pSlot = pChild;
        ++m_iChildCount;
        return true;
    }
    return false;
}

bool CNetObject::SetParent(CNetObject* pParent)
{
    // The walk starts at pParent and climbs, so this element and any of its descendants are
    // refused as parents, since they would form a cycle.
    if (pParent == m_pParent || IsAncestorOrSelf(pParent))
        return false;
    if (m_pParent != nullptr)
        m_pParent->RemoveChild(this);
    // The element is detached before attaching. If AddChild fails, it is left parentless, returns
    // false and sends nothing.
    m_pParent = nullptr;
    if (pParent != nullptr && !pParent->AddChild(this))
        return false;
    m_pParent = pParent;
    OnStreamingStateChanged();
    // Detaching also sends a record, carrying INVALID_NETWORK_ID.
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_PARENT));
    CBinaryWriter(pPacket).WriteInt32(pParent != nullptr ? pParent->GetId() : INVALID_NETWORK_ID);
    SendChange(pPacket);
    return true;
}

bool CNetObject::IsAncestorOrSelf(const CNetObject* pObject) const
{
    for (const CNetObject* pStep = pObject; pStep != nullptr; pStep = pStep->m_pParent)
    {
        if (pStep == this)
            return true;
    }
    return false;
}

void CNetObject::Remove()
{
    // The element detaches from its parent first. Each child is then offered to the manager for
    // destruction, and a surviving child is detached so it no longer points here.
    SetParent(nullptr);
    for (CNetObject* pChild : m_Children)
    {
        if (pChild == nullptr)
            continue;
        bool bDestroyed = m_pNetObjectMgr != nullptr && m_pNetObjectMgr->DestroyObject(pChild, false, true);
        if (!bDestroyed && pChild->GetParent() != nullptr)
            pChild->SetParent(nullptr);
    }
    // The name goes last, so the manager sees it released after the hierarchy is taken apart.
    DropName();
}

int32_t CNetObject::GetEffectiveDimension() const
{
    // Only one level is consulted: a child uses its parent's own dimension, not the parent's
    // effective one.
    return m_pParent != nullptr ? m_pParent->m_iDimension : m_iDimension;
}

void CNetObject::SetDimension(int32_t iDimension)
{
    if (iDimension == m_iDimension)
        return;
    m_iDimension = iDimension;
    OnDimensionChanged();
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_DIMENSION));
    CBinaryWriter(pPacket).WriteInt32(iDimension);
    SendChange(pPacket);
}

void CNetObject::OnDimensionChanged()
{
    // The children stand in their parent's dimension.
    OnStreamingStateChanged();
    // Children's streaming is recomputed because their effective dimension follows this element.
    for (CNetObject* pChild : m_Children)
    {
        if (pChild != nullptr)
            pChild->OnStreamingStateChanged();
    }
}

void CNetObject::DropName()
{
    if (!m_bHasName)
        return;
    // The manager is told old name to null before the string is cleared.
    if (m_pNetObjectMgr != nullptr)
        m_pNetObjectMgr->OnNameChanged(this, m_strName.c_str(), nullptr);
    m_strName.clear();
    m_bHasName = false;
}

void CNetObject::SetName(const char* szName)
{
    // The old name is always dropped first, so the manager sees a removal then an addition; null
    // just clears.
    DropName();
    if (szName != nullptr)
    {
        m_strName = szName;
        m_bHasName = true;
        if (m_pNetObjectMgr != nullptr)
            m_pNetObjectMgr->OnNameChanged(this, nullptr, m_strName.c_str());
    }
    // Local elements are not networked. Otherwise a record is sent even for an empty name.
    if (IsLocal())
        return;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_NAME));
    CBinaryWriter(pPacket).WriteString(m_strName);
    SendChange(pPacket);
}

size_t CNetObject::GetCreateRecordSize()
{
    // The size is found by writing the whole create record into a scratch stream; any write
    // failure yields 0.
    Strong<CUnlimitedStream> pScratch = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    if (!WriteIdentifier(pScratch) || !WriteCreatePacket(pScratch) || !WriteSyncPacket(pScratch))
        return 0;
    return static_cast<size_t>(pScratch->Tell());
}

bool CNetObject::SetData(const char* szKey, const CArgument* pValue, bool bSync)
{
    if (szKey == nullptr)
        return false;
    CArgument* pOld = m_Data.Get(szKey);
    // The old value is cloned so a refused change can be rolled back.
    Strong<CArgument> pPrevious = Strong<CArgument>::Adopt(pOld != nullptr ? pOld->Clone() : nullptr);
    if (!CNetObjectMgr::SetData(m_Data, szKey, pValue))
        return false;
    // A create record carries the element's data and its size is 16 bits: data that would not fit is refused here,
    // not written later as a corrupt record.
    size_t uSize = GetCreateRecordSize();
    if (uSize == 0 || uSize > 0xFFFF)
    {
        // The rollback restores the clone, or removes the key if it is new.
        if (pPrevious)
            m_Data.Set(szKey, pPrevious.Detach());
        else
            m_Data.Remove(szKey);
        LogError("Element %i: data '%s' refused, the element's record would be %zu bytes (at most 65535)", GetId(),
                 szKey, uSize);
        return false;
    }
    // Sync and events happen only after the size check has accepted the value.
    if (bSync)
    {
        Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_DATA));
        if (CNetObjectMgr::WriteDataChange(pPacket, szKey, pValue))
            SendChange(pPacket);
    }
    INetObjectEvents* pEvents = m_pNetObjectMgr != nullptr ? m_pNetObjectMgr->GetEvents() : nullptr;
    if (pEvents != nullptr)
        pEvents->OnElementSetData(this, szKey, pValue);
    return true;
}

void CNetObject::RemoveData(const char* szKey)
{
    // An absent key sends nothing and raises no event.
    if (szKey == nullptr || !m_Data.Remove(szKey))
        return;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_DATA));
    if (CNetObjectMgr::WriteDataChange(pPacket, szKey, nullptr))
        SendChange(pPacket);
    INetObjectEvents* pEvents = m_pNetObjectMgr != nullptr ? m_pNetObjectMgr->GetEvents() : nullptr;
    if (pEvents != nullptr)
        pEvents->OnElementRemoveData(this, szKey);
}

void CNetObject::ClearData()
{
    m_Data.Clear();
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewChangePacket(PACKET_ELEMENT_DATA_CLEAR));
    SendChange(pPacket);
}

bool CNetObject::IsCreatedFor(int iIndex) const
{
    if (iIndex < 0 || iIndex >= MAX_MACHINES)
        return false;
    // Created and exists are separate bits in the same per-slot byte.
    return (m_MachineStates[static_cast<size_t>(iIndex)] & MACHINE_STATE_CREATED) != 0;
}

bool CNetObject::IsCreatedFor(CNetMachine* pMachine) const
{
    return pMachine != nullptr && IsCreatedFor(pMachine->m_iIndex);
}

void CNetObject::SetCreatedFor(CNetMachine* pMachine, bool bCreated)
{
    if (pMachine != nullptr)
        SetCreatedFor(pMachine->m_iIndex, bCreated);
}

void CNetObject::SetCreatedFor(int iIndex, bool bCreated)
{
    // Unchanged states return early, which keeps m_iFirstCreatedFor and the manager notifications
    // consistent.
    if (iIndex < 0 || iIndex >= MAX_MACHINES || IsCreatedFor(iIndex) == bCreated)
        return;
    auto& state = m_MachineStates[static_cast<size_t>(iIndex)];
    if (bCreated)
    {
        state = static_cast<uint8_t>(state | MACHINE_STATE_CREATED);
        // The lowest created slot is tracked: creating for 5 then 2 leaves 2.
        if (m_iFirstCreatedFor == -1 || m_iFirstCreatedFor > iIndex)
            m_iFirstCreatedFor = iIndex;
    }
    else
    {
        state = static_cast<uint8_t>(state & ~MACHINE_STATE_CREATED);
        if (m_iFirstCreatedFor == iIndex)
            m_iFirstCreatedFor = GetNextCreatedFor(iIndex + 1);
    }
    if (m_pNetObjectMgr != nullptr && HasFlag(NETOBJECT_REGISTERED))
        m_pNetObjectMgr->OnCreatedForChanged(this, iIndex, bCreated);
}

int32_t CNetObject::GetNextCreatedFor(int32_t iFrom) const
{
    // Eight machine states at a time: most elements are created for few of the machine slots.
    constexpr uint64_t CREATED_IN_EACH_BYTE = 0x0101010101010101ull * MACHINE_STATE_CREATED;
    static_assert(std::tuple_size_v<decltype(m_MachineStates)> % 8 == 0);
    static_assert(std::endian::native == std::endian::little);
    if (iFrom < 0)
        iFrom = 0;
    for (auto uIndex = static_cast<size_t>(iFrom); uIndex < m_MachineStates.size();)
    {
        // The word start rounds down to a multiple of 8. For uIndex 11, uWord is 8 and the shift
        // of 24 bits masks off slots 8–10. If slot 13 is created, the lowest set bit lies in byte
        // 5, so ctz/8 gives 5 and the result is 13.
        size_t uWord = uIndex & ~size_t{7};
        uint64_t uStates = 0;
        std::memcpy(&uStates, m_MachineStates.data() + uWord, sizeof(uStates));
        // Little-endian: byte k of the word is machine uWord + k; the bytes before uIndex are masked off.
        uint64_t uCreated = uStates & CREATED_IN_EACH_BYTE & (~uint64_t{0} << ((uIndex - uWord) * 8));
        if (uCreated != 0)
            return static_cast<int32_t>(uWord + static_cast<size_t>(__builtin_ctzll(uCreated)) / 8);
        // Move to the next aligned word; -1 means no created slot at or after iFrom.
        uIndex = uWord + 8;
    }
    return -1;
}

void CNetObject::ClearCreatedFor()
{
    // Each call advances m_iFirstCreatedFor to the next created slot, so the loop notifies once
    // per slot and ends at -1.
    while (m_iFirstCreatedFor != -1)
        SetCreatedFor(m_iFirstCreatedFor, false);
}

bool CNetObject::ExistsFor(int iIndex) const
{
    if (iIndex < 0 || iIndex >= MAX_MACHINES)
        return false;
    return (m_MachineStates[static_cast<size_t>(iIndex)] & MACHINE_STATE_EXISTS) != 0;
}

void CNetObject::SetExistsFor(int iIndex, bool bExists)
{
    if (iIndex < 0 || iIndex >= MAX_MACHINES)
        return;
    if (ExistsFor(iIndex) == bExists)
        return;
    auto& state = m_MachineStates[static_cast<size_t>(iIndex)];
    state = bExists ? static_cast<uint8_t>(state | MACHINE_STATE_EXISTS)
                    : static_cast<uint8_t>(state & ~MACHINE_STATE_EXISTS);
    // m_iHiddenFromCount counts the slots whose exists bit is cleared.
    m_iHiddenFromCount += bExists ? -1 : 1;
    OnStreamingStateChanged();
}

void CNetObject::ResetMachineState(int iIndex)
{
    if (iIndex < 0 || iIndex >= MAX_MACHINES)
        return;
    // The setters run first so counters and notifications update; then the byte is forced to
    // exists only, wiping any other bits.
    SetCreatedFor(iIndex, false);
    SetExistsFor(iIndex, true);
    m_MachineStates[static_cast<size_t>(iIndex)] = MACHINE_STATE_EXISTS;
}

void CNetObject::ResetMachineStates()
{
    // Created slots are cleared through the setter so the manager hears about each one before the
    // bulk fill.
    ClearCreatedFor();
    m_MachineStates.fill(MACHINE_STATE_EXISTS);
    // Streaming is renotified only if some slot had been hidden.
    if (m_iHiddenFromCount == 0)
        return;
    m_iHiddenFromCount = 0;
    OnStreamingStateChanged();
}

bool CNetObject::CanSendSync()
{
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
        return false;
    // Elements that sync only when detached stay silent while attached.
    return !(HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent != nullptr);
}

bool CNetObject::CanSendSync(CNetMachine* pMachine)
{
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
        return false;
    // For a given machine, sync is suppressed only when the parent is created there. Nothing goes
    // to the syncer itself, or anywhere when there is no syncer.
    if (m_pParent != nullptr && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent->IsCreatedFor(pMachine))
        return false;
    return m_pSyncer != nullptr && m_pSyncer != pMachine;
}

bool CNetObject::CanBeSyncer(CNetMachine* pMachine)
{
    // The machine is ignored; only the networked flag matters.
    return HasFlag(NETOBJECT_NETWORKED);
}

bool CNetObject::CanExistForMachine(CNetMachine* pMachine)
{
    if (pMachine == nullptr || !HasFlag(NETOBJECT_NETWORKED) || !HasFlag(NETOBJECT_DEFAULT_EXISTANCE))
        return false;
    return ExistsFor(pMachine->m_iIndex);
}

bool CNetObject::GetDistanceToMachine(CNetMachine* pMachine, float& fDistance)
{
    CNetObject* pPlayer = pMachine != nullptr ? pMachine->GetPlayerElement() : nullptr;
    CVector3D vecPlayer;
    CVector3D vecOwn;
    // Returns false when there is no player or either position is unknown, and fDistance is then
    // left untouched.
    if (pPlayer == nullptr || !pPlayer->GetPosition(vecPlayer) || !GetPosition(vecOwn))
        return false;
    fDistance = GetDistance(vecPlayer, vecOwn);
    return true;
}

bool CNetObject::WriteIdentifier(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    return writer.WriteInt32(m_iType) && writer.WriteInt32(m_iId);
}

bool CNetObject::WriteCreatePacket(Stream* pStream)
{
    CBinaryWriter writer(pStream);
    // The field order is syncer index, parent id, dimension, name, data, and ReadCreateFields then
    // ReadDataEntries read them back in that order.
    return writer.WriteInt32(m_pSyncer != nullptr ? m_pSyncer->m_iIndex : -1) &&
           writer.WriteInt32(m_pParent != nullptr ? m_pParent->GetId() : INVALID_NETWORK_ID) &&
           writer.WriteInt32(m_iDimension) && writer.WriteString(m_strName) &&
           CNetObjectMgr::WriteData(m_Data, pStream);
}

bool CNetObject::WriteSyncPacket(Stream* pStream)
{
    // The base element has no sync payload.
    return true;
}

bool CNetObject::ReadSyncPacket(Stream* pStream)
{
    return true;
}

bool CNetObject::ReadCreatePacket(Stream* pStream)
{
    return ReadCreateFields(pStream) && ReadDataEntries(pStream, m_pNetObjectMgr, &m_Data);
}

bool CNetObject::ReadCreateFields(Stream* pStream)
{
    CBinaryReader reader(pStream);
    int32_t iSyncer = -1;
    int32_t iDimension = m_iDimension;
    // The parent is only stored as an id here, not resolved to an object.
    if (!reader.ReadInt32(&iSyncer) || !reader.ReadInt32(&m_iParentId) || !reader.ReadInt32(&iDimension))
        return false;
    // The dimension is assigned directly, so streaming is updated but no dimension record is sent.
    if (iDimension != m_iDimension)
    {
        m_iDimension = iDimension;
        OnDimensionChanged();
    }
    SetSyncerId(iSyncer);
    std::string strName;
    if (!reader.ReadString(strName))
        return false;
    // An empty name leaves any existing name. SetName sends a name record unless the element is
    // local.
    if (!strName.empty())
        SetName(strName.c_str());
    return true;
}

bool CNetObject::ReadDataEntries(Stream* pStream, CNetObjectMgr* pContext, CArgumentMap* pData)
{
    CBinaryReader reader(pStream);
    uint16_t usCount = 0;
    // The 16-bit count caps a record at 65535 entries.
    if (!reader.ReadUInt16(&usCount))
        return false;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        std::string strKey;
        uint8_t ucType = 0;
        if (!reader.ReadString(strKey) || !reader.ReadUInt8(&ucType))
            return false;
        // The type byte selects the value kind. An unknown type or a failed read stops parsing,
        // and the entries already read stay stored.
        Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::CreateExternal(ucType, pContext));
        if (pValue == nullptr || !pValue->Read(pStream))
            return false;
        // A null map still consumes the entries, which skips them in the stream.
        if (pData != nullptr)
            CNetObjectMgr::SetData(*pData, strKey.c_str(), pValue);
    }
    return true;
}
} // namespace Orvane3D
