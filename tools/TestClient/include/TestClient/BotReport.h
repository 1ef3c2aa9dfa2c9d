#pragma once

#include "Network/NetPacketTypes.h"
#include "TestClient/LatencyHistogram.h"
#include "TestClient/LoadBot.h"
#include "TestClient/MetricsSnapshot.h"

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Orvane3D
{
// The figures of a load run, summed over its bots, with the server's own figures over the same window when its
// metrics were read, written as text for people and as JSON for scripts.
class CBotReport
{
public:
    struct SServerFigures
    {
        CMetricsSnapshot m_Start;
        CMetricsSnapshot m_End;
    };

    CBotReport(const std::vector<SBotStats>& bots, double dWindowSeconds, const SNetStatistics& traffic);
    void SetServerFigures(SServerFigures figures) { m_Server = std::move(figures); }
    void SetServerError(std::string strError) { m_strServerError = std::move(strError); }
    // The processor time the load tool itself used in the window: near its threads' count of cores, the tool and not
    // the server may be what holds the figures back.
    void SetOwnCpuSeconds(double dSeconds) { m_dOwnCpuSeconds = dSeconds; }
    // How late the bot threads came to what their bots had due.
    void SetLateness(const CLatencyHistogram& lateness) { m_Lateness = lateness; }

    void WriteText(std::ostream& out) const;
    void WriteJson(std::ostream& out) const;

    size_t GetJoined() const { return m_uiJoined; }
    size_t GetSpawned() const { return m_uiSpawned; }
    // Disconnected after joining, and of those timed out.
    size_t GetDropped() const { return m_uiDropped; }
    size_t GetTimedOut() const { return m_uiTimedOut; }
    uint64_t GetSyncSent() const { return m_ullSyncSent; }
    // Sync records of elements other than the receiving bot's own player.
    uint64_t GetSyncRecordsReceived() const { return m_ullSyncRecordsIn; }
    bool HasServerFigures() const { return m_Server.has_value(); }
    const CLatencyHistogram& GetRoundTrips() const { return m_RoundTrips; }
    // Joined bots that measured at least one round trip.
    size_t GetBotsWithRoundTrips() const { return m_uiBotsWithRoundTrips; }

private:
    struct SServerSummary
    {
        std::optional<CMetricsSnapshot::SQuantile> m_FrameP50;
        std::optional<CMetricsSnapshot::SQuantile> m_FrameP90;
        std::optional<CMetricsSnapshot::SQuantile> m_FrameP99;
        std::optional<double> m_FrameMeanMs;
        std::optional<double> m_ResidentStartBytes;
        std::optional<double> m_ResidentEndBytes;
        std::optional<double> m_Players;
        // Every counter's increase per second over the window, by series.
        std::map<std::string, double> m_Rates;
    };

    double PerSecond(double dCount) const { return m_dWindowSeconds > 0 ? dCount / m_dWindowSeconds : 0.0; }
    std::optional<SServerSummary> SummariseServer() const;
    void WriteServerText(std::ostream& out) const;

    size_t m_uiBots = 0;
    size_t m_uiJoined = 0;
    size_t m_uiRefused = 0;
    size_t m_uiSpawned = 0;
    size_t m_uiDropped = 0;
    size_t m_uiTimedOut = 0;
    std::map<uint32_t, size_t> m_Refusals;
    std::map<uint32_t, size_t> m_Drops;
    CLatencyHistogram m_JoinTimes;
    CLatencyHistogram m_SpawnTimes;
    CLatencyHistogram m_RoundTrips;
    size_t m_uiBotsWithRoundTrips = 0;
    double m_dWindowSeconds = 0.0;
    SNetStatistics m_Traffic;
    uint64_t m_ullSyncSent = 0;
    uint64_t m_ullSyncBatchesIn = 0;
    uint64_t m_ullSyncRecordsIn = 0;
    uint64_t m_ullPacketsIn = 0;
    uint64_t m_ullProbesSent = 0;
    uint64_t m_ullProbesLost = 0;
    uint64_t m_ullProbesSkipped = 0;
    uint64_t m_ullSyncSkipped = 0;
    uint64_t m_ullPingSum = 0;
    // Over the joined bots: the fewest and most elements of each type the server had created for one of them.
    std::map<int32_t, std::pair<size_t, size_t>> m_PresentRange;
    std::optional<SServerFigures> m_Server;
    std::string m_strServerError;
    double m_dOwnCpuSeconds = 0.0;
    CLatencyHistogram m_Lateness;
    size_t m_uiBotsSyncing = 0;
};
} // namespace Orvane3D
