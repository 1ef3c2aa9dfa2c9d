/*
 * Test support shared by the manager and streaming grid tests. It provides a concrete element
 * type, a sender that records each packet's payload instead of transmitting, a reader for the ids
 * in create, sync and delete packets, and a fixture. The fixture puts a manager in server mode and
 * hands it the recording sender and a machine table, then adds clients and elements through the
 * normal registration path. Tests read what was sent from the sender's log and clear it between
 * phases.
 */
#pragma once

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectEvents.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetObjectSender.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvane3D::Testing
{
// An element with a position and a rotation whose sync payload is its x coordinate.
class CTestElement : public CNetObject
{
public:
    // The base constructor takes only the manager, so the type is set afterwards.
    CTestElement(CNetObjectMgr* pMgr, int32_t iType) : CNetObject(pMgr) { m_iType = iType; }

    bool GetPosition(CVector3D& vecPosition) override
    {
        vecPosition = m_vecPosition;
        return true;
    }
    bool SetPosition(const CVector3D& vecPosition) override
    {
        m_vecPosition = vecPosition;
        return true;
    }
    bool GetRotation(CVector3D& vecRotation) override
    {
        vecRotation = m_vecRotation;
        return true;
    }
    bool SetRotation(const CVector3D& vecRotation) override
    {
        m_vecRotation = vecRotation;
        return true;
    }
    // The sync payload is the x coordinate alone, one 4-byte single.
    bool WriteSyncPacket(Stream* pStream) override { return CBinaryWriter(pStream).WriteSingle(m_vecPosition.x); }
    bool ReadSyncPacket(Stream* pStream) override { return CBinaryReader(pStream).ReadSingle(&m_vecPosition.x); }

    CVector3D m_vecPosition{0.0f, 0.0f, 0.0f};
    CVector3D m_vecRotation{0.0f, 0.0f, 0.0f};
};

struct SentPacket
{
    int iMachine; // -1 for a broadcast
    uint32_t uiId;
    std::vector<uint8_t> payload;
    ePacketPriority priority;
    uint32_t uiFlags;
    uint8_t ucChannel;
};

// Send logs the machine's index, Broadcast logs -1, and nothing is transmitted. Queued bytes come
// from m_QueuedBytes and are 0 for machines not in it.
class CRecordingSender : public INetObjectSender
{
public:
    bool Send(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
              uint8_t ucChannel) override
    {
        Record(pMachine->m_iIndex, pPacket, priority, uiFlags, ucChannel);
        return true;
    }
    void Broadcast(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel) override
    {
        Record(-1, pPacket, priority, uiFlags, ucChannel);
    }
    size_t GetQueuedSendBytes(const CNetMachine* pMachine) const override
    {
        auto it = m_QueuedBytes.find(pMachine);
        return it != m_QueuedBytes.end() ? it->second : 0;
    }

    // Returns pointers into m_Sent, so they stay valid only until m_Sent is cleared or grows.
    std::vector<const SentPacket*> Find(int iMachine, uint32_t uiId) const
    {
        std::vector<const SentPacket*> found;
        for (const auto& sent : m_Sent)
        {
            if (sent.iMachine == iMachine && sent.uiId == uiId)
                found.push_back(&sent);
        }
        return found;
    }

    std::vector<SentPacket> m_Sent;
    // What the transport would report as still queued for each client.
    std::map<const CNetMachine*, size_t> m_QueuedBytes;

private:
    void Record(int iMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel)
    {
        // Drops the packet header so the stored payload starts at the packet's own fields.
        const uint8_t* pBytes = pPacket->GetBytes() + PACKET_HEADER_SIZE;
        std::vector<uint8_t> payload(pBytes, pPacket->GetBytes() + pPacket->GetSize());
        m_Sent.push_back({iMachine, pPacket->GetId(), std::move(payload), priority, uiFlags, ucChannel});
    }
};

// Reads the ids of a delete packet or the element ids of create and sync records.
inline std::vector<int32_t> RecordIds(const SentPacket& sent)
{
    // Reads a 16-bit count. A delete packet then holds that many 32-bit ids. Each other record
    // holds a 16-bit size, then a 32-bit type and id counted in that size, then the body. For
    // example, size 12 leaves 4 body bytes to skip.
    Strong<CMemoryStream> pStream =
        Strong<CMemoryStream>::Adopt(new CMemoryStream(sent.payload.data(), sent.payload.size()));
    CBinaryReader reader(pStream);
    uint16_t usCount = 0;
    reader.ReadUInt16(&usCount);
    std::vector<int32_t> ids;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        int32_t iId = 0;
        if (sent.uiId == PACKET_ELEMENT_DELETE)
        {
            reader.ReadInt32(&iId);
            ids.push_back(iId);
            continue;
        }
        uint16_t usSize = 0;
        int32_t iType = 0;
        reader.ReadUInt16(&usSize);
        reader.ReadInt32(&iType);
        reader.ReadInt32(&iId);
        reader.Skip(usSize - 8u);
        ids.push_back(iId);
    }
    return ids;
}

// A manager in server mode with a recording sender and a machine table.
class NetObjectFixture
{
public:
    // Members are declared sender and machines first, so both outlive the manager that points at
    // them.
    explicit NetObjectFixture(std::unique_ptr<CNetObjectMgr> pMgr = std::make_unique<CNetObjectMgr>())
        : m_pMgr(std::move(pMgr))
    {
        m_pMgr->SetServerMode(true);
        m_pMgr->SetSender(&m_Sender);
        m_pMgr->SetMachines(&m_Machines);
    }
    // Tests hand the manager event sinks that live on their own stack.
    ~NetObjectFixture() { m_pMgr->SetEvents(nullptr); }

    // After Release the machine table keeps the machine alive. The returned pointer is usable
    // while the table holds it.
    CNetMachine* AddClient(int iIndex, bool bJoined = true)
    {
        auto* pMachine = new CNetMachine(m_pMgr.get());
        pMachine->m_iIndex = iIndex;
        pMachine->m_bJoined = bJoined;
        pMachine->m_sName = "client" + std::to_string(iIndex);
        m_Machines.SetMachine(iIndex, pMachine);
        pMachine->Release();
        return pMachine;
    }

    // When registration is refused, the release drops the test's reference and null is returned.
    CTestElement* AddElement(int32_t iType = ELEMENT_OBJECT, CVector3D vecPosition = {0.0f, 0.0f, 0.0f})
    {
        auto* pElement = new CTestElement(m_pMgr.get(), iType);
        pElement->m_vecPosition = vecPosition;
        bool bRegistered = m_pMgr->RegisterNetObject(pElement);
        pElement->Release();
        return bRegistered ? pElement : nullptr;
    }

    // A client with a player element at the given position.
    CNetMachine* AddPlayerClient(int iIndex, CVector3D vecPosition = {0.0f, 0.0f, 0.0f})
    {
        CNetMachine* pMachine = AddClient(iIndex);
        // AddElement gives null when the pool is full, and that null is passed on to SetPlayer.
        pMachine->SetPlayer(AddElement(ELEMENT_PLAYER, vecPosition));
        return pMachine;
    }

    CRecordingSender m_Sender;
    CNetMachines m_Machines;
    std::unique_ptr<CNetObjectMgr> m_pMgr;
};
} // namespace Orvane3D::Testing
