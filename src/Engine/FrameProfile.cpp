/*
 * Attributes wall-clock time within a frame to nested phases and, for the scripts phase, to the
 * resource that is running. Enter and Leave keep a stack of open phases. Each call to them,
 * BeginFrame or EndFrame first calls Charge, which bills the time since the previous mark to the
 * phase on top of the stack, so only the innermost phase is charged. EndFrame publishes the
 * frame's per-phase totals, names the resource with the most script time, and adds the frame
 * length to a running total and a histogram. Cumulative per-phase and per-script seconds persist
 * across frames.
 */
#include "Engine/FrameProfile.h"

namespace Orvane3D
{
namespace
{
double Seconds(CFrameProfile::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}
} // namespace

CFrameProfile* CFrameProfile::s_pActive = nullptr;

const char* CFrameProfile::GetPhaseName(eFramePhase phase)
{
    static constexpr std::array<const char*, FRAME_PHASE_COUNT> NAMES = {"network", "streaming", "sync", "scripts",
                                                                         "web"};
    // A phase outside the enum range gets an empty name.
    return phase >= 0 && phase < FRAME_PHASE_COUNT ? NAMES[phase] : "";
}

void CFrameProfile::Charge(Clock::time_point now)
{
    // Time with no open phase, or a clock that did not move forward, is billed to nothing, but the
    // mark still moves to now.
    if (!m_Open.empty() && now > m_LastMark)
    {
        const SOpenPhase& open = m_Open.back();
        Clock::duration spent = now - m_LastMark;
        m_ThisFrame[open.m_Phase] += spent;
        m_PhaseSeconds[open.m_Phase] += Seconds(spent);
        if (open.m_Phase == FRAME_PHASE_SCRIPTS && !open.m_strResource.empty())
        {
            m_ThisFrameResources[open.m_strResource] += spent;
            m_ScriptSeconds[open.m_strResource] += Seconds(spent);
        }
    }
    m_LastMark = now;
}

void CFrameProfile::BeginFrame(Clock::time_point now)
{
    // Only the per-frame totals are reset; the open-phase stack survives. Charge then bills the
    // gap since the last mark to any phase still open, counting it in the new frame.
    m_ThisFrame = {};
    m_ThisFrameResources.clear();
    m_FrameStart = now;
    m_bInFrame = true;
    Charge(now);
}

CFrameProfile::Clock::duration CFrameProfile::EndFrame(Clock::time_point now)
{
    // EndFrame without a matching BeginFrame returns zero and changes nothing.
    if (!m_bInFrame)
        return Clock::duration::zero();
    Charge(now);
    m_bInFrame = false;
    Clock::duration length = now - m_FrameStart;
    m_LastFrame = m_ThisFrame;
    m_strLastSlowestResource.clear();
    Clock::duration slowest = Clock::duration::zero();
    // With no script time the slowest name stays empty. On a tie the first resource met in
    // iteration wins.
    for (const auto& [strName, spent] : m_ThisFrameResources)
    {
        if (spent > slowest)
        {
            slowest = spent;
            m_strLastSlowestResource = strName;
        }
    }
    ++m_ullFrames;
    double dSeconds = Seconds(length);
    m_dFrameSeconds += dSeconds;
    // The bucket is the index of the first bound not below the frame length. A frame longer than
    // every bound goes to the extra last bucket, index HISTOGRAM_BOUNDS.size().
    size_t uBucket = 0;
    while (uBucket < HISTOGRAM_BOUNDS.size() && dSeconds > HISTOGRAM_BOUNDS[uBucket])
        ++uBucket;
    ++m_Histogram[uBucket];
    return length;
}

void CFrameProfile::Enter(eFramePhase phase, const std::string* pResource, Clock::time_point now)
{
    Charge(now);
    // A null resource is stored as an empty name, which Charge never bills per resource.
    m_Open.push_back({phase, pResource != nullptr ? *pResource : std::string()});
}

void CFrameProfile::Leave(Clock::time_point now)
{
    Charge(now);
    // Leave with an empty stack only moves the mark.
    if (!m_Open.empty())
        m_Open.pop_back();
}

const std::string& CFrameProfile::GetChargedResource() const
{
    // A static empty string, so the returned reference stays valid after the call.
    static const std::string NONE;
    if (m_Open.empty() || m_Open.back().m_Phase != FRAME_PHASE_SCRIPTS)
        return NONE;
    return m_Open.back().m_strResource;
}

eFramePhase CFrameProfile::GetSlowestPhase() const
{
    // Reads the last finished frame, and on a tie keeps the lower-numbered phase.
    eFramePhase slowest = FRAME_PHASE_NETWORK;
    for (int i = 1; i < FRAME_PHASE_COUNT; ++i)
    {
        if (m_LastFrame[static_cast<size_t>(i)] > m_LastFrame[slowest])
            slowest = static_cast<eFramePhase>(i);
    }
    return slowest;
}
} // namespace Orvane3D
