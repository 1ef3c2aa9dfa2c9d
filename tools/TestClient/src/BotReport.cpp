/*
 * Condenses the statistics of every bot into one run summary and writes it either as text or as
 * JSON. The constructor folds each bot's SBotStats into counters, latency histograms and per-type
 * ranges. Bots that never joined add only their join and spawn times, the spawn count and any
 * refusal. When start and end snapshots of the server's metrics exist, SummariseServer turns them
 * into frame-time quantiles, a mean frame time, memory, players and per-second counter rates, and
 * both writers call it.
 */
#include "TestClient/BotReport.h"

#include "Multiplayer/NetObjectFlags.h"
#include "Network/DisconnectReason.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace Orvane3D
{
namespace
{
// Series names looked up in the server snapshots; the frame histogram's count and sum series are
// found by adding _count and _sum to its name.
const std::string FRAME_HISTOGRAM = "gameserver_frame_seconds";
const std::string RESIDENT_MEMORY = "process_resident_memory_bytes";
const std::string PLAYERS = "gameserver_players";
constexpr std::array<double, 3> PERCENTILES = {0.5, 0.9, 0.99};

// One number formatted into a 64-byte buffer; snprintf cuts off anything longer.
std::string Format(const char* szFormat, double dValue)
{
    char szText[64];
    snprintf(szText, sizeof(szText), szFormat, dValue);
    return szText;
}

// JSON has no NaN or infinity, so non-finite values become null; %.6g keeps six significant
// digits, e.g. 1234567 prints as 1.23457e+06.
std::string JsonNumber(double dValue)
{
    return std::isfinite(dValue) ? Format("%.6g", dValue) : "null";
}

std::string JsonNumber(const std::optional<double>& value)
{
    return value ? JsonNumber(*value) : "null";
}

// Wraps the text in quotes and puts a backslash before each quote and each backslash, so a"b
// becomes "a\"b"; bytes of 0x80 and above pass through unchanged.
std::string JsonString(const std::string& strText)
{
    std::string strJson = "\"";
    for (unsigned char c : strText)
    {
        if (c == '"' || c == '\\')
            strJson += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20)
            strJson += Format("\\u%04x", c);
        else
            strJson += static_cast<char>(c);
    }
    return strJson + "\"";
}

// "p50 1.2, p90 3.4, p99 5.6, max 7.8" in milliseconds.
std::string PercentileText(const CLatencyHistogram& histogram)
{
    std::string strText;
    for (double dFraction : PERCENTILES)
        strText += "p" + std::to_string(static_cast<int>(std::lround(dFraction * 100))) + " " +
                   Format("%.2f", histogram.GetPercentile(dFraction)) + ", ";
    return strText + "max " + Format("%.2f", histogram.GetMax());
}

std::string PercentileJson(const CLatencyHistogram& histogram)
{
    // An empty histogram writes only its count, so no percentiles, mean or max of zero samples
    // appear.
    std::string strJson = "{\"count\": " + std::to_string(histogram.GetCount());
    if (histogram.GetCount() != 0)
    {
        for (double dFraction : PERCENTILES)
            strJson += ", \"p" + std::to_string(static_cast<int>(std::lround(dFraction * 100))) +
                       "\": " + JsonNumber(histogram.GetPercentile(dFraction));
        strJson += ", \"mean\": " + JsonNumber(histogram.GetMean()) + ", \"max\": " + JsonNumber(histogram.GetMax());
    }
    return strJson + "}";
}

// Keys are the reason numbers as quoted strings, since JSON keys must be strings; std::map keeps
// them ascending. A string longer than the opening brace means an entry is already written, so
// every entry but the first is preceded by a comma.
std::string CountsJson(const std::map<uint32_t, size_t>& counts)
{
    std::string strJson = "{";
    for (const auto& [uiKey, count] : counts)
        strJson += (strJson.size() > 1 ? ", " : "") + JsonString(std::to_string(uiKey)) + ": " + std::to_string(count);
    return strJson + "}";
}

// "<= 2" or "> 1000": a frame-time quantile in milliseconds as the histogram bounds it.
std::string QuantileText(const std::optional<CMetricsSnapshot::SQuantile>& quantile)
{
    if (!quantile)
        return "-";
    return (quantile->m_bAbove ? "> " : "<= ") + Format("%g", quantile->m_dBound * 1000);
}

std::string QuantileJson(const std::optional<CMetricsSnapshot::SQuantile>& quantile)
{
    if (!quantile)
        return "null";
    // The same bound in milliseconds with the above flag as a JSON boolean, or null when there is
    // no quantile.
    return "{\"bound\": " + JsonNumber(quantile->m_dBound * 1000) +
           ", \"above\": " + (quantile->m_bAbove ? "true" : "false") + "}";
}

// Only players and vehicles have a label; any other type returns null and is left out of the text
// report.
const char* TypeName(int32_t iType)
{
    switch (iType)
    {
    case ELEMENT_PLAYER:
        return "players";
    case ELEMENT_VEHICLE:
        return "vehicles";
    default:
        return nullptr;
    }
}
} // namespace

