#include "Engine/RateLimiter.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
// How many of uiCount events at the same moment get through.
int Burst(CRateLimiter& limiter, uint64_t ullNow, int iCount)
{
    int iTaken = 0;
    for (int i = 0; i < iCount; i++)
        iTaken += limiter.TryTake(ullNow) ? 1 : 0;
    return iTaken;
}
} // namespace

TEST(RateLimiterTest, BurstThenSteadyRateAndNoMoreThanTheBurstAfterSilence)
{
    CRateLimiter limiter(10.0, 20.0);
    EXPECT_EQ(Burst(limiter, 1000, 50), 20);
    // 100 ms at 10 a second refill one token.
    EXPECT_EQ(Burst(limiter, 1100, 5), 1);
    EXPECT_EQ(Burst(limiter, 1150, 5), 0);
    EXPECT_EQ(Burst(limiter, 1200, 5), 1);
    // A long silence refills the bucket, not beyond it.
    EXPECT_EQ(Burst(limiter, 100000, 50), 20);
    // A clock that steps back refills nothing.
    EXPECT_EQ(Burst(limiter, 500, 5), 0);
}

TEST(RateLimiterTest, ZeroRateLetsEverythingThroughAndOneInTenSecondsThrottlesWarnings)
{
    CRateLimiter open;
    EXPECT_EQ(Burst(open, 0, 1000), 1000);
    CRateLimiter warnings(0.1, 1.0);
    EXPECT_EQ(Burst(warnings, 5000, 10), 1);
    EXPECT_EQ(Burst(warnings, 14000, 10), 0);
    EXPECT_EQ(Burst(warnings, 15000, 10), 1);
}
