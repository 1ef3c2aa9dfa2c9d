#pragma once

#include "TestClient/BotMovement.h"
#include "TestClient/BotOptions.h"
#include "TestClient/LatencyHistogram.h"
#include "TestClient/TestClient.h"
#include "TestClient/TickSchedule.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace Orvane3D
{
class CClientHost;

// What one bot counted. The counts of traffic cover the measured window only; join and spawn times whenever.
struct SBotStats
{
    bool m_bJoined = false;
    bool m_bRefused = false;
    uint32_t m_uiRefusal = 0;
    bool m_bSpawned = false;
    // Lost its connection after joining, and with what reason word.
    bool m_bDropped = false;
    uint32_t m_uiDropReason = 0;
    std::optional<double> m_JoinMs;
    std::optional<double> m_SpawnMs;
    uint64_t m_ullPacketsIn = 0;
    uint64_t m_ullBytesIn = 0;
    uint64_t m_ullSyncSent = 0;
    uint64_t m_ullSyncBatchesIn = 0;
    // Records of other elements in the sync batches it received.
    uint64_t m_ullSyncRecordsIn = 0;
    uint64_t m_ullProbesSent = 0;
    uint64_t m_ullProbesLost = 0;
    uint64_t m_ullProbesSkipped = 0;
    uint64_t m_ullSyncSkipped = 0;
    uint32_t m_uiPing = 0;
    CLatencyHistogram m_RoundTrips;
    // Elements the server has created for it and not deleted, by type, when it stopped.
    std::map<int32_t, size_t> m_PresentByType;
};

// One bot of a load run: joins without blocking, then walks and syncs its player and times a chat line (or echoed
// command) at fixed intervals. It keeps no packet: each is decoded, counted and dropped as it arrives.
class CLoadBot
{
public:
    using Clock = std::chrono::steady_clock;
    // A line not answered within this time counts as lost.
    static constexpr std::chrono::seconds PROBE_TIMEOUT{5};
    static constexpr size_t MAX_PENDING_PROBES = 64;

    // The bot starts connecting at startAt.
    CLoadBot(CClientHost& host, const SBotOptions& options, uint32_t uiIndex, std::string strName,
             Clock::time_point startAt);

    // Does what is due at now: the next step of the join, a probe line, a sync record.
    void Tick(Clock::time_point now);
    // Traffic and round trips are counted only while measuring.
    void SetMeasuring(bool bMeasuring) { m_bMeasuring = bMeasuring; }
    // When Tick next has something to do besides reacting to traffic (which wakes the thread anyway).
    Clock::time_point GetNextDue() const;
    // Sends the quit message and starts closing the connection; true when there was a connection to close.
    bool Quit();
    bool IsClosed() const { return !m_Client.IsConnected(); }
    // Done joining: joined, refused or given up.
    bool HasSettledJoin() const { return m_eState == EState::JOINED || m_eState == EState::FAILED; }
    // Done waiting for its player: spawned, or joined this long ago without.
    bool HasSettledSpawn(Clock::time_point now) const;
    bool IsJoined() const { return m_eState == EState::JOINED; }
    // Counts the lines still unanswered after the time-out as lost and notes the ping.
    SBotStats& FinishStats(Clock::time_point end);
    const SBotStats& GetStats() const { return m_Stats; }
    const std::string& GetName() const { return m_strName; }
    // Parses a probe mark: the text after the last '#', "BOT:SEQUENCE".
    static std::optional<std::pair<uint32_t, uint64_t>> ParseProbe(const std::string& strText);

private:
    enum class EState
    {
        WAITING,
        CONNECTING,
        HANDSHAKING,
        JOINING,
        JOINED,
        FAILED,
    };

    void Observe(const CTestClient::SPacketView& packet);
    void ObserveChat(std::span<const uint8_t> payload);
    void ObserveElements(uint32_t uiId, std::span<const uint8_t> payload);
    void StepJoin(Clock::time_point now);
    void OnJoined(Clock::time_point now);
    void StartMoving(const CVector3D& vecSpawn, Clock::time_point now);
    // Takes a due tick, counting the ticks it skipped while measuring.
    bool TakeTick(CTickSchedule& schedule, Clock::time_point now, uint64_t& ullSkipped) const;
    void ExpireProbes(Clock::time_point now);
    void SendProbe(Clock::time_point now);
    void SendSync(Clock::time_point now);

    const SBotOptions& m_Options;
    uint32_t m_uiIndex;
    std::string m_strName;
    CTestClient m_Client;
    EState m_eState = EState::WAITING;
    bool m_bMeasuring = false;
    Clock::time_point m_StartAt;
    Clock::time_point m_ConnectStart;
    Clock::time_point m_JoinedAt;
    CTickSchedule m_ProbeSchedule;
    CTickSchedule m_SyncSchedule;
    uint32_t m_uiSyncIntervalMs = SBotOptions::DEFAULT_SYNC_INTERVAL_MS;
    uint64_t m_ullNextProbe = 1;
    std::deque<std::pair<uint64_t, Clock::time_point>> m_PendingProbes;
    int32_t m_iPlayerId = -1;
    std::unordered_map<int32_t, CVector3D> m_PlayerPositions;
    std::unordered_map<int32_t, int32_t> m_Present;
    CBotMovement m_Movement;
    bool m_bMoving = false;
    Clock::time_point m_LastMove;
    SBotStats m_Stats;
};
} // namespace Orvane3D
