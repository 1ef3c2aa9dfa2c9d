#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Orvane3D
{
enum eFramePhase
{
    FRAME_PHASE_NETWORK,
    FRAME_PHASE_STREAMING,
    FRAME_PHASE_SYNC,
    FRAME_PHASE_SCRIPTS,
    FRAME_PHASE_WEB,
    FRAME_PHASE_COUNT,
};

// Where the main thread's time goes: each frame's length, split into phases. Phases nest (a packet handler raises an
// event that a script handles); each moment counts for the innermost phase only, so the phases of a frame never add
// up to more than the frame. Script time is also kept by resource. Main thread only.
class CFrameProfile
{
public:
    using Clock = std::chrono::steady_clock;

    // Upper bounds of the frame time histogram, in seconds; a last bucket takes the rest.
    static constexpr std::array<double, 10> HISTOGRAM_BOUNDS = {0.001, 0.002, 0.005, 0.01, 0.02,
                                                                0.05,  0.1,   0.25,  0.5,  1.0};

    static const char* GetPhaseName(eFramePhase phase);

    // The profile the script entry points report to; null when none is active.
    static CFrameProfile* GetActive() { return s_pActive; }
    static void SetActive(CFrameProfile* pProfile) { s_pActive = pProfile; }

    void BeginFrame() { BeginFrame(Clock::now()); }
    void BeginFrame(Clock::time_point now);
    // Ends the frame begun last; returns its length.
    Clock::duration EndFrame() { return EndFrame(Clock::now()); }
    Clock::duration EndFrame(Clock::time_point now);

    void Enter(eFramePhase phase, const std::string* pResource = nullptr) { Enter(phase, pResource, Clock::now()); }
    void Enter(eFramePhase phase, const std::string* pResource, Clock::time_point now);
    void Leave() { Leave(Clock::now()); }
    void Leave(Clock::time_point now);

    // The last ended frame.
    Clock::duration GetFramePhase(eFramePhase phase) const { return m_LastFrame[phase]; }
    // The phase that took the longest in the last ended frame, and for scripts the resource that took the most.
    eFramePhase GetSlowestPhase() const;
    const std::string& GetSlowestResource() const { return m_strLastSlowestResource; }
    // The resource charged at this moment: the innermost open phase's when it is a resource's script time, else
    // empty.
    const std::string& GetChargedResource() const;

    // Totals since start.
    uint64_t GetFrameCount() const { return m_ullFrames; }
    double GetFrameSeconds() const { return m_dFrameSeconds; }
    double GetPhaseSeconds(eFramePhase phase) const { return m_PhaseSeconds[phase]; }
    // Frames per histogram bucket (not cumulative); the last one counts the frames above every bound.
    const std::array<uint64_t, HISTOGRAM_BOUNDS.size() + 1>& GetHistogram() const { return m_Histogram; }
    const std::map<std::string, double>& GetScriptSecondsByResource() const { return m_ScriptSeconds; }

private:
    struct SOpenPhase
    {
        eFramePhase m_Phase;
        // The resource's name, copied: the resource may be gone by the time its script returns.
        std::string m_strResource;
    };

    void Charge(Clock::time_point now);

    static CFrameProfile* s_pActive;

    std::vector<SOpenPhase> m_Open;
    Clock::time_point m_LastMark;
    Clock::time_point m_FrameStart;
    bool m_bInFrame = false;
    std::array<Clock::duration, FRAME_PHASE_COUNT> m_ThisFrame{};
    std::array<Clock::duration, FRAME_PHASE_COUNT> m_LastFrame{};
    std::map<std::string, Clock::duration> m_ThisFrameResources;
    std::string m_strLastSlowestResource;

    uint64_t m_ullFrames = 0;
    double m_dFrameSeconds = 0.0;
    std::array<double, FRAME_PHASE_COUNT> m_PhaseSeconds{};
    std::array<uint64_t, HISTOGRAM_BOUNDS.size() + 1> m_Histogram{};
    std::map<std::string, double> m_ScriptSeconds;
};

// Times one phase for the active profile, if any, for as long as it lives.
class CFramePhaseScope
{
public:
    explicit CFramePhaseScope(eFramePhase phase, const std::string* pResource = nullptr)
        : m_pProfile(CFrameProfile::GetActive())
    {
        if (m_pProfile != nullptr)
            m_pProfile->Enter(phase, pResource);
    }
    ~CFramePhaseScope()
    {
        if (m_pProfile != nullptr)
            m_pProfile->Leave();
    }
    CFramePhaseScope(const CFramePhaseScope&) = delete;
    CFramePhaseScope& operator=(const CFramePhaseScope&) = delete;

private:
    CFrameProfile* m_pProfile;
};
} // namespace Orvane3D
