/*
 * Tests a frame profiler driven by a fake clock. Each frame opens with BeginFrame, nests
 * Enter/Leave pairs for a phase and an optional resource name, and closes with EndFrame. The tests
 * then check per-frame phase times, the slowest phase and resource, the running totals and the
 * frame-length histogram.
 */
#include "Engine/FrameProfile.h"

#include <gtest/gtest.h>

using namespace Orvane3D;
using namespace std::chrono_literals;

namespace
{
// Time points are offsets from the clock's epoch, so tests set exact moments without reading a
// real clock.
CFrameProfile::Clock::time_point At(std::chrono::milliseconds offset)
{
    return CFrameProfile::Clock::time_point(offset);
}
} // namespace

// A packet handler (network) raises an event two resources handle, one of them nested in the other; each moment
// counts once, for the innermost phase and resource.
TEST(FrameProfileTest, NestedPhasesCountOnceForTheInnermostPhaseAndResource)
{
    CFrameProfile profile;
    const std::string strSlow = "slow";
    const std::string strQuick = "quick";
    profile.BeginFrame(At(0ms));
    profile.Enter(FRAME_PHASE_NETWORK, nullptr, At(1ms));
    profile.Enter(FRAME_PHASE_SCRIPTS, &strSlow, At(3ms));
    profile.Enter(FRAME_PHASE_SCRIPTS, &strQuick, At(10ms));
    profile.Leave(At(14ms));
    profile.Leave(At(40ms));
    profile.Leave(At(42ms));
    profile.Enter(FRAME_PHASE_SYNC, nullptr, At(42ms));
    profile.Leave(At(45ms));
    EXPECT_EQ(profile.EndFrame(At(50ms)), 50ms);

    EXPECT_EQ(profile.GetFramePhase(FRAME_PHASE_NETWORK), 4ms);
    // Worked: slow runs 3–10 and 14–40 (33 ms), quick 10–14 (4 ms), so 37 ms. Network keeps only
    // 1–3 and 40–42, which is 4 ms.
    EXPECT_EQ(profile.GetFramePhase(FRAME_PHASE_SCRIPTS), 37ms);
    EXPECT_EQ(profile.GetFramePhase(FRAME_PHASE_SYNC), 3ms);
    EXPECT_EQ(profile.GetFramePhase(FRAME_PHASE_STREAMING), 0ms);
    EXPECT_EQ(profile.GetSlowestPhase(), FRAME_PHASE_SCRIPTS);
    EXPECT_EQ(profile.GetSlowestResource(), "slow");
    EXPECT_DOUBLE_EQ(profile.GetScriptSecondsByResource().at("slow"), 0.033);
    EXPECT_DOUBLE_EQ(profile.GetScriptSecondsByResource().at("quick"), 0.004);

    // The next frame starts afresh; the totals go on.
    profile.BeginFrame(At(60ms));
    profile.Enter(FRAME_PHASE_WEB, nullptr, At(60ms));
    profile.Leave(At(62ms));
    profile.EndFrame(At(62ms));
    EXPECT_EQ(profile.GetSlowestPhase(), FRAME_PHASE_WEB);
    // The second frame used no resource, so the slowest resource is per frame and resets to empty.
    EXPECT_EQ(profile.GetSlowestResource(), "");
    EXPECT_EQ(profile.GetFrameCount(), 2u);
    EXPECT_DOUBLE_EQ(profile.GetPhaseSeconds(FRAME_PHASE_SCRIPTS), 0.037);
    // The frame total adds both frame lengths: 50 ms + 2 ms = 52 ms.
    EXPECT_DOUBLE_EQ(profile.GetFrameSeconds(), 0.052);
}

TEST(FrameProfileTest, FramesFallIntoTheBucketOfTheirFirstBoundAtOrAboveThem)
{
    CFrameProfile profile;
    for (auto length : {0ms, 1ms, 2ms, 3ms, 100ms, 101ms, 5000ms})
    {
        // Every frame starts at zero, so its length is exactly the EndFrame offset.
        profile.BeginFrame(At(0ms));
        profile.EndFrame(At(length));
    }
    const auto& histogram = profile.GetHistogram();
    // 0 ms and 1 ms share the first bucket. 3 ms passes the 2 ms bound and lands in the 5 ms
    // bucket, and 5000 ms lands in the last one.
    EXPECT_EQ(histogram[0], 2u); // <= 1 ms
    EXPECT_EQ(histogram[1], 1u); // <= 2 ms
    EXPECT_EQ(histogram[2], 1u); // <= 5 ms
    EXPECT_EQ(histogram[6], 1u); // <= 100 ms
    EXPECT_EQ(histogram[7], 1u); // <= 250 ms
    EXPECT_EQ(histogram.back(), 1u);
}
