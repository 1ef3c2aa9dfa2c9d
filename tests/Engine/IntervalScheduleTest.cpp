#include "Engine/IntervalSchedule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane3D;

namespace
{
// The runs over one second of passes every uiPass milliseconds, starting at a clock of 5000.
int RunsInOneSecond(uint32_t uiInterval, uint32_t uiPass)
{
    CIntervalSchedule schedule;
    int iRuns = 0;
    for (uint64_t ullNow = 5000; ullNow < 6000; ullNow += uiPass)
        iRuns += schedule.IsDue(ullNow, uiInterval) ? 1 : 0;
    return iRuns;
}
} // namespace

TEST(IntervalScheduleTest, ShortPassesKeepTheIntervalAndLongOnesRunOncePerPass)
{
    struct Case
    {
        uint32_t uiInterval;
        uint32_t uiPass;
        int iRuns;
    };
    const std::vector<Case> cases = {
        {5, 1, 200}, // passes of a millisecond: exactly one run per interval, not one per interval plus a tick
        {5, 3, 200}, // passes that do not divide the interval: the schedule catches up on the next pass
        {30, 1, 34}, // the default sync interval
        {30, 7, 34}, //
        {5, 7, 143}, // passes longer than the interval: one run per pass, no bursts
        {0, 2, 500}, // no interval: every pass
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunsInOneSecond(c.uiInterval, c.uiPass), c.iRuns) << c.uiInterval << " ms every " << c.uiPass;
}

TEST(IntervalScheduleTest, FirstPassRunsAndAStallDoesNotBurst)
{
    CIntervalSchedule schedule;
    EXPECT_TRUE(schedule.IsDue(1000, 30));
    EXPECT_FALSE(schedule.IsDue(1029, 30));
    EXPECT_TRUE(schedule.IsDue(1030, 30));
    // Half a second without a pass: one run, then the interval from there.
    EXPECT_TRUE(schedule.IsDue(1545, 30));
    EXPECT_FALSE(schedule.IsDue(1546, 30));
    EXPECT_FALSE(schedule.IsDue(1574, 30));
    EXPECT_TRUE(schedule.IsDue(1575, 30));
}