// m_uiBots counts every bot given; join and spawn times are added whenever a bot has them, even if
// it went on to fail the join.
CBotReport::CBotReport(const std::vector<SBotStats>& bots, double dWindowSeconds, const SNetStatistics& traffic)
    : m_uiBots(bots.size()), m_dWindowSeconds(dWindowSeconds), m_Traffic(traffic)
{
    for (const SBotStats& bot : bots)
    {
        if (bot.m_JoinMs)
            m_JoinTimes.Add(*bot.m_JoinMs);
        if (bot.m_SpawnMs)
            m_SpawnTimes.Add(*bot.m_SpawnMs);
        m_uiSpawned += bot.m_bSpawned ? 1 : 0;
        // A bot that did not join counts as refused only with its refusal flag set; the rest are
        // the "no answer" bots, which the writers derive as bots minus joined minus refused.
        if (!bot.m_bJoined)
        {
            if (bot.m_bRefused)
            {
                ++m_uiRefused;
                ++m_Refusals[bot.m_uiRefusal];
            }
            continue;
        }
        ++m_uiJoined;
        if (bot.m_bDropped)
        {
            ++m_uiDropped;
            ++m_Drops[bot.m_uiDropReason];
            // Timeouts are the subset of drops whose reason is DISCONNECT_TIMEOUT.
            m_uiTimedOut += bot.m_uiDropReason == DISCONNECT_TIMEOUT ? 1 : 0;
        }
        // All joined bots' round trips go into one histogram, and the number of bots that
        // contributed at least one is kept beside it.
        m_RoundTrips.Merge(bot.m_RoundTrips);
        m_uiBotsWithRoundTrips += bot.m_RoundTrips.GetCount() != 0 ? 1 : 0;
        m_ullSyncSent += bot.m_ullSyncSent;
        m_uiBotsSyncing += bot.m_ullSyncSent != 0 ? 1 : 0;
        m_ullSyncBatchesIn += bot.m_ullSyncBatchesIn;
        m_ullSyncRecordsIn += bot.m_ullSyncRecordsIn;
        m_ullPacketsIn += bot.m_ullPacketsIn;
        m_ullProbesSent += bot.m_ullProbesSent;
        m_ullProbesLost += bot.m_ullProbesLost;
        m_ullProbesSkipped += bot.m_ullProbesSkipped;
        m_ullSyncSkipped += bot.m_ullSyncSkipped;
        // The ping sum is later divided by the joined count for an average.
        m_ullPingSum += bot.m_uiPing;
        // For each of the two types the range holds the fewest and the most elements any joined
        // bot had at the end; try_emplace seeds it with the first bot's count, and a type missing
        // from a bot's map counts as 0. Counts 3, 5 and 4 give the range 3 to 5.
        for (int32_t iType : {ELEMENT_PLAYER, ELEMENT_VEHICLE})
        {
            auto present = bot.m_PresentByType.find(iType);
            size_t count = present != bot.m_PresentByType.end() ? present->second : 0;
            auto [it, bNew] = m_PresentRange.try_emplace(iType, count, count);
            it->second.first = std::min(it->second.first, count);
            it->second.second = std::max(it->second.second, count);
        }
    }
}

