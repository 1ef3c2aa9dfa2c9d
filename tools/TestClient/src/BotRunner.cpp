#include "TestClient/BotRunner.h"

#include "TestClient/BotReport.h"
#include "TestClient/HttpGet.h"
#include "TestClient/MetricsSnapshot.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sys/resource.h>
#include <thread>

namespace Orvane3D
{
namespace
{
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds RUNNER_POLL{20};
constexpr std::chrono::seconds METRICS_TIMEOUT{5};

// The processor time this process has used, user and system.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool ParseNumber(const std::string& strText, uint64_t uiMin, uint64_t uiMax, uint64_t& uiValue)
{
    const char* pEnd = strText.data() + strText.size();
    auto [pNext, error] = std::from_chars(strText.data(), pEnd, uiValue);
    return error == std::errc() && pNext == pEnd && !strText.empty() && uiValue >= uiMin && uiValue <= uiMax;
}

template <typename T> bool ParseInto(const std::string& strText, uint64_t uiMin, uint64_t uiMax, T& value)
{
    uint64_t uiValue = 0;
    if (!ParseNumber(strText, uiMin, uiMax, uiValue))
        return false;
    value = static_cast<T>(uiValue);
    return true;
}

bool ParseServer(const std::string& strText, SBotOptions& options)
{
    size_t colon = strText.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    options.m_strHost = strText.substr(0, colon);
    return ParseInto(strText.substr(colon + 1), 1, UINT16_MAX, options.m_usPort);
}

bool ParseVersion(const std::string& strText, std::array<uint32_t, 4>& version)
{
    size_t start = 0;
    for (size_t i = 0; i < version.size(); ++i)
    {
        size_t dot = strText.find('.', start);
        bool bLast = i + 1 == version.size();
        if (bLast != (dot == std::string::npos))
            return false;
        std::string strPart = strText.substr(start, bLast ? std::string::npos : dot - start);
        if (!ParseInto(strPart, 0, UINT32_MAX, version[i]))
            return false;
        start = dot + 1;
    }
    return true;
}

bool ParseFloat(const std::string& strText, float fMin, float fMax, float& fValue)
{
    float fParsed = 0.0f;
    const char* pEnd = strText.data() + strText.size();
    auto [pNext, error] = std::from_chars(strText.data(), pEnd, fParsed);
    if (error != std::errc() || pNext != pEnd || strText.empty() || !(fParsed >= fMin && fParsed <= fMax))
        return false;
    fValue = fParsed;
    return true;
}

bool ParseMove(const std::string& strText, SBotOptions& options)
{
    if (strText == "none")
        options.m_eMove = SBotOptions::EMove::STILL;
    else if (strText == "disc")
        options.m_eMove = SBotOptions::EMove::DISC;
    else if (strText == "spread")
        options.m_eMove = SBotOptions::EMove::SPREAD;
    else
        return false;
    return true;
}

bool SetText(const std::string& strValue, std::string& strTarget)
{
    strTarget = strValue;
    return !strValue.empty();
}

bool SetOptionalText(const std::string& strValue, std::optional<std::string>& target)
{
    target = strValue;
    return !strValue.empty();
}

// Applies one option that takes a value; false for an unknown option or a bad value.
bool ApplyOption(const std::string& strOption, const std::string& strValue, SBotOptions& options)
{
    if (strOption == "--server")
        return ParseServer(strValue, options);
    if (strOption == "--bind")
        return SetText(strValue, options.m_strLocalAddress);
    if (strOption == "--name")
        return SetText(strValue, options.m_strName);
    if (strOption == "--bots")
        return ParseInto(strValue, 1, SBotOptions::MAX_BOTS, options.m_uiBots);
    if (strOption == "--password")
    {
        options.m_strPassword = strValue;
        return true;
    }
    if (strOption == "--duration")
        return ParseInto(strValue, 1, SBotOptions::MAX_DURATION_SECONDS, options.m_uiDurationSeconds);
    if (strOption == "--chat")
        return SetText(strValue, options.m_strChat);
    if (strOption == "--chat-interval")
        return ParseInto(strValue, SBotOptions::MIN_CHAT_INTERVAL_MS, 3600000, options.m_uiChatIntervalMs);
    if (strOption == "--echo-command")
        return SetOptionalText(strValue, options.m_strEchoCommand);
    if (strOption == "--command")
        return SetOptionalText(strValue, options.m_strCommand);
    if (strOption == "--game")
        return ParseInto(strValue, 0, UINT8_MAX, options.m_ucGameId);
    if (strOption == "--protocol")
        return ParseInto(strValue, 0, UINT32_MAX, options.m_uiProtocolVersion);
    if (strOption == "--version")
        return ParseVersion(strValue, options.m_Version);
    if (strOption == "--connect-timeout")
        return ParseInto(strValue, 1, 600, options.m_uiConnectTimeoutSeconds);
    if (strOption == "--spawn-timeout")
        return ParseInto(strValue, 0, 600, options.m_uiSpawnTimeoutSeconds);
    if (strOption == "--join-interval")
        return ParseInto(strValue, 0, 60000, options.m_uiJoinIntervalMs);
    if (strOption == "--threads")
        return ParseInto(strValue, 1, SBotOptions::MAX_THREADS, options.m_uiThreads);
    if (strOption == "--move")
        return ParseMove(strValue, options);
    if (strOption == "--radius")
        return ParseFloat(strValue, 0.0f, 100000.0f, options.m_fRadius);
    if (strOption == "--area")
        return ParseFloat(strValue, 0.0f, 100000.0f, options.m_fArea);
    if (strOption == "--speed")
        return ParseFloat(strValue, 0.0f, 1000.0f, options.m_fSpeed);
    if (strOption == "--sync-interval")
    {
        options.m_uiSyncIntervalMs.emplace();
        return ParseInto(strValue, 1, 60000, *options.m_uiSyncIntervalMs);
    }
    if (strOption == "--metrics")
        return SetOptionalText(strValue, options.m_strMetricsUrl) && CHttpGet::ParseUrl(strValue).has_value();
    if (strOption == "--json")
        return SetOptionalText(strValue, options.m_strJsonPath);
    return false;
}
} // namespace

const char* CBotRunner::GetUsage()
{
    return "Usage: TestClient --server HOST:PORT [options]\n"
           "\n"
           "Connects a number of protocol test clients (bots) to a game server, joins them, lets them walk and\n"
           "sync their players and time a chat line each, then makes them quit and reports what they saw. Use it\n"
           "to load-test a game mode on your own server; it only ever connects to the address given with --server.\n"
           "The game mode decides whether a bot gets a player; only a bot with a player moves and syncs.\n"
           "\n"
           "Options:\n"
           "  --server HOST:PORT      server to connect to (required)\n"
           "  --bind ADDRESS          local address the bots send from (default any)\n"
           "  --name NAME             nickname; with several bots each gets a number appended (default Bot)\n"
           "  --bots N                number of bots, 1 to 254 (default 1)\n"
           "  --password TEXT         server password (default none)\n"
           "  --threads N             threads the bots are spread over (default: one per processor core, at\n"
           "                          most one per bot); every bot has a socket of its own\n"
           "  --join-interval MS      time between the connection starts of two bots (default 20)\n"
           "  --connect-timeout SEC   how long each bot waits to be admitted (default 10)\n"
           "  --spawn-timeout SEC     how long a joined bot waits for its player before the run goes on (default 5)\n"
           "  --duration SECONDS      the measured time, from when all bots have joined and spawned, 1 to 86400\n"
           "                          (default 10)\n"
           "  --move none|disc|spread how the bots walk: not at all (default), around their spawn point in a disc,\n"
           "                          or each from a random place in a square around it (spread over the map)\n"
           "  --radius METRES         radius of the disc (default 20)\n"
           "  --area METRES           side of the square for spread (default 1500)\n"
           "  --speed M/S             walking speed (default 5)\n"
           "  --sync-interval MS      time between two sync records of a bot (default: the server's interval)\n"
           "  --no-sync               the bots never sync their players\n"
           "  --chat TEXT             chat line each bot sends to time its round trip; a mark \"#BOT:N\" is\n"
           "                          appended to match the line when it comes back (default ping)\n"
           "  --chat-interval MS      time between two lines of one bot, at least 50 (default 1000); a bot that\n"
           "                          falls behind skips the lines it missed\n"
           "  --echo-command NAME     send the line as this command instead of as chat: for a game mode that\n"
           "                          answers the sender alone with a chat line holding the arguments\n"
           "  --command \"NAME ARGS\"   command each bot sends once after joining\n"
           "  --metrics URL           the server's metrics (http://HOST:PORT/metrics), read when the measured\n"
           "                          time starts and ends, for its frame times, counters and memory\n"
           "  --json FILE             also write the report as JSON to FILE\n"
           "  --game ID               game id sent in the handshake (default 1)\n"
           "  --protocol N            protocol version sent in the handshake (default 29)\n"
           "  --version A.B.C.D       client version sent in the handshake (default 1.0.0.0)\n"
           "  --quiet                 print only the summary\n"
           "  --help                  show this text\n"
           "\n"
           "Exit status: 0 when every bot joined, 1 when some did not, 2 for bad arguments.\n";
}

std::optional<SBotOptions> CBotRunner::ParseArguments(const std::vector<std::string>& arguments, std::string& strError)
{
    SBotOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& strOption = arguments[i];
        if (strOption == "--help" || strOption == "-h")
        {
            options.m_bHelp = true;
            return options;
        }
        if (strOption == "--quiet")
        {
            options.m_bQuiet = true;
            continue;
        }
        if (strOption == "--no-sync")
        {
            options.m_bSync = false;
            continue;
        }
        if (i + 1 >= arguments.size())
        {
            strError = "Missing value for " + strOption;
            return std::nullopt;
        }
        if (!ApplyOption(strOption, arguments[i + 1], options))
        {
            strError = "Invalid option or value: " + strOption + " " + arguments[i + 1];
            return std::nullopt;
        }
        ++i;
    }
    if (options.m_strHost.empty())
    {
        strError = "--server HOST:PORT is required";
        return std::nullopt;
    }
    return options;
}

