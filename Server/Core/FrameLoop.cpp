#include "Core/FrameLoop.h"

#include "Core/ServerSettings.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Network/NetServerCompatibilityShim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{
constexpr uint32_t FRAME_SLEEP_PLAYERS_MS = 5;
// Under the longest time step a frame takes (FRAME_MAX_DELTA_SECONDS), so that what runs on the frame time (script
// timers above all) keeps real time on an empty server too.
constexpr uint32_t FRAME_SLEEP_IDLE_MS = 50;
constexpr double FRAME_MAX_DELTA_SECONDS = 0.0625;
static_assert(FRAME_SLEEP_IDLE_MS < FRAME_MAX_DELTA_SECONDS * 1000);
constexpr uint32_t METRICS_PERIOD_MS = 1000;
// A frame woken by the network starts no sooner than this after the one before, so a stream of packets cannot make
// the loop spin.
constexpr auto MIN_FRAME_PERIOD = std::chrono::microseconds(1000);

// The clock of the sync schedule, in microseconds: syncs go out within a fraction of a millisecond of their time, so
// that states a client sends at the sync interval do not fall two into one interval for want of precision.
uint64_t SyncClockMicroseconds(std::chrono::steady_clock::time_point time)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
}
} // namespace

CFrameLoop::CFrameLoop()
{
    // From the start, so that the script time of the resources started with the server counts too.
    CFrameProfile::SetActive(&m_FrameProfile);
}

CFrameLoop::~CFrameLoop()
{
    if (CFrameProfile::GetActive() == &m_FrameProfile)
        CFrameProfile::SetActive(nullptr);
}

void CFrameLoop::Configure(const CServerSettings& settings)
{
    m_uiSyncIntervalMs = settings.m_usSyncInterval;
    m_uiStreamIntervalMs = settings.m_usStreamInterval;
    m_uiHitchWarningMs = settings.m_uiHitchWarningMs;
    m_bIntervalSync = settings.m_SyncMethod == SYNC_METHOD_INTERVAL;
    m_bMetrics = settings.m_bMetrics;
}

void CFrameLoop::Start()
{
    m_FrameTimer.Initialise(1.0 / 60.0, FRAME_MAX_DELTA_SECONDS);
}

void CFrameLoop::Run(const SFrameSteps& steps, CNetServerCompatibilityShim& transport)
{
    CFrameProfile::SetActive(&m_FrameProfile);
    for (;;)
    {
        auto frameStart = std::chrono::steady_clock::now();
        m_FrameProfile.BeginFrame(frameStart);
        if (!steps.m_Frame())
            break;
        steps.m_AfterFrame();
        WarnOfHitch(m_FrameProfile.EndFrame());
        // Scrapes get figures at most a second old, gathered here on the main thread.
        if (m_bMetrics && m_MetricsSchedule.IsDue(OS::GetTicks(), METRICS_PERIOD_MS))
            steps.m_PublishMetrics();
        bool bPlayers = steps.m_HasPlayers();
        double dUntilTimer =
            !bPlayers && steps.m_TimeUntilTimer ? steps.m_TimeUntilTimer() : std::numeric_limits<double>::infinity();
        WaitForNextFrame(frameStart, bPlayers, dUntilTimer, transport);
    }
}

void CFrameLoop::WaitForNextFrame(std::chrono::steady_clock::time_point frameStart, bool bPlayers, double dUntilTimer,
                                  CNetServerCompatibilityShim& transport)
{
    // Never sooner than the shortest frame period after this one began: a sync interval of 0 must not spin the loop.
    uint64_t ullWait = bPlayers ? FRAME_SLEEP_PLAYERS_MS : FRAME_SLEEP_IDLE_MS;
    // Rounded up, so that the frame after the wait finds the timer due; no shorter than a frame with players, so that
    // a timer of 0 ms cannot spin an empty server faster than a full one.
    if (dUntilTimer < static_cast<double>(ullWait) / 1000.0)
        ullWait = std::max<uint64_t>(static_cast<uint64_t>(std::ceil(dUntilTimer * 1000.0)), FRAME_SLEEP_PLAYERS_MS);
    std::optional<std::chrono::steady_clock::time_point> syncDue;
    if (bPlayers && m_bIntervalSync)
    {
        auto now = std::chrono::steady_clock::now();
        auto untilSync = std::chrono::microseconds(m_SyncSchedule.GetTimeUntilDue(SyncClockMicroseconds(now)));
        if (untilSync <= std::chrono::milliseconds(ullWait))
        {
            syncDue = now + untilSync;
            ullWait = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(untilSync).count());
        }
    }
    // The network waits in whole milliseconds; the rest of the time until a sync falls due is slept here.
    if (!transport.WaitForNetwork(static_cast<uint32_t>(ullWait)) && syncDue)
        std::this_thread::sleep_until(*syncDue);
    std::this_thread::sleep_until(frameStart + MIN_FRAME_PERIOD);
}

bool CFrameLoop::TakeStreamingDue()
{
    uint64_t ullNow = OS::GetTicks();
    if (m_ullNextStreamTime >= ullNow)
        return false;
    m_ullNextStreamTime = ullNow + m_uiStreamIntervalMs;
    return true;
}

bool CFrameLoop::TakeSyncDue()
{
    return m_bIntervalSync &&
           m_SyncSchedule.IsDue(SyncClockMicroseconds(std::chrono::steady_clock::now()), m_uiSyncIntervalMs * 1000);
}

void CFrameLoop::WarnOfHitch(CFrameProfile::Clock::duration length)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    auto llLength = static_cast<long long>(duration_cast<milliseconds>(length).count());
    if (m_uiHitchWarningMs == 0 || llLength <= static_cast<long long>(m_uiHitchWarningMs))
        return;
    eFramePhase slowest = m_FrameProfile.GetSlowestPhase();
    auto llPhase = static_cast<long long>(duration_cast<milliseconds>(m_FrameProfile.GetFramePhase(slowest)).count());
    const std::string& strResource = m_FrameProfile.GetSlowestResource();
    if (slowest == FRAME_PHASE_SCRIPTS && !strResource.empty())
        LogWarn("A frame took %lld ms; slowest: %s (%lld ms), most of it in resource '%s'", llLength,
                CFrameProfile::GetPhaseName(slowest), llPhase, strResource.c_str());
    else
        LogWarn("A frame took %lld ms; slowest: %s (%lld ms)", llLength, CFrameProfile::GetPhaseName(slowest), llPhase);
}
