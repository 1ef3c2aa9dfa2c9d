/*
 * Decides whether a periodic tick is due, adding whole periods that passed unserved to a skipped
 * count.
 */
#include "TestClient/TickSchedule.h"

namespace Orvane3D
{
bool CTickSchedule::Take(Clock::time_point now)
{
    if (!IsActive() || now < m_Next)
        return false;
    auto missed = (now - m_Next) / m_Period;
    m_ullSkipped += static_cast<uint64_t>(missed);
    m_Next += (missed + 1) * m_Period;
    return true;
}
} // namespace Orvane3D
