/*
 * Holds one connected machine's state: its flags, game id, player element, name and a key/value
 * data map. Write serialises that state, and the setters broadcast record packets keyed by the
 * machine's slot index. Broadcasts go through the object manager and leave only when it is in
 * server mode. SendPacket routes through the manager's sender and refuses console machines. The
 * player is kept both as a cached pointer and as a network id, and the id is resolved through the
 * manager when the cache is empty. Flood and malformed-input warnings are throttled by two
 * separate rate limiters.
 */
#include "Multiplayer/NetMachine.h"

#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetObjectSender.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

namespace Orvane3D
{
bool CNetMachine::Write(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    // Bit 0 is administrator and bit 1 is console, the same encoding SendUpdate broadcasts.
    uint8_t ucFlags = (m_bAdministrator ? 1 : 0) | (m_bConsole ? 2 : 0);
    CNetObject* pPlayer = m_pPlayer.Get();
    // If the cached pointer is empty, the stored id is resolved through the manager; with neither,
    // -1 is written.
    if (pPlayer == nullptr && m_pNetObjectMgr != nullptr)
        pPlayer = m_pNetObjectMgr->FromId(m_iPlayerId);
    // The field order is flags, game id, player id, name, then data. Only the low byte of the game
    // id is written: 0x105 goes out as 5.
    return writer.WriteUInt8(ucFlags) && writer.WriteUInt8(static_cast<uint8_t>(m_GameId & 0xFF)) &&
           writer.WriteInt32(pPlayer != nullptr ? pPlayer->GetId() : -1) && writer.WriteString(m_sName.c_str()) &&
           CNetObjectMgr::WriteData(m_Data, pStream);
}

ReflectedClass* CNetMachine::GetReflectedClass()
{
    // An explicitly set class wins; otherwise the manager's client class is used, and with neither
    // the result is null.
    if (m_pClass != nullptr || m_pNetObjectMgr == nullptr)
        return m_pClass;
    return m_pNetObjectMgr->GetClientClass();
}

bool CNetMachine::IsServerMode() const
{
    return m_pNetObjectMgr != nullptr && m_pNetObjectMgr->IsServerMode();
}

bool CNetMachine::SendPacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel)
{
    if (m_bConsole || m_pNetObjectMgr == nullptr || m_pNetObjectMgr->GetSender() == nullptr)
        return false;
    return m_pNetObjectMgr->GetSender()->Send(this, pPacket, priority, uiFlags, ucChannel);
}

size_t CNetMachine::GetQueuedSendBytes() const
{
    if (m_bConsole || m_pNetObjectMgr == nullptr || m_pNetObjectMgr->GetSender() == nullptr)
        return 0;
    return m_pNetObjectMgr->GetSender()->GetQueuedSendBytes(this);
}

CNetObject* CNetMachine::GetPlayer()
{
    // -1 means no player. Otherwise the id is re-resolved and the cache is overwritten, and it
    // becomes null if the id no longer resolves.
    if (m_iPlayerId == -1)
        return nullptr;
    CNetObject* pPlayer = m_pNetObjectMgr != nullptr ? m_pNetObjectMgr->FromId(m_iPlayerId) : nullptr;
    m_pPlayer = pPlayer;
    return pPlayer;
}

CNetObject* CNetMachine::GetPlayerElement()
{
    CNetObject* pPlayer = m_pPlayer.Get();
    // The cached pointer is tried first; the id lookup runs only when the cache is empty.
    return pPlayer != nullptr ? pPlayer : GetPlayer();
}