// Nothing without server snapshots. Every figure is read from the end snapshot, with the start
// snapshot as the point to compare against.
std::optional<CBotReport::SServerSummary> CBotReport::SummariseServer() const
{
    if (!m_Server)
        return std::nullopt;
    const CMetricsSnapshot& start = m_Server->m_Start;
    const CMetricsSnapshot& end = m_Server->m_End;
    SServerSummary summary;
    summary.m_FrameP50 = end.HistogramQuantile(FRAME_HISTOGRAM, start, 0.5);
    summary.m_FrameP90 = end.HistogramQuantile(FRAME_HISTOGRAM, start, 0.9);
    summary.m_FrameP99 = end.HistogramQuantile(FRAME_HISTOGRAM, start, 0.99);
    auto frames = end.Get(FRAME_HISTOGRAM + "_count");
    auto framesBefore = start.Get(FRAME_HISTOGRAM + "_count");
    auto seconds = end.Get(FRAME_HISTOGRAM + "_sum");
    auto secondsBefore = start.Get(FRAME_HISTOGRAM + "_sum");
    // The mean frame time is the growth of the histogram's sum over the growth of its count: 0.5 s
    // more over 100 more frames gives 5 ms. It stays empty when a series is missing or no frame
    // was added, which also avoids dividing by zero.
    if (frames && framesBefore && seconds && secondsBefore && *frames > *framesBefore)
        summary.m_FrameMeanMs = (*seconds - *secondsBefore) / (*frames - *framesBefore) * 1000;
    summary.m_ResidentStartBytes = start.Sum(RESIDENT_MEMORY);
    summary.m_ResidentEndBytes = end.Sum(RESIDENT_MEMORY);
    summary.m_Players = end.Sum(PLAYERS);
    // Each series whose name, as NameOf takes it from the series key, ends in _total is treated as
    // a counter; its rate comes from its growth since the start, a series absent at the start
    // counting from 0. The full series key names the rate.
    for (const auto& [strSeries, dValue] : end.GetSeries())
    {
        std::string_view name = CMetricsSnapshot::NameOf(strSeries);
        if (name.size() < 6 || name.substr(name.size() - 6) != "_total")
            continue;
        summary.m_Rates[strSeries] = PerSecond(dValue - start.Get(strSeries).value_or(0.0));
    }
    return summary;
}

void CBotReport::WriteText(std::ostream& out) const
{
    // Bots neither joined nor refused are reported as giving no answer.
    out << "Bots: " << m_uiBots << ", joined: " << m_uiJoined << ", refused: " << m_uiRefused
        << ", no answer: " << (m_uiBots - m_uiJoined - m_uiRefused) << "\n";
    for (const auto& [uiReason, count] : m_Refusals)
        out << "  refused with reason " << uiReason << ": " << count << "\n";
    out << "Bots spawned (own player named by the server): " << m_uiSpawned << "\n";
    for (const auto& [iType, range] : m_PresentRange)
    {
        if (const char* szName = TypeName(iType))
            out << "  " << szName << " created for each bot at the end: " << range.first << " to " << range.second
                << "\n";
    }
    if (m_JoinTimes.GetCount() != 0)
        out << "Join time (ms): " << PercentileText(m_JoinTimes) << "\n";
    if (m_SpawnTimes.GetCount() != 0)
        out << "Spawn time (ms): " << PercentileText(m_SpawnTimes) << "\n";
    out << "Measured window: " << Format("%.1f", m_dWindowSeconds) << " s\n";
    // The divisor is at least 1, so the per-bot rate with no joined bot divides by 1 rather than
    // 0.
    double dJoined = std::max<double>(1.0, static_cast<double>(m_uiJoined));
    out << "Sync sent: " << Format("%.0f", PerSecond(static_cast<double>(m_ullSyncSent))) << " records/s by "
        << m_uiBotsSyncing << " of " << m_uiJoined
        << " bots, received: " << Format("%.0f", PerSecond(static_cast<double>(m_ullSyncRecordsIn)))
        << " records/s of other elements in " << Format("%.0f", PerSecond(static_cast<double>(m_ullSyncBatchesIn)))
        << " batches/s (" << Format("%.1f", PerSecond(static_cast<double>(m_ullSyncRecordsIn)) / dJoined)
        << " records/s per bot)\n";
    // Bytes become KiB by dividing by 1024; packets are shown as they are, both per second.
    out << "Traffic (game payload): in "
        << Format("%.1f", PerSecond(static_cast<double>(m_Traffic.m_ullBytesIn)) / 1024) << " KiB/s in "
        << Format("%.0f", PerSecond(static_cast<double>(m_Traffic.m_ullPacketsIn))) << " packets/s, out "
        << Format("%.1f", PerSecond(static_cast<double>(m_Traffic.m_ullBytesOut)) / 1024) << " KiB/s in "
        << Format("%.0f", PerSecond(static_cast<double>(m_Traffic.m_ullPacketsOut))) << " packets/s\n";
    out << "Round trip of " << m_RoundTrips.GetCount() << " lines from " << m_uiBotsWithRoundTrips << " of "
        << m_uiJoined << " bots (ms): " << PercentileText(m_RoundTrips) << "; sent " << m_ullProbesSent << ", lost "
        << m_ullProbesLost << ", skipped while behind " << m_ullProbesSkipped << "\n";
    out << "Sync records skipped while behind: " << m_ullSyncSkipped << "\n";
    // The tool's CPU seconds per second times 100 is its share of one core in percent: 0.3 s per
    // second prints as 30.
    out << "Load tool's own processor time: " << Format("%.0f", PerSecond(m_dOwnCpuSeconds) * 100)
        << " % of one core; lateness behind its bots' schedules (ms): " << PercentileText(m_Lateness) << "\n";
    out << "Disconnected after joining: " << m_uiDropped << " (timed out: " << m_uiTimedOut << ")\n";
    for (const auto& [uiReason, count] : m_Drops)
        out << "  reason " << uiReason << ": " << count << "\n";
    // Integer division truncates the average to whole milliseconds: 250 over 3 bots gives 83.
    if (m_uiJoined != 0)
        out << "Average ping: " << m_ullPingSum / m_uiJoined << " ms\n";
    WriteServerText(out);
}