CBotRunner::CBotRunner(SBotOptions options) : m_Options(std::move(options)) {}

CBotRunner::~CBotRunner()
{
    // Threads still running (a run cut short) quit before they are joined.
    m_Phase = ELoadPhase::QUITTING;
    m_Threads.clear();
}

std::string CBotRunner::GetBotName(uint32_t i) const
{
    if (m_Options.m_uiBots == 1)
        return m_Options.m_strName;
    return m_Options.m_strName + std::to_string(i + 1);
}

uint32_t CBotRunner::GetThreadCount() const
{
    uint32_t uiThreads = m_Options.m_uiThreads;
    if (uiThreads == 0)
        uiThreads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(uiThreads, m_Options.m_uiBots);
}

int CBotRunner::Run(std::ostream& out)
{
    StartBots();
    WaitForJoins();

    std::optional<CMetricsSnapshot> metricsStart;
    std::optional<CMetricsSnapshot> metricsEnd;
    std::string strMetricsError;
    Scrape(metricsStart, strMetricsError);
    Clock::time_point windowStart = Clock::now();
    const double dCpuStart = ProcessCpuSeconds();
    m_Phase = ELoadPhase::MEASURING;
    WaitForThreads(ELoadPhase::MEASURING);
    // Scripts that measure the server beside the bots take their figures over the same window from these lines.
    out << "Window started with " << CountJoined() << " of " << m_Options.m_uiBots << " bots joined" << std::endl;
    Clock::time_point windowEnd = windowStart + std::chrono::seconds(m_Options.m_uiDurationSeconds);
    while (Clock::now() < windowEnd && CountOpen() != 0)
        std::this_thread::sleep_for(std::min<Clock::duration>(RUNNER_POLL, windowEnd - Clock::now()));
    m_Phase = ELoadPhase::FINISHED;
    windowEnd = Clock::now();
    const double dCpuSeconds = ProcessCpuSeconds() - dCpuStart;
    out << "Window ended" << std::endl;
    WaitForThreads(ELoadPhase::FINISHED);
    if (metricsStart)
        Scrape(metricsEnd, strMetricsError);
    m_Phase = ELoadPhase::QUITTING;

    std::vector<SBotStats> stats;
    SNetStatistics traffic;
    CLatencyHistogram lateness;
    for (const auto& pThread : m_Threads)
    {
        pThread->Join();
        lateness.Merge(pThread->GetLateness());
        SNetStatistics window = pThread->GetWindowTraffic();
        traffic.m_ullPacketsIn += window.m_ullPacketsIn;
        traffic.m_ullBytesIn += window.m_ullBytesIn;
        traffic.m_ullPacketsOut += window.m_ullPacketsOut;
        traffic.m_ullBytesOut += window.m_ullBytesOut;
        for (const auto& pBot : pThread->GetBots())
        {
            stats.push_back(pBot->FinishStats(windowEnd));
            if (m_Options.m_bQuiet)
                continue;
            const SBotStats& bot = stats.back();
            out << pBot->GetName() << ": "
                << (bot.m_bJoined    ? "joined"
                    : bot.m_bRefused ? "refused, reason " + std::to_string(bot.m_uiRefusal)
                                     : std::string("no answer"))
                << (bot.m_bDropped ? ", disconnected later, reason " + std::to_string(bot.m_uiDropReason) : "") << "\n";
        }
    }
    m_pReport =
        std::make_unique<CBotReport>(stats, std::chrono::duration<double>(windowEnd - windowStart).count(), traffic);
    if (metricsStart && metricsEnd)
        m_pReport->SetServerFigures({std::move(*metricsStart), std::move(*metricsEnd)});
    m_pReport->SetServerError(strMetricsError);
    m_pReport->SetOwnCpuSeconds(dCpuSeconds);
    m_pReport->SetLateness(lateness);
    m_pReport->WriteText(out);
    if (m_Options.m_strJsonPath)
    {
        std::ofstream json(*m_Options.m_strJsonPath);
        m_pReport->WriteJson(json);
        if (!json)
            out << "Cannot write " << *m_Options.m_strJsonPath << "\n";
    }
    return m_pReport->GetJoined() == stats.size() ? 0 : 1;
}

