#pragma once

#include <chrono>
#include <cstdint>

namespace Orvane3D
{
// Due times at a fixed period. A caller that comes late gets one tick and skips the ones it missed, so a bot that
// fell behind sends its next line or record on time instead of catching up in a burst.
class CTickSchedule
{
public:
    using Clock = std::chrono::steady_clock;

    CTickSchedule() = default;
    // A period of zero never comes due.
    CTickSchedule(Clock::duration period, Clock::time_point first) : m_Period(period), m_Next(first) {}

    // True when a tick is due at now; the next one is then the first of the period's multiples after now.
    bool Take(Clock::time_point now);

    Clock::time_point GetNext() const { return m_Next; }
    Clock::duration GetPeriod() const { return m_Period; }
    bool IsActive() const { return m_Period > Clock::duration::zero(); }
    uint64_t GetSkipped() const { return m_ullSkipped; }

private:
    Clock::duration m_Period{};
    Clock::time_point m_Next{};
    uint64_t m_ullSkipped = 0;
};
} // namespace Orvane3D