void CBotReport::WriteServerText(std::ostream& out) const
{
    // A recorded server error is printed on its own line, and the summary still follows when
    // snapshots exist.
    if (!m_strServerError.empty())
        out << "Server metrics: " << m_strServerError << "\n";
    std::optional<SServerSummary> summary = SummariseServer();
    if (!summary)
        return;
    // Absent values print as a dash; bytes become MiB by dividing by 1048576, which is 2 to the
    // 20th.
    auto ms = [](const std::optional<double>& value) { return value ? Format("%.2f", *value) : std::string("-"); };
    auto mib = [](const std::optional<double>& value)
    { return value ? Format("%.1f", *value / 1048576) : std::string("-"); };
    out << "Server frame time over the window (ms; the percentiles are its histogram's bucket bounds): p50 "
        << QuantileText(summary->m_FrameP50) << ", p90 " << QuantileText(summary->m_FrameP90) << ", p99 "
        << QuantileText(summary->m_FrameP99) << ", mean " << ms(summary->m_FrameMeanMs) << "\n";
    out << "Server memory (MiB): " << mib(summary->m_ResidentStartBytes) << " at the start, "
        << mib(summary->m_ResidentEndBytes)
        << " at the end; players: " << (summary->m_Players ? Format("%.0f", *summary->m_Players) : std::string("-"))
        << "\n";
    out << "Server counters per second:\n";
    for (const auto& [strSeries, dRate] : summary->m_Rates)
        out << "  " << strSeries << " " << Format("%.6g", dRate) << "\n";
}

