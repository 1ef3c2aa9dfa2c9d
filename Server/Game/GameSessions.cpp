/*
 * Handles the session packets clients send: requesting an episode or quick match, reporting
 * session state and groups, storing and fetching per-client session data, relaying opaque data
 * between peers, and passing network events to scripts. ProcessPacket claims the session ids,
 * finds the sender's session through the SessionOf callback, and sends each id to its handler.
 * Scripts take part through two event types given by SetEvents, and Raise treats a missing type as
 * allowed. Configure holds the server-wide mode, episode and native-multiplayer switch that the
 * handlers read.
 */
#include "Game/GameSessions.h"

#include "Engine/ArgumentArray.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Game/ClientSession.h"
#include "Game/SessionPacketId.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Network/Packet.h"
#include "Scripting/EventType.h"

#include <utility>
#include <vector>

using namespace Orvane3D;

namespace
{
// More than any packet the transport accepts; a relay is never longer.
constexpr size_t MAX_RELAY_PACKET = 65536;

// Indexed by the event type byte; GetEventName returns null for any type at or above
// EVENT_TYPE_COUNT.
constexpr const char* EVENT_NAMES[CGameSessions::EVENT_TYPE_COUNT] = {
    "REQUEST_CONTROL_EVENT",       "GIVE_CONTROL_EVENT",
    "OBJECT_ID_FREED_EVENT",       "WEAPON_DAMAGE_EVENT",
    "REQUEST_PICKUP_EVENT",        "GAME_CLOCK_AND_WEATHER_EVENT",
    "RESURRECT_PLAYER_EVENT",      "RESURRECTED_LOCAL_PLAYER_EVENT",
    "GIVE_WEAPON_EVENT",           "REMOVE_WEAPON_EVENT",
    "REMOVE_ALL_WEAPONS_EVENT",    "VEHICLE_COMPONENT_CONTROL_EVENT",
    "REQUEST_FIRE_EVENT",          "START_FIRE_EVENT",
    "REQUEST_EXPLOSION_EVENT",     "START_EXPLOSION_EVENT",
    "START_PROJECTILE_EVENT",      "SESSION_SETTINGS_CHANGED_EVENT",
    "ALTER_WANTED_LEVEL_EVENT",    "CREATE_PICKUP_EVENT",
    "CHANGE_RADIO_STATION_EVENT",  "UPDATE_GPS_EVENT",
    "RAGDOLL_REQUEST_EVENT",       "MARK_AS_NO_LONGER_NEEDED_EVENT",
    "PLAYER_TAUNT_EVENT",          "DOOR_BREAK_EVENT",
    "HOST_VARIABLES_VERIFY_EVENT",
};

// Reads a u16 length within the limit and that many bytes; false when the length is out of range or the bytes are
// not all there.
bool ReadBlock(CBinaryReader& reader, uint16_t usMaximum, std::vector<uint8_t>& bytes)
{
    uint16_t usLength = 0;
    if (!reader.ReadUInt16(&usLength) || usLength > usMaximum)
        return false;
    bytes.resize(usLength);
    // A zero length skips the read, so an empty block succeeds even at the end of the payload.
    return usLength == 0 || reader.Read(bytes.data(), usLength);
}

void AddBlock(CArgumentArray& arguments, const std::vector<uint8_t>& bytes)
{
    // An empty block reaches scripts as null, not as an empty byte string.
    if (bytes.empty())
        arguments.AddNull();
    else
        arguments.AddBytes(bytes.data(), bytes.size());
}
} // namespace

CGameSessions::CGameSessions(CNetMachines* pMachines, SessionOf sessionOf)
    : m_pMachines(pMachines), m_SessionOf(std::move(sessionOf))
{
}

void CGameSessions::SetEvents(CEventType* pOnRequestSession, CEventType* pOnAddIVNetworkEvent)
{
    m_pOnRequestSession = pOnRequestSession;
    m_pOnAddIVNetworkEvent = pOnAddIVNetworkEvent;
}

void CGameSessions::Configure(bool bNativeMultiplayer, int32_t iGameMode, int32_t iEpisode)
{
    m_bNativeMultiplayer = bNativeMultiplayer;
    m_iGameMode = iGameMode;
    m_iEpisode = iEpisode;
}

const char* CGameSessions::GetEventName(uint8_t ucType)
{
    return ucType < EVENT_TYPE_COUNT ? EVENT_NAMES[ucType] : nullptr;
}

