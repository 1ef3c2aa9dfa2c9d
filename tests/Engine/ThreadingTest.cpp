/*
 * Tests the threading and timing primitives. Signalable acts as a manual- or auto-reset flag, and
 * CThreadCB runs a callback once on its own thread. CPumpedEventLoop moves pushed events from a
 * pending list to a readable one and finalises them. TimeManager splits frame time into fixed
 * steps.
 */
#include "Engine/PumpedEventLoop.h"
#include "Engine/Signalable.h"
#include "Engine/ThreadCB.h"
#include "Engine/TimeManager.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace Orvane3D;

TEST(SignalableTest, ManualAndAutoReset)
{
    Signalable manual;
    EXPECT_FALSE(manual.IsSignalled());
    manual.Signal(); // no waiter: returns at once and leaves the flag set
    EXPECT_TRUE(manual.IsSignalled());
    EXPECT_TRUE(manual.IsSignalled());
    manual.Reset();
    EXPECT_FALSE(manual.IsSignalled());

    Signalable automatic(true);
    automatic.Signal();
    EXPECT_TRUE(automatic.IsSignalled());
    // An auto-reset flag is cleared by the check that sees it set, so the second check fails and
    // so does the short wait.
    EXPECT_FALSE(automatic.IsSignalled());
    EXPECT_FALSE(automatic.WaitForSignal(1u));
}

TEST(ThreadTest, RunsOnceAndRefusesSecondStart)
{
    Signalable release;
    // The thread body counts its runs and blocks on release, which keeps the thread running while
    // the second Start is tried.
    std::atomic<int> runs{0};
    struct State
    {
        Signalable* pRelease;
        std::atomic<int>* pRuns;
    } state{&release, &runs};
    CThreadCB thread(
        "TestThread",
        [](Thread*, void* pUser)
        {
            auto* pState = static_cast<State*>(pUser);
            pState->pRuns->fetch_add(1);
            pState->pRelease->WaitForSignal();
            return 7;
        },
        &state);
    ASSERT_TRUE(thread.Start());
    // A thread that is already running refuses Start.
    EXPECT_FALSE(thread.Start());
    release.Signal();
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(runs.load(), 1);
}

namespace
{
int g_iFinalised = 0;
void CountingFinaliser(void* pItem)
{
    g_iFinalised++;
    // Counts each finalised event and deletes the int the test allocated for it.
    delete static_cast<int*>(pItem);
}
} // namespace

TEST(PumpedEventLoopTest, FlushMovesPendingAndClearFinalisesEverything)
{
    g_iFinalised = 0;
    CPumpedEventLoop loop(&CountingFinaliser);
    loop.Push(new int(1));
    loop.Push(new int(2));
    // Push sets the pending signal; Flush moves the pending events, in order, to the readable list
    // and resets the signal.
    EXPECT_TRUE(loop.GetPendingSignal().IsSignalled());
    loop.Flush();
    EXPECT_FALSE(loop.GetPendingSignal().IsSignalled());
    ASSERT_EQ(loop.Count(), 2u);
    EXPECT_EQ(*static_cast<int*>(loop.GetEvent(1)), 2);
    for (int i = 3; i <= 5; i++)
        loop.Push(new int(i));
    // Clear finalises both the two flushed events and the three still pending, 5 in all.
    loop.Clear();
    EXPECT_EQ(g_iFinalised, 5);
    EXPECT_EQ(loop.Count(), 0u);
}

TEST(TimeManagerTest, CapsTheFrameDeltaAndCarriesTheRemainder)
{
    TimeManager timer;
    // The fixed step is 1/60 and the frame delta is capped at 0.0625. A 0.5 frame is cut to
    // 0.0625, which is 3.75 steps, so 3 steps run.
    timer.Initialise(1.0 / 60.0, 0.0625);
    const FrameTimeInfo& info = timer.Advance(0.5);
    EXPECT_DOUBLE_EQ(info.m_fFrameDelta, 0.0625);
    EXPECT_EQ(info.m_iSteps, 3);
    // 0.75 of a step stayed in the accumulator; a quarter step more completes it.
    EXPECT_EQ(timer.Advance(0.25 / 60.0 + 1e-9).m_iSteps, 1);
    timer.SetTimeScale(2.0);
    // With time scale 2, a 0.01 frame becomes a 0.02 delta, which is still under the cap.
    EXPECT_DOUBLE_EQ(timer.Advance(0.01).m_fFrameDelta, 0.02);
}