void CBotRunner::StartBots()
{
    const uint32_t uiThreads = GetThreadCount();
    const Clock::time_point first = Clock::now();
    for (uint32_t t = 0; t < uiThreads; ++t)
        m_Threads.push_back(std::make_unique<CBotThread>(m_Options, m_Phase));
    for (uint32_t i = 0; i < m_Options.m_uiBots; ++i)
        m_Threads[i % uiThreads]->AddBot(i, GetBotName(i),
                                         first + i * std::chrono::milliseconds(m_Options.m_uiJoinIntervalMs));
    for (const auto& pThread : m_Threads)
        pThread->Start();
}

void CBotRunner::WaitForJoins()
{
    // Every bot settles by then: its start, its connect time-out and its wait for a player.
    const Clock::time_point deadline =
        Clock::now() + m_Options.m_uiBots * std::chrono::milliseconds(m_Options.m_uiJoinIntervalMs) +
        std::chrono::seconds(m_Options.m_uiConnectTimeoutSeconds + m_Options.m_uiSpawnTimeoutSeconds + 1);
    while (Clock::now() < deadline)
    {
        size_t uiSettled = 0;
        for (const auto& pThread : m_Threads)
            uiSettled += pThread->CountSettledSpawns();
        if (uiSettled == m_Options.m_uiBots)
            return;
        std::this_thread::sleep_for(RUNNER_POLL);
    }
}