void CNetMachine::SetPlayer(CNetObject* pPlayer)
{
    // Reassigning the same player is a no-op, so no packets are repeated.
    if (pPlayer == m_pPlayer.Get())
        return;
    m_pPlayer = pPlayer;
    m_iPlayerId = pPlayer != nullptr ? pPlayer->GetId() : -1;
    // The player element takes on the machine's name.
    if (pPlayer != nullptr)
        pPlayer->SetName(m_sName.c_str());
    // Every machine learns the new player id, and then this machine alone is told its local
    // player.
    if (IsServerMode())
    {
        Strong<Packet> pPacket = Strong<Packet>::Adopt(NewRecordPacket(PACKET_CLIENT_PLAYER));
        CBinaryWriter(pPacket).WriteInt32(m_iPlayerId);
        SendEveryone(pPacket);
    }
    SendPlayer();
}

void CNetMachine::SendPlayer()
{
    // The local-player record is meaningful only after the machine has joined.
    if (!IsServerMode() || !m_bJoined)
        return;
    CNetObject* pPlayer = GetPlayerElement();
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_LOCAL_PLAYER));
    // -1 is sent unless the element has actually been created for this machine, so the client is
    // never pointed at an element it lacks.
    CBinaryWriter(pPacket).WriteInt32(pPlayer != nullptr && pPlayer->IsCreatedFor(this) ? pPlayer->GetId() : -1);
    SendPacket(pPacket);
}

Packet* CNetMachine::NewRecordPacket(uint32_t uiId) const
{
    // Machine records are keyed by slot index, which CNetMachines::SetMachine assigns.
    return CNetObjectMgr::NewRecordPacket(uiId, m_iIndex);
}

void CNetMachine::SendEveryone(Packet* pPacket)
{
    if (IsServerMode())
        m_pNetObjectMgr->SendEveryonePacket(pPacket);
}

void CNetMachine::SendUpdate()
{
    if (!IsServerMode())
        return;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewRecordPacket(PACKET_CLIENT_UPDATE));
    CBinaryWriter(pPacket).WriteUInt8(static_cast<uint8_t>((m_bAdministrator ? 1 : 0) | (m_bConsole ? 2 : 0)));
    SendEveryone(pPacket);
}

bool CNetMachine::SetData(const char* szKey, const CArgument* pValue, bool bSync)
{
    if (szKey == nullptr)
        return false;
    // The change is broadcast only when both bSync and server mode hold; the local store runs in
    // every case.
    if (bSync && IsServerMode())
    {
        Strong<Packet> pPacket = Strong<Packet>::Adopt(NewRecordPacket(PACKET_CLIENT_DATA));
        if (CNetObjectMgr::WriteDataChange(pPacket, szKey, pValue))
            SendEveryone(pPacket);
    }
    return CNetObjectMgr::SetData(m_Data, szKey, pValue);
}

void CNetMachine::RemoveData(const char* szKey)
{
    // Nothing is sent when the key was absent or outside server mode.
    if (szKey == nullptr || !m_Data.Remove(szKey) || !IsServerMode())
        return;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewRecordPacket(PACKET_CLIENT_DATA));
    if (CNetObjectMgr::WriteDataChange(pPacket, szKey, nullptr))
        SendEveryone(pPacket);
}

void CNetMachine::ClearData()
{
    // Data is always cleared locally; SendEveryone drops the packet outside server mode.
    m_Data.Clear();
    Strong<Packet> pPacket = Strong<Packet>::Adopt(NewRecordPacket(PACKET_CLIENT_DATA_CLEAR));
    SendEveryone(pPacket);
}
namespace
{
void WarnThrottled(CRateLimiter& throttle, const char* szFormat, va_list args)
{
    // The limiter decides from the current tick count; a denied warning is discarded, not queued.
    if (throttle.TryTake(OS::GetTicks()))
        LogMessageV(LOG_WARN, szFormat, args);
}
} // namespace

void CNetMachine::WarnFlood(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    // Flood and malformed warnings use separate limiters, so a burst of one kind cannot silence
    // the other.
    WarnThrottled(m_FloodWarnings, szFormat, args);
    va_end(args);
}

void CNetMachine::WarnMalformed(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    WarnThrottled(m_MalformedWarnings, szFormat, args);
    va_end(args);
}

} // namespace Orvane3D
