#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace Orvane3D
{
class CFrameProfile;
}

// The dashboard's last hour: one sample every few seconds of the players, the frame time (median and 99th
// percentile of the frames since the sample before), the share of a core the process used and its resident memory.
class CServerSamples
{
public:
    static constexpr uint64_t INTERVAL_MS = 5000;
    static constexpr size_t CAPACITY = 3600 * 1000 / INTERVAL_MS;

    struct SSample
    {
        uint64_t m_ullTime = 0;
        uint64_t m_ullPlayers = 0;
        double m_dFrameP50Ms = 0;
        double m_dFrameP99Ms = 0;
        double m_dCpuPercent = 0;
        double m_dResidentMB = 0;
    };

    // Takes a sample when the interval has passed since the last one (the first at once).
    void Pulse(uint64_t ullNowMs, uint64_t ullPlayers, const Orvane3D::CFrameProfile& profile);
    const std::deque<SSample>& GetSamples() const { return m_Samples; }

    // The quantile (0..1) of the frames counted in a histogram over the profile's bounds, in milliseconds,
    // interpolated within its bucket.
    static double Quantile(const uint64_t* pCounts, size_t uiBuckets, double dQuantile);

private:
    std::deque<SSample> m_Samples;
    uint64_t m_ullLastMs = 0;
    bool m_bStarted = false;
    std::array<uint64_t, 11> m_LastHistogram{};
    uint64_t m_ullLastCpuTicks = 0;
    uint64_t m_ullLastWallMs = 0;
};
