#pragma once

#include <cstdint>

namespace Orvane3D
{
// Runs something every so many milliseconds from a loop whose passes come at whatever times they come. Each run is
// booked one interval after the one before, so that whole-millisecond clocks and short passes neither stretch the
// interval nor lose runs; a loop that fell more than an interval behind runs once and starts afresh from then.
class CIntervalSchedule
{
public:
    // True when a run is due at ullNow; the next one is then booked.
    bool IsDue(uint64_t ullNow, uint32_t uiInterval);
    // How long from ullNow until the next run is due; 0 when it is due already.
    uint64_t GetTimeUntilDue(uint64_t ullNow) const { return m_ullNext > ullNow ? m_ullNext - ullNow : 0; }

private:
    uint64_t m_ullNext = 0;
};
} // namespace Orvane3D