bool CGameSessions::ProcessPacket(CNetMachine* pClient, uint32_t uiPacketId, Stream* pPayload)
{
    switch (uiPacketId)
    {
    case PACKET_REQUEST_SESSION:
    case PACKET_SESSION_STATE:
    case PACKET_SESSION_GROUP:
    case PACKET_SESSION_DATA:
    case PACKET_GET_SESSION_DATA:
    case PACKET_PEER_RELAY:
    case PACKET_PEER_RELAY_TAGGED:
    case PACKET_IV_NETWORK_EVENT:
        // These ids are claimed by returning true even when nothing below acts, so the caller does
        // not pass them on.
        break;
    default:
        return false;
    }
    CClientSession* pSession = pClient != nullptr ? m_SessionOf(pClient) : nullptr;
    if (pSession == nullptr || pPayload == nullptr)
        return true;
    // Data, data-request and relay packets are consumed but ignored unless native multiplayer is
    // on.
    bool bNative = uiPacketId == PACKET_SESSION_DATA || uiPacketId == PACKET_GET_SESSION_DATA ||
                   uiPacketId == PACKET_PEER_RELAY || uiPacketId == PACKET_PEER_RELAY_TAGGED;
    if (bNative && !m_bNativeMultiplayer)
        return true;
    switch (uiPacketId)
    {
    case PACKET_REQUEST_SESSION:
        HandleRequestSession(pClient, *pSession, pPayload);
        break;
    case PACKET_SESSION_STATE:
        HandleSessionState(*pSession, pPayload);
        break;
    case PACKET_SESSION_GROUP:
        HandleSessionGroup(*pSession, pPayload);
        break;
    case PACKET_SESSION_DATA:
        HandleSessionData(*pSession, pPayload);
        break;
    case PACKET_GET_SESSION_DATA:
        HandleGetSessionData(pClient, pPayload);
        break;
    case PACKET_PEER_RELAY:
    case PACKET_PEER_RELAY_TAGGED:
        HandleRelay(pClient, *pSession, pPayload, uiPacketId == PACKET_PEER_RELAY_TAGGED);
        break;
    default:
        HandleNetworkEvent(pClient, pPayload);
        break;
    }
    return true;
}

bool CGameSessions::Raise(CEventType* pType, const CArgumentArray& arguments)
{
    if (pType == nullptr)
        return true;
    // With no event type there are no handlers to prevent anything, so the request proceeds.
    bool bPrevented = false;
    pType->Trigger(arguments, bPrevented);
    return !bPrevented;
}

void CGameSessions::HandleRequestSession(CNetMachine* pClient, CClientSession& session, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    int8_t cRequested = 0;
    if (!reader.ReadInt8(&cRequested))
        return;
    // A configured episode overrides the client's choice: with m_iEpisode 2 and a request for 1,
    // episode 2 is used. Scripts still see the requested 1.
    int32_t iEpisode = m_iEpisode != -1 ? m_iEpisode : cRequested;
    CArgumentArray arguments(2);
    arguments.AddObject(pClient);
    arguments.AddNumber(static_cast<int>(cRequested));
    if (!Raise(m_pOnRequestSession, arguments))
        return;
    // Quick match is used only when a game mode is set and native multiplayer is on; otherwise the
    // client is just told its episode.
    if (m_iGameMode != -1 && m_bNativeMultiplayer)
    {
        session.QuickMatch(pClient, m_iGameMode, iEpisode);
        return;
    }
    session.m_iSessionGameMode = -1;
    session.m_iSessionEpisode = iEpisode;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_SESSION_EPISODE));
    CBinaryWriter(pPacket).WriteInt32(iEpisode);
    pClient->SendPacket(pPacket);
}

void CGameSessions::HandleSessionState(CClientSession& session, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    uint8_t ucIgnored = 0;
    int8_t cEpisode = 0;
    int8_t cGameMode = 0;
    // The first byte is skipped and the episode is required.
    if (!reader.ReadUInt8(&ucIgnored) || !reader.ReadInt8(&cEpisode))
        return;
    session.m_iSessionEpisode = cEpisode;
    // The game mode byte is optional; without it the previous mode stays.
    if (reader.ReadInt8(&cGameMode))
        session.m_iSessionGameMode = cGameMode;
}

void CGameSessions::HandleSessionGroup(CClientSession& session, Stream* pPayload)
{
    int8_t cEpisode = 0;
    if (!CBinaryReader(pPayload).ReadInt8(&cEpisode))
        return;
    session.m_bRelayGrouped = true;
    session.m_iSessionEpisode = cEpisode;
}

void CGameSessions::HandleSessionData(CClientSession& session, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    uint8_t ucFlags = 0;
    if (!reader.ReadUInt8(&ucFlags))
        return;
    // With bit 0 clear the stored data is removed; with it set, a length byte and that many bytes
    // follow.
    if ((ucFlags & 1) == 0)
    {
        session.ClearData();
        return;
    }
    uint8_t ucLength = 0;
    uint8_t rgData[CClientSession::MAX_DATA];
    if (!reader.ReadUInt8(&ucLength) || (ucLength != 0 && !reader.Read(rgData, ucLength)))
        return;
    session.SetData(rgData, ucLength);
}