// The same figures as the text, as one JSON object with fixed keys in a fixed order; absent
// numbers and non-finite values are null.
void CBotReport::WriteJson(std::ostream& out) const
{
    out << "{\n";
    out << "  \"bots\": " << m_uiBots << ",\n  \"joined\": " << m_uiJoined << ",\n  \"refused\": " << m_uiRefused
        << ",\n  \"no_answer\": " << (m_uiBots - m_uiJoined - m_uiRefused) << ",\n  \"spawned\": " << m_uiSpawned
        << ",\n";
    out << "  \"refusals\": " << CountsJson(m_Refusals) << ",\n";
    out << "  \"join_ms\": " << PercentileJson(m_JoinTimes) << ",\n";
    out << "  \"spawn_ms\": " << PercentileJson(m_SpawnTimes) << ",\n";
    out << "  \"window_seconds\": " << JsonNumber(m_dWindowSeconds) << ",\n";
    out << "  \"sync_sent\": " << m_ullSyncSent
        << ",\n  \"sync_sent_per_second\": " << JsonNumber(PerSecond(static_cast<double>(m_ullSyncSent))) << ",\n";
    out << "  \"sync_records_received\": " << m_ullSyncRecordsIn << ",\n  \"sync_records_received_per_second\": "
        << JsonNumber(PerSecond(static_cast<double>(m_ullSyncRecordsIn))) << ",\n";
    out << "  \"sync_batches_received\": " << m_ullSyncBatchesIn << ",\n";
    out << "  \"sync_skipped\": " << m_ullSyncSkipped << ",\n";
    // Written as a fraction of one core here, not a percentage as in the text: 0.3 stays 0.3.
    out << "  \"tool_cpu_share\": " << JsonNumber(PerSecond(m_dOwnCpuSeconds)) << ",\n";
    out << "  \"tool_lateness_ms\": " << PercentileJson(m_Lateness) << ",\n";
    out << "  \"bots_syncing\": " << m_uiBotsSyncing << ",\n";
    out << "  \"packets_received\": " << m_ullPacketsIn << ",\n";
    out << "  \"bytes_in_per_second\": " << JsonNumber(PerSecond(static_cast<double>(m_Traffic.m_ullBytesIn)))
        << ",\n  \"bytes_out_per_second\": " << JsonNumber(PerSecond(static_cast<double>(m_Traffic.m_ullBytesOut)))
        << ",\n  \"packets_in_per_second\": " << JsonNumber(PerSecond(static_cast<double>(m_Traffic.m_ullPacketsIn)))
        << ",\n  \"packets_out_per_second\": " << JsonNumber(PerSecond(static_cast<double>(m_Traffic.m_ullPacketsOut)))
        << ",\n";
    out << "  \"round_trip_ms\": " << PercentileJson(m_RoundTrips) << ",\n";
    out << "  \"bots_with_round_trips\": " << m_uiBotsWithRoundTrips << ",\n";
    out << "  \"probes_sent\": " << m_ullProbesSent << ",\n  \"probes_lost\": " << m_ullProbesLost
        << ",\n  \"probes_skipped\": " << m_ullProbesSkipped << ",\n";
    out << "  \"disconnected\": " << m_uiDropped << ",\n  \"timeouts\": " << m_uiTimedOut
        << ",\n  \"disconnect_reasons\": " << CountsJson(m_Drops) << ",\n";
    // With no joined bot the average is written as 0 instead of dividing by zero.
    out << "  \"average_ping_ms\": " << (m_uiJoined != 0 ? m_ullPingSum / m_uiJoined : 0) << ",\n";
    // The key is written every time, even when no error was recorded.
    out << "  \"server_error\": " << JsonString(m_strServerError) << ",\n";
    std::optional<SServerSummary> summary = SummariseServer();
    if (!summary)
    {
        // Without snapshots the server key is null and the object closes here.
        out << "  \"server\": null\n}\n";
        return;
    }
    out << "  \"server\": {\n    \"frame_p50_ms\": " << QuantileJson(summary->m_FrameP50)
        << ",\n    \"frame_p90_ms\": " << QuantileJson(summary->m_FrameP90)
        << ",\n    \"frame_p99_ms\": " << QuantileJson(summary->m_FrameP99)
        << ",\n    \"frame_mean_ms\": " << JsonNumber(summary->m_FrameMeanMs)
        << ",\n    \"resident_start_bytes\": " << JsonNumber(summary->m_ResidentStartBytes)
        << ",\n    \"resident_end_bytes\": " << JsonNumber(summary->m_ResidentEndBytes)
        << ",\n    \"players\": " << JsonNumber(summary->m_Players) << ",\n    \"rates\": {";
    // bFirst puts a comma before every rate but the first, keeping the JSON valid; with no rates
    // the object is empty.
    bool bFirst = true;
    for (const auto& [strSeries, dRate] : summary->m_Rates)
    {
        out << (bFirst ? "\n      " : ",\n      ") << JsonString(strSeries) << ": " << JsonNumber(dRate);
        bFirst = false;
    }
    out << "\n    }\n  }\n}\n";
}
} // namespace Orvane3D
