/*
 * Turns a client's request to create a vehicle or ped of its own into a registered network element
 * that the client then syncs. ProcessPacket claims the two request ids and passes the payload to
 * Adopt. Adopt checks the per-client limit, rebuilds the create record without its identity fields
 * through CopyWithoutIdentity, refuses vehicles placed too close to an entity, registers the
 * element and answers through SendResult. Adopted elements are kept per client slot as weak
 * references; CountAdopted prunes the ones that are gone or being deleted, and OnClientLeft
 * empties the slot's list.
 */
#include "Game/Peer2PeerSystem.h"

#include "Engine/ArgumentValue.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/UnlimitedStream.h"
#include "Game/Elements/ServerEntity.h"
#include "Game/SessionPacketId.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Packet.h"

#include <algorithm>
#include <string>

using namespace Orvane3D;

namespace
{
constexpr size_t MAX_COPY_CHUNK = 4096;

// Copies the create record's common part into the target with everything that says whom the element belongs to
// dropped (syncer and parent none, no name, no data); the dimension stays. Then the rest of the payload follows.
bool CopyWithoutIdentity(Stream* pPayload, Stream* pTarget, CNetObjectMgr* pContext)
{
    // The reader continues from the payload's current position, which Adopt has already moved past
    // the local id and the token.
    CBinaryReader reader(pPayload);
    int32_t iSyncer = -1;
    int32_t iParent = -1;
    int32_t iDimension = 0;
    std::string strName;
    // The data entries are read with a null target, so they are consumed from the payload and not
    // kept; a failure anywhere here means the record is malformed.
    if (!reader.ReadInt32(&iSyncer) || !reader.ReadInt32(&iParent) || !reader.ReadInt32(&iDimension) ||
        !reader.ReadString(strName) || !CNetObject::ReadDataEntries(pPayload, pContext, nullptr))
        return false;
    CBinaryWriter writer(pTarget);
    writer.WriteInt32(-1);
    writer.WriteInt32(-1);
    writer.WriteInt32(iDimension);
    writer.WriteString("");
    // A zero count takes the place of the dropped data entries.
    writer.WriteUInt16(0);
    uint8_t rgBuffer[MAX_COPY_CHUNK];
    // The rest of the payload is copied unchanged in chunks of up to MAX_COPY_CHUNK bytes until a
    // read returns nothing.
    for (uint64_t uiRead; (uiRead = pPayload->Read(rgBuffer, sizeof(rgBuffer))) != 0;)
        pTarget->Write(rgBuffer, static_cast<size_t>(uiRead));
    // The target is rewound so that the entity reads the rebuilt record from its first byte.
    return pTarget->Seek(0, SEEK_ORIGIN_BEGIN);
}
} // namespace

bool CPeer2PeerSystem::ProcessPacket(CNetMachine* pClient, uint32_t uiPacketId, Stream* pPayload)
{
    // Both ids return true even while the system is disabled, so a disabled server drops these
    // requests instead of passing them on.
    if (uiPacketId != PACKET_CREATE_LOCAL_VEHICLE && uiPacketId != PACKET_CREATE_LOCAL_PED)
        return false;
    if (m_bEnabled && pClient != nullptr && pPayload != nullptr)
        Adopt(pClient, uiPacketId == PACKET_CREATE_LOCAL_VEHICLE ? ELEMENT_VEHICLE : ELEMENT_PED, pPayload);
    return true;
}

size_t CPeer2PeerSystem::CountAdopted(CNetMachine* pClient)
{
    if (pClient == nullptr || pClient->m_iIndex < 0 || pClient->m_iIndex >= MAX_MACHINES)
        return 0;
    auto& adopted = m_Adopted[static_cast<size_t>(pClient->m_iIndex)];
    // The list is pruned on each count, so entities that are gone or being deleted no longer count
    // against the limit.
    std::erase_if(adopted, [](const Weak<CNetObject>& pElement)
                  { return pElement == nullptr || pElement->HasFlag(NETOBJECT_DELETING); });
    return adopted.size();
}

void CPeer2PeerSystem::OnClientLeft(CNetMachine* pClient)
{
    if (pClient != nullptr && pClient->m_iIndex >= 0 && pClient->m_iIndex < MAX_MACHINES)
        m_Adopted[static_cast<size_t>(pClient->m_iIndex)].clear();
}

