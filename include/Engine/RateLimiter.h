#pragma once

#include <cstdint>

namespace Orvane3D
{

// A token bucket: a steady rate of events per second with room for a burst. Times are milliseconds of a monotonic
// clock, passed in so that the owner decides which clock and tests can step it.
class CRateLimiter
{
public:
    CRateLimiter() = default;
    // A rate of 0 lets everything through. The bucket starts full.
    CRateLimiter(double dPerSecond, double dBurst) { Configure(dPerSecond, dBurst); }

    void Configure(double dPerSecond, double dBurst);
    // Takes one token; false when the bucket is empty and the event should be dropped.
    bool TryTake(uint64_t ullNowMs);

private:
    double m_dPerSecond = 0.0;
    double m_dBurst = 0.0;
    double m_dTokens = 0.0;
    uint64_t m_ullLastMs = 0;
    bool m_bStarted = false;
};

} // namespace Orvane3D