void CGameSessions::HandleGetSessionData(CNetMachine* pClient, Stream* pPayload)
{
    uint16_t usIndex = 0;
    if (!CBinaryReader(pPayload).ReadUInt16(&usIndex))
        return;
    CClientSession* pTarget = nullptr;
    // No reply is sent for an unknown index or for a console machine.
    if (FindClient(usIndex, &pTarget) == nullptr)
        return;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_SESSION_DATA_REPLY));
    CBinaryWriter writer(pPacket);
    writer.WriteUInt16(usIndex);
    // Reply layout: index, a presence byte, and then the length byte and data only when data is
    // stored.
    writer.WriteUInt8(pTarget->m_bHasSessionData ? 1 : 0);
    if (pTarget->m_bHasSessionData)
    {
        writer.WriteUInt8(static_cast<uint8_t>(pTarget->m_uiSessionDataLength));
        writer.Write(pTarget->m_SessionData.data(), pTarget->m_uiSessionDataLength);
    }
    pClient->SendPacket(pPacket);
}

void CGameSessions::HandleRelay(CNetMachine* pClient, CClientSession& session, Stream* pPayload, bool bTagged)
{
    CBinaryReader reader(pPayload);
    uint16_t usTag = 0;
    uint16_t usTarget = 0;
    uint16_t usLength = 0;
    // A tagged relay starts with a u16 tag, then the target index and declared length in both
    // kinds.
    if ((bTagged && !reader.ReadUInt16(&usTag)) || !reader.ReadUInt16(&usTarget) || !reader.ReadUInt16(&usLength))
        return;
    // A declared length of zero or above MAX_RELAY_LENGTH drops the relay.
    if (usLength == 0 || usLength > MAX_RELAY_LENGTH)
        return;
    CClientSession* pTargetSession = nullptr;
    CNetMachine* pTarget = FindClient(usTarget, &pTargetSession);
    // CanRelayTo on the sender's session decides whether it may reach the target's session.
    if (pTarget == nullptr || !session.CanRelayTo(*pTargetSession))
        return;
    // The rest of the packet goes along; a relay that holds fewer bytes than it declares is dropped. (The payload's
    // length is not always known up front, so the bytes are read first.)
    std::vector<uint8_t> data;
    uint8_t rgChunk[1024];
    // Reads 1 KB chunks until the stream ends or more than MAX_RELAY_PACKET bytes have been
    // gathered.
    for (uint64_t uiRead; data.size() <= MAX_RELAY_PACKET && (uiRead = pPayload->Read(rgChunk, sizeof(rgChunk))) != 0;)
        data.insert(data.end(), rgChunk, rgChunk + uiRead);
    // Every byte read is forwarded, including any beyond the declared length.
    if (data.size() < usLength || data.size() > MAX_RELAY_PACKET)
        return;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(bTagged ? PACKET_PEER_RELAY_TAGGED : PACKET_PEER_RELAY));
    CBinaryWriter writer(pPacket);
    if (bTagged)
        writer.WriteUInt16(usTag);
    // The target sees the sender's index where the sender wrote the target's index.
    writer.WriteUInt16(static_cast<uint16_t>(pClient->m_iIndex));
    writer.WriteUInt16(usLength);
    writer.Write(data.data(), data.size());
    // Sent with low priority and unsequenced.
    pTarget->SendPacket(pPacket, PRIORITY_LOW, PACKET_UNSEQUENCED, 2);
}

void CGameSessions::HandleNetworkEvent(CNetMachine* pClient, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    uint8_t ucType = 0;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    // An unknown type byte or either block with a bad length drops the whole event.
    if (!reader.ReadUInt8(&ucType) || ucType >= EVENT_TYPE_COUNT || !ReadBlock(reader, MAX_EVENT_DATA, first) ||
        !ReadBlock(reader, MAX_EVENT_DATA, second))
        return;
    CArgumentArray arguments(5);
    arguments.AddObject(pClient);
    arguments.AddNumber(static_cast<int>(ucType));
    arguments.AddString(EVENT_NAMES[ucType]);
    AddBlock(arguments, first);
    AddBlock(arguments, second);
    // The result is ignored; the event is only reported to scripts.
    Raise(m_pOnAddIVNetworkEvent, arguments);
}

CNetMachine* CGameSessions::FindClient(uint32_t uiIndex, CClientSession** ppSession) const
{
    // Indexes at or above CONSOLE_MACHINE_INDEX never match a client.
    if (uiIndex >= static_cast<uint32_t>(CONSOLE_MACHINE_INDEX) || m_pMachines == nullptr)
        return nullptr;
    CNetMachine* pMachine = m_pMachines->GetMachine(static_cast<int>(uiIndex));
    CClientSession* pSession = pMachine != nullptr && !pMachine->m_bConsole ? m_SessionOf(pMachine) : nullptr;
    if (pSession == nullptr)
        return nullptr;
    *ppSession = pSession;
    // *ppSession is written only on this path, so callers must rely on the returned machine, not
    // on the out-pointer, when the lookup fails.
    return pMachine;
}