void CPeer2PeerSystem::Adopt(CNetMachine* pClient, int32_t iType, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    int32_t iLocalId = 0;
    std::array<uint8_t, TOKEN_SIZE> token{};
    if (!reader.ReadInt32(&iLocalId) || !reader.Read(token.data(), token.size()))
    {
        pClient->WarnMalformed("Malformed local entity request from %s (%d)", pClient->m_sName.c_str(),
                               pClient->m_iIndex);
        return;
    }
    // With a limit of 256, the 257th request finds 256 live entries and is refused with the
    // invalid id.
    if (m_iMaxLocalEntities > 0 && CountAdopted(pClient) >= static_cast<size_t>(m_iMaxLocalEntities))
    {
        pClient->WarnFlood("%s (%d) holds %d local entities already; further ones are refused",
                           pClient->m_sName.c_str(), pClient->m_iIndex, m_iMaxLocalEntities);
        SendResult(pClient, iType, iLocalId, token, INVALID_NETWORK_ID);
        return;
    }

    Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(m_pObjectMgr->Create(iType));
    auto* pEntity = dynamic_cast<CServerEntity*>(pElement.Get());
    // No result is sent here or on a malformed record below; the element is never registered in
    // either case.
    if (pEntity == nullptr)
        return;
    pEntity->m_iLocalId = iLocalId;
    Strong<CUnlimitedStream> pRecord = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    if (!CopyWithoutIdentity(pPayload, pRecord, m_pObjectMgr) || !pEntity->ReadCreatePacket(pRecord) ||
        !pEntity->ReadSyncPacket(pRecord))
    {
        pClient->WarnMalformed("Malformed local entity from %s (%d)", pClient->m_sName.c_str(), pClient->m_iIndex);
        return;
    }
    // After the record: reading its (cleared) syncer would drop the always-exist flag of a transient element.
    pEntity->SetFlag(NETOBJECT_TRANSIENT | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);

    // Only vehicles whose relay byte is 1 or 3 get the proximity check; peds and other vehicles
    // skip it.
    if (iType == ELEMENT_VEHICLE && (pEntity->m_ucRelayByte == 1 || pEntity->m_ucRelayByte == 3) &&
        IsNearAnEntity(pEntity))
    {
        SendResult(pClient, iType, iLocalId, token, INVALID_NETWORK_ID);
        return;
    }
    // The element is tracked and reported only after registration succeeds, so the id sent back is
    // a registered one.
    if (!m_pObjectMgr->RegisterNetObject(pEntity))
        return;
    m_Adopted[static_cast<size_t>(pClient->m_iIndex)].emplace_back(pEntity);
    SendResult(pClient, iType, iLocalId, token, pEntity->GetId());
    pEntity->SetCreatedFor(pClient, true);
    pEntity->SetSyncer(pClient, false);
}

bool CPeer2PeerSystem::IsNearAnEntity(CNetObject* pElement) const
{
    CVector3D vecPosition;
    if (!pElement->GetPosition(vecPosition))
        return false;
    bool bNear = false;
    m_pObjectMgr->ForEachElement(
        [&](CNetObject* pOther)
        {
            CVector3D vecOther;
            // Once a near entity is found, the remaining callbacks return at once; other elements
            // without a position, or that are not entities, are ignored.
            if (bNear || pOther == nullptr || !pOther->IsType(ELEMENT_ENTITY) || !pOther->GetPosition(vecOther))
                return;
            float dx = vecOther.x - vecPosition.x;
            float dy = vecOther.y - vecPosition.y;
            float dz = vecOther.z - vecPosition.z;
            // Squared distances avoid a square root. An entity at (6, 8, 0) from the vehicle gives
            // 100, which is not below 100, so exactly 10 units is not near.
            bNear = dx * dx + dy * dy + dz * dz < MIN_LOCAL_VEHICLE_DISTANCE * MIN_LOCAL_VEHICLE_DISTANCE;
        });
    return bNear;
}

void CPeer2PeerSystem::SendResult(CNetMachine* pClient, int32_t iType, int32_t iLocalId,
                                  const std::array<uint8_t, TOKEN_SIZE>& token, int32_t iId)
{
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_LOCAL_ENTITY_RESULT));
    CBinaryWriter writer(pPacket);
    writer.WriteInt32(iType);
    writer.WriteInt32(iLocalId);
    writer.Write(token.data(), token.size());
    // The invalid network id in this field tells the client that its request was refused.
    writer.WriteInt32(iId);
    pClient->SendPacket(pPacket);
}
