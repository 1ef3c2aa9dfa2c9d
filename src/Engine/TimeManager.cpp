/*
 * Turns real frame time into a clamped, scaled frame delta and a count of fixed simulation steps,
 * carrying the remainder between frames. Initialise must come first, because it sets the counter
 * frequency that Process divides by and the counter it measures from.
 */
#include "Engine/TimeManager.h"

#include "Engine/OS.h"

#include <algorithm>
#include <cmath>

namespace Orvane3D
{
void TimeManager::Initialise(double fStep, double fMaxFrameDelta)
{
    m_Info.m_fStep = fStep;
    m_Info.m_fMaxFrameDelta = fMaxFrameDelta;
    m_Info.m_fTimeScale = 1.0;
    m_fAccumulator = 0.0;
    m_ullFrequency = OS::GetPerformanceFrequency();
    m_ullPreviousCounter = OS::GetPerformanceCounter();
}

const FrameTimeInfo& TimeManager::Process()
{
    uint64_t ullCounter = OS::GetPerformanceCounter();
    double fElapsed = static_cast<double>(ullCounter - m_ullPreviousCounter) / static_cast<double>(m_ullFrequency);
    m_ullPreviousCounter = ullCounter;
    return Advance(fElapsed);
}

const FrameTimeInfo& TimeManager::Advance(double fElapsedSeconds)
{
    // Example with step 0.25 and a maximum of 1: an elapsed 0.6 gives floor(0.6 / 0.25) = 2 steps
    // and leaves about 0.1 for the next frame. A 5-second stall counts as 1 second, and a time
    // scale of 0 pauses stepping.
    double fDelta = std::min(m_Info.m_fMaxFrameDelta, fElapsedSeconds) * m_Info.m_fTimeScale;
    m_fAccumulator += fDelta;
    int iSteps = 0;
    // With a step of zero or less, no steps are taken and the accumulator keeps growing.
    if (m_Info.m_fStep > 0.0)
    {
        iSteps = static_cast<int>(std::floor(m_fAccumulator / m_Info.m_fStep));
        m_fAccumulator -= iSteps * m_Info.m_fStep;
    }
    m_Info.m_fFrameDelta = fDelta;
    m_Info.m_iSteps = iSteps;
    return m_Info;
}
} // namespace Orvane3D
