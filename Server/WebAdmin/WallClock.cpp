/*
 * Realtime clock seconds and nanoseconds combined into whole milliseconds since 1970.
 */
#include "WebAdmin/WallClock.h"

#include <ctime>

uint64_t WallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}
