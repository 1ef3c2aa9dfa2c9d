/*
 * Decides whether a periodic task is due, advancing its next due time by one interval each time it
 * fires.
 */
#include "Engine/IntervalSchedule.h"

namespace Orvane3D
{
bool CIntervalSchedule::IsDue(uint64_t ullNow, uint32_t uiInterval)
{
    if (ullNow < m_ullNext)
        return false;
    m_ullNext += uiInterval;
    // A schedule that fell a whole interval behind restarts from now instead of firing repeatedly:
    // with next 100, interval 10 and now 135, it fires once and next becomes 145.
    if (m_ullNext <= ullNow)
        m_ullNext = ullNow + uiInterval;
    return true;
}
} // namespace Orvane3D
