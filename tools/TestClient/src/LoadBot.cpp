/*
 * Drives one simulated player through connect, handshake and join. Once joined, it sends numbered
 * chat or command probes on a schedule, and it sends position syncs once the server has given it a
 * player and a position. Tick either advances the join state machine or does the joined work, and
 * GetNextDue tells the caller when the next Tick has anything to do. Observe runs for every packet
 * the client sees: it counts traffic, matches probe echoes to pending sends, times join and spawn,
 * and tracks which elements exist. Counters rise only while m_bMeasuring is set, and FinishStats
 * settles pending probes and element counts at the end.
 */
#include "TestClient/LoadBot.h"

#include "ElementClassInfo.h"
#include "Multiplayer/NetObjectFlags.h"
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "TestClient/ClientHost.h"
#include "TestClient/PacketDecoder.h"

#include <charconv>

namespace Orvane3D
{
namespace
{
// Converts any clock duration to fractional milliseconds, so 1500 microseconds gives 1.5.
double Milliseconds(CLoadBot::Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// STILL, and any value the switch does not name, fall through to the STILL mode.
CBotMovement::EMode MovementMode(SBotOptions::EMove eMove)
{
    switch (eMove)
    {
    case SBotOptions::EMove::DISC:
        return CBotMovement::EMode::DISC;
    case SBotOptions::EMove::SPREAD:
        return CBotMovement::EMode::SPREAD;
    case SBotOptions::EMove::STILL:
        break;
    }
    return CBotMovement::EMode::STILL;
}
} // namespace

// SPREAD movement is given m_fArea as its extent, while the other modes are given m_fRadius.
CLoadBot::CLoadBot(CClientHost& host, const SBotOptions& options, uint32_t uiIndex, std::string strName,
                   Clock::time_point startAt)
    : m_Options(options), m_uiIndex(uiIndex), m_strName(std::move(strName)), m_Client(host), m_StartAt(startAt),
      m_Movement(MovementMode(options.m_eMove),
                 options.m_eMove == SBotOptions::EMove::SPREAD ? options.m_fArea : options.m_fRadius, options.m_fSpeed,
                 uiIndex + 1)
{
    // Packets are not recorded; each one is handed to Observe as it arrives instead.
    m_Client.SetRecording(false);
    m_Client.SetPacketObserver([this](const CTestClient::SPacketView& packet) { Observe(packet); });
}

// Finds the last '#', which must be followed by digits, ':', digits and nothing more. "load #3:17"
// gives (3, 17), while "#3:17x", "#3" or "#-1:2" give nothing. Using the last '#' lets the chat
// text itself contain '#'.
std::optional<std::pair<uint32_t, uint64_t>> CLoadBot::ParseProbe(const std::string& strText)
{
    size_t mark = strText.rfind('#');
    if (mark == std::string::npos)
        return std::nullopt;
    const char* pEnd = strText.data() + strText.size();
    uint32_t uiBot = 0;
    auto [pColon, error] = std::from_chars(strText.data() + mark + 1, pEnd, uiBot);
    if (error != std::errc() || pColon == pEnd || *pColon != ':')
        return std::nullopt;
    uint64_t ullSequence = 0;
    auto [pNext, error2] = std::from_chars(pColon + 1, pEnd, ullSequence);
    if (error2 != std::errc() || pNext != pEnd)
        return std::nullopt;
    return std::make_pair(uiBot, ullSequence);
}

// A disconnect after joining marks the bot dropped with the client's reason and ends it in FAILED.
// Otherwise stale probes expire before a new one may go out, and syncs go out only after
// StartMoving.
void CLoadBot::Tick(Clock::time_point now)
{
    if (m_eState != EState::JOINED)
    {
        StepJoin(now);
        return;
    }
    if (m_Client.IsDisconnected())
    {
        m_Stats.m_bDropped = true;
        m_Stats.m_uiDropReason = m_Client.GetDisconnectReason();
        m_eState = EState::FAILED;
        return;
    }
    ExpireProbes(now);
    if (TakeTick(m_ProbeSchedule, now, m_Stats.m_ullProbesSkipped))
        SendProbe(now);
    if (m_bMoving && TakeTick(m_SyncSchedule, now, m_Stats.m_ullSyncSkipped))
        SendSync(now);
}

// Adds the ticks the schedule reports as skipped during this call to ullSkipped, but only while
// measuring, so misses before measurement starts are not counted.
bool CLoadBot::TakeTick(CTickSchedule& schedule, Clock::time_point now, uint64_t& ullSkipped) const
{
    uint64_t ullBefore = schedule.GetSkipped();
    bool bDue = schedule.Take(now);
    ullSkipped += m_bMeasuring ? schedule.GetSkipped() - ullBefore : 0;
    return bDue;
}

// Each call moves through WAITING, CONNECTING, HANDSHAKING and JOINING. Several of these steps can
// happen in one call when the client is already further along.
void CLoadBot::StepJoin(Clock::time_point now)
{
    if (m_eState == EState::FAILED)
        return;
    if (m_eState == EState::WAITING)
    {
        if (now < m_StartAt)
            return;
        m_ConnectStart = now;
        // Connect time is measured from here, and a connect that cannot even begin fails at once.
        m_eState = m_Client.BeginConnect(m_Options.m_strHost, m_Options.m_usPort) ? EState::CONNECTING : EState::FAILED;
        return;
    }
    if (m_Client.IsDisconnected())
    {
        // A disconnect before joining counts as a refusal, unless it was a timeout before
        // acceptance; the reason is kept either way.
        m_Stats.m_bRefused = m_Client.IsAccepted() || m_Client.GetDisconnectReason() != DISCONNECT_TIMEOUT;
        m_Stats.m_uiRefusal = m_Client.GetDisconnectReason();
        m_eState = EState::FAILED;
        return;
    }
    if (now - m_ConnectStart > std::chrono::seconds(m_Options.m_uiConnectTimeoutSeconds))
    {
        m_eState = EState::FAILED;
        return;
    }
    if (m_eState == EState::CONNECTING && m_Client.IsConnected())
    {
        CHandshake handshake;
        handshake.m_uiProtocolVersion = m_Options.m_uiProtocolVersion;
        handshake.m_Version = m_Options.m_Version;
        handshake.m_strPassword = m_Options.m_strPassword;
        handshake.m_strName = m_strName;
        handshake.m_ucGameId = m_Options.m_ucGameId;
        m_Client.SendHandshake(handshake);
        m_eState = EState::HANDSHAKING;
    }
    if (m_eState == EState::HANDSHAKING && m_Client.IsAccepted())
    {
        m_Client.SendJoined();
        m_eState = EState::JOINING;
    }
    if (m_eState == EState::JOINING && m_Client.IsJoined())
        OnJoined(now);
}

void CLoadBot::OnJoined(Clock::time_point now)
{
    m_eState = EState::JOINED;
    m_JoinedAt = now;
    m_Stats.m_bJoined = true;
    // Observe may already have timed the join when the join-complete packet arrived, and that
    // earlier time is kept.
    if (!m_Stats.m_JoinMs)
        m_Stats.m_JoinMs = Milliseconds(now - m_ConnectStart);
    if (m_Options.m_strCommand)
    {
        const std::string& strCommand = *m_Options.m_strCommand;
        // The first word is the command name and the rest, if any, is its argument. "give x y"
        // sends "give" with "x y"; "respawn" sends "respawn" with an empty string.
        size_t space = strCommand.find(' ');
        m_Client.SendCommand(strCommand.substr(0, space),
                             space == std::string::npos ? std::string() : strCommand.substr(space + 1));
    }
    // The bots' lines are spread over the interval instead of all going at once.
    auto probePeriod = std::chrono::milliseconds(m_Options.m_uiChatIntervalMs);
    // With a 1000 ms interval, bot 5 first sends 312 ms after joining (5000 / 16 in whole
    // milliseconds). Bots cycle through sixteen such offsets.
    m_ProbeSchedule = CTickSchedule(probePeriod, now + probePeriod * (m_uiIndex % 16) / 16);
    // An explicit option wins, then a nonzero interval from the server's accept packet, then the
    // default.
    m_uiSyncIntervalMs = SBotOptions::DEFAULT_SYNC_INTERVAL_MS;
    if (m_Options.m_uiSyncIntervalMs)
        m_uiSyncIntervalMs = *m_Options.m_uiSyncIntervalMs;
    else if (m_Client.GetAccepted() && m_Client.GetAccepted()->m_usSyncInterval != 0)
        m_uiSyncIntervalMs = m_Client.GetAccepted()->m_usSyncInterval;
}

void CLoadBot::StartMoving(const CVector3D& vecSpawn, Clock::time_point now)
{
    m_Movement.Start(vecSpawn);
    m_LastMove = now;
    m_bMoving = true;
    // Syncing starts now: the time spent waiting for the player is not ticks missed.
    if (m_Options.m_bSync)
        m_SyncSchedule = CTickSchedule(std::chrono::milliseconds(m_uiSyncIntervalMs), now);
}

// True once there is nothing left to wait for: the bot is not joined, is already spawned, or the
// spawn timeout since joining has passed.
bool CLoadBot::HasSettledSpawn(Clock::time_point now) const
{
    if (m_eState != EState::JOINED || m_Stats.m_bSpawned)
        return true;
    return now - m_JoinedAt >= std::chrono::seconds(m_Options.m_uiSpawnTimeoutSeconds);
}

CLoadBot::Clock::time_point CLoadBot::GetNextDue() const
{
    if (m_eState == EState::WAITING)
        return m_StartAt;
    if (m_eState == EState::FAILED)
        return Clock::time_point::max();
    // The connect deadline plus 1 ms is returned because StepJoin fails only when the elapsed time
    // is strictly greater than the limit.
    if (m_eState != EState::JOINED)
        return m_ConnectStart + std::chrono::seconds(m_Options.m_uiConnectTimeoutSeconds) +
               std::chrono::milliseconds(1);
    // An inactive schedule contributes max(), so a joined bot with neither schedule active is
    // never due.
    Clock::time_point next = m_ProbeSchedule.IsActive() ? m_ProbeSchedule.GetNext() : Clock::time_point::max();
    if (m_bMoving && m_SyncSchedule.IsActive())
        next = std::min(next, m_SyncSchedule.GetNext());
    return next;
}

void CLoadBot::SendProbe(Clock::time_point now)
{
    // The line is the chat text, " #", the bot index, ":" and the sequence, e.g. "hi #7:42". This
    // is the form ParseProbe reads back.
    std::string strLine = m_Options.m_strChat + " #" + std::to_string(m_uiIndex) + ":" + std::to_string(m_ullNextProbe);
    bool bSent = m_Options.m_strEchoCommand ? m_Client.SendCommand(*m_Options.m_strEchoCommand, strLine)
                                            : m_Client.SendChat(strLine);
    // An unsent probe is not queued, and its sequence number is used again next time.
    if (!bSent)
        return;
    // When the queue is full, the oldest waiting probe is counted lost to make room.
    if (m_PendingProbes.size() >= MAX_PENDING_PROBES)
    {
        m_Stats.m_ullProbesLost += m_bMeasuring ? 1 : 0;
        m_PendingProbes.pop_front();
    }
    m_PendingProbes.emplace_back(m_ullNextProbe++, now);
    m_Stats.m_ullProbesSent += m_bMeasuring ? 1 : 0;
}

void CLoadBot::ExpireProbes(Clock::time_point now)
{
    // Probes are queued in send order, so expiry stops at the first one still inside
    // PROBE_TIMEOUT.
    while (!m_PendingProbes.empty() && now - m_PendingProbes.front().second > PROBE_TIMEOUT)
    {
        m_Stats.m_ullProbesLost += m_bMeasuring ? 1 : 0;
        m_PendingProbes.pop_front();
    }
}

void CLoadBot::SendSync(Clock::time_point now)
{
    // Moves by the real seconds since the last sync or StartMoving, so a late tick carries the
    // player further instead of losing distance.
    m_Movement.Advance(std::chrono::duration<double>(now - m_LastMove).count());
    m_LastMove = now;
    SPlayerSync sync;
    sync.m_Ped.m_vecPosition = m_Movement.GetPosition();
    sync.m_Ped.m_vecVelocity = m_Movement.GetVelocity();
    sync.m_Ped.m_State.m_fHeading = m_Movement.GetHeading();
    sync.m_Ped.m_State.m_fCurrentHeading = m_Movement.GetHeading();
    // The sync carries one record, for the bot's own player id, and is counted only if the client
    // reports it sent.
    if (m_Client.SendSync({CTestClient::MakeSyncRecord(ELEMENT_PLAYER, m_iPlayerId, sync)}))
        m_Stats.m_ullSyncSent += m_bMeasuring ? 1 : 0;
}

void CLoadBot::Observe(const CTestClient::SPacketView& packet)
{
    // Traffic counts include packets with bad framing, which are otherwise ignored.
    if (m_bMeasuring)
    {
        ++m_Stats.m_ullPacketsIn;
        m_Stats.m_ullBytesIn += packet.m_Payload.size();
    }
    if (packet.m_bBadFraming)
        return;
    switch (packet.m_uiId)
    {
    case PACKET_SYNC:
        // Only records for elements other than the bot's own player are counted; a payload that
        // fails to decode adds nothing.
        if (auto records = CPacketDecoder::CountElementRecords(packet.m_Payload, m_iPlayerId); records && m_bMeasuring)
        {
            ++m_Stats.m_ullSyncBatchesIn;
            m_Stats.m_ullSyncRecordsIn += *records;
        }
        break;
    case PACKET_CHAT:
        ObserveChat(packet.m_Payload);
        break;
    case PACKET_JOIN_COMPLETE:
        // Timed as it arrives, like the spawn below, not when the next pass acts on it.
        if (!m_Stats.m_JoinMs)
            m_Stats.m_JoinMs = Milliseconds(Clock::now() - m_ConnectStart);
        break;
    // A new local player id stops movement, so that it restarts from that player's create
    // position. Spawn time is taken from the first valid id only.
    case PACKET_LOCAL_PLAYER:
        if (auto id = CPacketDecoder::LocalPlayer(packet.m_Payload))
        {
            m_iPlayerId = *id;
            m_bMoving = false;
            if (*id != INVALID_NETWORK_ID && !m_Stats.m_bSpawned)
            {
                m_Stats.m_bSpawned = true;
                m_Stats.m_SpawnMs = Milliseconds(Clock::now() - m_ConnectStart);
            }
        }
        break;
    case PACKET_ELEMENT_CREATE:
    case PACKET_ELEMENT_DELETE:
        ObserveElements(packet.m_uiId, packet.m_Payload);
        break;
    default:
        break;
    }
    // The walk starts where the server put the player, once both its id and its create record have come.
    auto position = m_PlayerPositions.find(m_iPlayerId);
    // This runs after every packet, so whichever of the id or the create record arrives second
    // starts the walk.
    if (!m_bMoving && m_iPlayerId != INVALID_NETWORK_ID && position != m_PlayerPositions.end())
        StartMoving(position->second, Clock::now());
}

void CLoadBot::ObserveChat(std::span<const uint8_t> payload)
{
    // Chat that does not decode, is not a probe, or is another bot's probe is ignored.
    auto message = CPacketDecoder::Chat(payload);
    if (!message)
        return;
    auto probe = ParseProbe(message->m_strText);
    if (!probe || probe->first != m_uiIndex)
        return;
    auto now = Clock::now();
    // Lines are answered in order: those before this one that are still waiting were lost.
    while (!m_PendingProbes.empty() && m_PendingProbes.front().first < probe->second)
    {
        m_Stats.m_ullProbesLost += m_bMeasuring ? 1 : 0;
        m_PendingProbes.pop_front();
    }
    if (m_PendingProbes.empty() || m_PendingProbes.front().first != probe->second)
        return;
    // With 4, 5 and 6 pending, an echo of 6 counts 4 and 5 lost and times 6. An echo whose
    // sequence already expired or was answered finds nothing and is not timed.
    if (m_bMeasuring)
        m_Stats.m_RoundTrips.Add(Milliseconds(now - m_PendingProbes.front().second));
    m_PendingProbes.pop_front();
}

void CLoadBot::ObserveElements(uint32_t uiId, std::span<const uint8_t> payload)
{
    // A delete drops each id from both the presence map and the position map; a payload that fails
    // to decode changes nothing.
    if (uiId == PACKET_ELEMENT_DELETE)
    {
        for (int32_t iId : CPacketDecoder::ElementDelete(payload).value_or(std::vector<int32_t>{}))
        {
            m_Present.erase(iId);
            m_PlayerPositions.erase(iId);
        }
        return;
    }
    for (const SElementRecord& record : CPacketDecoder::ElementRecords(payload).value_or(std::vector<SElementRecord>{}))
    {
        // A repeated id overwrites the earlier type. Only player records are decoded further, for
        // their spawn position.
        m_Present[record.m_iId] = record.m_iType;
        if (record.m_iType != ELEMENT_PLAYER)
            continue;
        if (auto create = CPacketDecoder::GameElementCreate(record, false))
        {
            if (const auto* pSync = std::get_if<SPlayerSync>(&create->m_Sync))
                m_PlayerPositions[record.m_iId] = pSync->m_Ped.m_vecPosition;
        }
    }
}

bool CLoadBot::Quit()
{
    // Returns false and sends nothing when not connected; otherwise the ping is sampled before
    // quitting.
    if (!m_Client.IsConnected())
        return false;
    m_Stats.m_uiPing = m_Client.GetPing();
    m_Client.SendQuit(DISCONNECT_GRACEFUL);
    m_Client.BeginDisconnect(DISCONNECT_GRACEFUL);
    return true;
}

SBotStats& CLoadBot::FinishStats(Clock::time_point end)
{
    // Pending probes count as lost only if they are already older than PROBE_TIMEOUT, and this
    // count ignores m_bMeasuring. Younger ones are discarded uncounted.
    for (const auto& [ullSequence, sent] : m_PendingProbes)
        m_Stats.m_ullProbesLost += end - sent > PROBE_TIMEOUT ? 1 : 0;
    m_PendingProbes.clear();
    // Rebuilt from scratch, so repeated calls do not double the per-type counts.
    m_Stats.m_PresentByType.clear();
    for (const auto& [iId, iType] : m_Present)
        ++m_Stats.m_PresentByType[iType];
    return m_Stats;
}
} // namespace Orvane3D
