#pragma once

#include <cstdint>

namespace Orvane3D
{
struct FrameTimeInfo
{
    int m_iSteps = 0;
    double m_fStep = 0.0;
    double m_fFrameDelta = 0.0;
    double m_fMaxFrameDelta = 0.0;
    double m_fTimeScale = 1.0;
};

// The frame timer: measures the real time between frames, caps it and splits it into fixed steps.
class TimeManager
{
public:
    void Initialise(double fStep, double fMaxFrameDelta);
    const FrameTimeInfo& Process();
    // Advances by a measured elapsed time; Process uses it with the clock.
    const FrameTimeInfo& Advance(double fElapsedSeconds);

    const FrameTimeInfo& GetFrameTimeInfo() const { return m_Info; }
    void SetTimeScale(double fScale) { m_Info.m_fTimeScale = fScale; }

private:
    double m_fAccumulator = 0.0;
    uint64_t m_ullFrequency = 1;
    uint64_t m_ullPreviousCounter = 0;
    FrameTimeInfo m_Info;
};
} // namespace Orvane3D
