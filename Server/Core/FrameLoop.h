#pragma once

#include "Engine/FrameProfile.h"
#include "Engine/IntervalSchedule.h"
#include "Engine/TimeManager.h"

#include <chrono>
#include <cstdint>
#include <functional>

class CServerSettings;

namespace Orvane3D
{
class CNetServerCompatibilityShim;
} // namespace Orvane3D

// What the server does in and between frames; the loop decides when.
struct SFrameSteps
{
    // One frame's work; false ends the loop.
    std::function<bool()> m_Frame;
    // After each frame, outside its profile: the console lines typed meanwhile.
    std::function<void()> m_AfterFrame;
    // Hands the HTTP server the figures "/metrics" answers with.
    std::function<void()> m_PublishMetrics;
    // An empty server paces itself slower and waits for no sync.
    std::function<bool()> m_HasPlayers;
    // Seconds until the next script timer falls due (infinity for none): an empty server wakes for it.
    std::function<double()> m_TimeUntilTimer;
};

// The main loop's timing: the frame clock and its profile, the streaming and sync schedules, the hitch warning, the
// metrics period, and the wait between frames (the pacing time, or the network, or the next sync, or on an empty
// server the next timer, whichever comes first). What a frame does is the server's.
class CFrameLoop
{
public:
    CFrameLoop();
    ~CFrameLoop();
    CFrameLoop(const CFrameLoop&) = delete;
    CFrameLoop& operator=(const CFrameLoop&) = delete;

    // Takes the timing settings; called again whenever they change.
    void Configure(const CServerSettings& settings);
    // Starts the frame clock.
    void Start();

    // Runs frames until the frame step returns false, waiting between them on the transport.
    void Run(const SFrameSteps& steps, Orvane3D::CNetServerCompatibilityShim& transport);

    // The time step of the frame that is starting.
    const Orvane3D::FrameTimeInfo& AdvanceClock() { return m_FrameTimer.Process(); }
    // Whether the streaming pass or the sync pass falls due now; a due pass is booked for its next time.
    bool TakeStreamingDue();
    bool TakeSyncDue();
    Orvane3D::CFrameProfile& GetProfile() { return m_FrameProfile; }

private:
    // Waits until the next frame may start.
    void WaitForNextFrame(std::chrono::steady_clock::time_point frameStart, bool bPlayers, double dUntilTimer,
                          Orvane3D::CNetServerCompatibilityShim& transport);
    // Logs the frame that just ended when it took longer than the hitch warning allows.
    void WarnOfHitch(Orvane3D::CFrameProfile::Clock::duration length);

    Orvane3D::TimeManager m_FrameTimer;
    Orvane3D::CFrameProfile m_FrameProfile;
    Orvane3D::CIntervalSchedule m_SyncSchedule;
    Orvane3D::CIntervalSchedule m_MetricsSchedule;
    uint64_t m_ullNextStreamTime = 0;
    uint32_t m_uiSyncIntervalMs = 30;
    uint32_t m_uiStreamIntervalMs = 1000;
    uint32_t m_uiHitchWarningMs = 100;
    bool m_bIntervalSync = true;
    bool m_bMetrics = false;
};