void CBotRunner::WaitForThreads(ELoadPhase ePhase) const
{
    // A pass takes at most a few milliseconds; the bound only keeps a stuck thread from holding the run.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    auto seen = [ePhase](const auto& pThread) { return pThread->GetSeenPhase() == ePhase; };
    while (!std::all_of(m_Threads.begin(), m_Threads.end(), seen) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

size_t CBotRunner::CountJoined() const
{
    size_t uiJoined = 0;
    for (const auto& pThread : m_Threads)
        uiJoined += pThread->CountJoined();
    return uiJoined;
}

size_t CBotRunner::CountOpen() const
{
    size_t uiOpen = 0;
    for (const auto& pThread : m_Threads)
        uiOpen += pThread->CountOpen();
    return uiOpen;
}

bool CBotRunner::Scrape(std::optional<CMetricsSnapshot>& snapshot, std::string& strError) const
{
    if (!m_Options.m_strMetricsUrl)
        return false;
    std::optional<CHttpGet::SUrl> url = CHttpGet::ParseUrl(*m_Options.m_strMetricsUrl);
    std::optional<std::string> body;
    if (url)
        body = CHttpGet::Fetch(*url, METRICS_TIMEOUT, strError);
    if (!body)
        return false;
    snapshot = CMetricsSnapshot::Parse(*body);
    if (snapshot->IsEmpty())
    {
        strError = "the answer holds no metrics";
        snapshot.reset();
        return false;
    }
    return true;
}
} // namespace Orvane3D
