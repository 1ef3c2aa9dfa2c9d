/*
 * Checks CTimerHandlers as driven from Lua. Scripts in two resource environments create timers
 * with setTimeout, setInterval, setImmediate and thread.wait, using delays in milliseconds. Each
 * Update(frameTime) pass runs, in slot order, the timers whose time has built up. Frames runs one
 * pass per given time and collects each pass's notes. The stopResource script function maps a name
 * to a resource and calls RemoveTimers, so a callback can remove timers in the middle of a pass.
 */
#include "Scripting/TimerHandlers.h"
#include "LuaResourceFixture.h"
#include "Scripting/Resource.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
class TimerHandlersTest : public LuaResourceFixture
{
protected:
    TimerHandlersTest()
    {
        m_Scripting.GetGlobal()->RegisterFunction("stopResource", "s", FunctionStopResource, this);
        StartLua();
        m_pA = NewEnvironment(m_pResourceA, "a");
        m_pB = NewEnvironment(m_pResourceB, "b");
    }

    // Runs one timer pass per frame time and gives the notes taken during each.
    std::vector<std::string> Frames(const std::vector<double>& frameTimes)
    {
        // Frames returns one entry per pass, and an entry is "" when nothing noted during that
        // pass.
        std::vector<std::string> notes;
        for (double dFrameTime : frameTimes)
        {
            m_Timers.Update(dFrameTime);
            notes.push_back(TakeNotes());
        }
        return notes;
    }

    static bool FunctionStopResource(CNativeState* pState, int argc, void* pUser)
    {
        auto* pSelf = static_cast<TimerHandlersTest*>(pUser);
        const char* szName = pState->CheckString(0);
        if (szName == nullptr)
            return false;
        // Any name beginning with 'a' selects resource A; every other name selects B. A non-string
        // argument makes the call fail instead.
        pSelf->m_Timers.RemoveTimers(szName[0] == 'a' ? pSelf->m_pResourceA.Get() : pSelf->m_pResourceB.Get());
        return true;
    }

    Strong<CResource> m_pResourceA{new CResource(nullptr, "a")};
    Strong<CResource> m_pResourceB{new CResource(nullptr, "b")};
    // The timer table is built over the fixture's scripting object, and this test class drives it
    // only through Update, RemoveTimers and the script functions.
    CTimerHandlers m_Timers{&m_Scripting};
    CLuaScriptEnvironment* m_pA = nullptr;
    CLuaScriptEnvironment* m_pB = nullptr;
};
} // namespace

TEST_F(TimerHandlersTest, TimersRunInSlotOrderWhenTheirTimeHasAccumulated)
{
    // Traced: the 1000 ms timeout fires on the tenth 0.1 s frame and the 500 ms interval on the
    // fifth and tenth. The 0 ms interval fires every frame, and setImmediate fires on the first
    // frame with its extra arguments (1 + 2 gives "soon3"). A -1 ms timeout never fires.
    ASSERT_TRUE(Run(m_pA, R"(
        once = setTimeout(function() note("once") end, 1000)
        setInterval(function(x, y) note(x .. y) end, 0, "every", "frame")
        setImmediate(function(a, b) note("soon" .. a + b) end, 1, 2)
        setInterval(function() note("half") end, 500)
        unlimited = setTimeout(function() note("never") end, -1)
    )"));
    std::vector<std::string> expected(10, "everyframe");
    expected[0] = "everyframe soon3";
    expected[4] = "everyframe half";
    // "once" comes first because it took the earliest slot, not because it was due first.
    expected[9] = "once everyframe half";
    // Ten frames of 0.1 s make the second, although their sum in doubles falls just short of it.
    EXPECT_EQ(Frames(std::vector<double>(10, 0.1)), expected);
    ASSERT_TRUE(
        Run(m_pA, "first = clearTimeout(once) second = clearInterval(unlimited) third = clearInterval(unlimited)"));
    // "once" fired and was removed, so clearing it fails. clearInterval accepts a timeout, but
    // only the first time.
    EXPECT_EQ(Global(m_pA, "first"), "false");
    EXPECT_EQ(Global(m_pA, "second"), "true");
    EXPECT_EQ(Global(m_pA, "third"), "false");
    EXPECT_EQ(m_Timers.GetCount(), 2);

    // The excess of a long frame is dropped: a timer runs at most once per frame.
    EXPECT_EQ(Frames({2.0, 0.4, 0.1}), (std::vector<std::string>{"everyframe half", "everyframe", "everyframe half"}));
    // A nil handle raises a script error, so Run fails.
    ASSERT_FALSE(Run(m_pA, "clearTimeout(nil)"));
}

TEST_F(TimerHandlersTest, CallbacksMayClearAndCreateTimersDuringThePass)
{
    ASSERT_TRUE(Run(m_pA, R"(
        count = 0
        first = setInterval(function()
            count = count + 1
            note("first" .. count)
            if count == 2 then
                clearInterval(first)
                clearInterval(third)
                -- They take the two slots just freed: this one and one further on.
                setTimeout(function() note("late") end, 0)
                setInterval(function() note("new") end, 0)
            end
        end, 0)
        setInterval(function() note("second") end, 0)
        third = setInterval(function() note("third") end, 0)
        setInterval(function() note("fourth") end, 0)
    )"));
    // Traced: on pass two, "first" clears itself and "third" before "third" gets its turn. The two
    // new timers fill slots 0 and 2, but neither runs until pass three, even the one in a slot
    // still ahead. "late" is a timeout, so it is gone by pass four, leaving three timers.
    EXPECT_EQ(Frames({0.01, 0.01, 0.01, 0.01}), (std::vector<std::string>{
                                                    "first1 second third fourth",
                                                    "first2 second fourth",
                                                    "late second new fourth",
                                                    "second new fourth",
                                                }));
    EXPECT_EQ(m_Timers.GetCount(), 3);

    // A timer that clears every timer of its resource, itself included, and one that errors every time.
    ASSERT_TRUE(Run(m_pB, R"(
        setInterval(function() note("b") stopResource("a") end, 0)
        errors = 0
        setInterval(function() errors = errors + 1 error("broken " .. errors) end, 0)
    )"));
    testing::internal::CaptureStdout();
    // Each pass notes only "b". B's first interval sits in a slot ahead of A's timers and removes
    // them before they run. The erroring interval stays registered and runs in both passes.
    EXPECT_EQ(Frames({0.01, 0.01}), (std::vector<std::string>{"b", "b"}));
    std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Global(m_pB, "errors"), "2");
    EXPECT_NE(strLog.find("broken 1"), std::string::npos);
    EXPECT_NE(strLog.find("broken 2"), std::string::npos);
    // Each error is printed once: "broken 1" must not appear a second time.
    EXPECT_EQ(strLog.find("broken 1", strLog.find("broken 1") + 1), std::string::npos) << strLog;
}

TEST_F(TimerHandlersTest, TimersOfAStoppedResourceNeverRunAgain)
{
    ASSERT_TRUE(Run(m_pA, R"(
        setInterval(function() note("a") end, 0)
        held = setTimeout(function() note("a-late") end, 50)
    )"));
    ASSERT_TRUE(Run(m_pB, R"(
        setInterval(function() note("b") stopResource("b") end, 0)
        setInterval(function() note("b-after") end, 0)
    )"));
    // "b-after" never runs, even later in the same pass, because its resource's timers were
    // removed first.
    EXPECT_EQ(Frames({0.01}), (std::vector<std::string>{"a b"}));
    m_Timers.RemoveTimers(m_pResourceA);
    // Without the removal, the 50 ms timeout would have fired on the 0.1 s frame.
    EXPECT_EQ(Frames({0.1, 0.1}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(m_Timers.GetCount(), 0);
    // The script still holds a timer that is no longer registered.
    ASSERT_TRUE(Run(m_pA, "cleared = clearTimeout(held)"));
    EXPECT_EQ(Global(m_pA, "cleared"), "false");
}

TEST_F(TimerHandlersTest, AFullTableCreatesNoTimer)
{
    // 4096 timeouts fill the table, and the count check ties that number to CAPACITY. A refused
    // timer gives the script nil, and clearing any timer frees a slot for the next one.
    ASSERT_TRUE(Run(m_pA, R"(
        timers = {}
        for i = 1, 4096 do timers[i] = setTimeout(function() end, 1000) end
        refused = setImmediate(function() end)
        clearTimeout(timers[17])
        again = setImmediate(function() note("again") end)
    )"));
    EXPECT_EQ(Global(m_pA, "refused"), "nil");
    EXPECT_NE(Global(m_pA, "again"), "nil");
    EXPECT_EQ(m_Timers.GetCount(), CTimerHandlers::CAPACITY);
    // Only "again" fires, since every 1000 ms timeout is still waiting.
    EXPECT_EQ(Frames({0.01}), (std::vector<std::string>{"again"}));
}

TEST_F(TimerHandlersTest, LuaThreadsWaitOnTimersAndResumeInOrder)
{
    ASSERT_TRUE(Run(m_pA, R"(
        thread.create(function()
            note("start")
            thread.wait(100)
            note("waited")
            thread.wait(0)
            note("done")
        end)
        note("created")
    )"));
    // thread.create runs the function at once up to its first wait, so "start" comes before
    // "created".
    EXPECT_EQ(TakeNotes(), "start created");
    // wait(100) resumes once 0.05 + 0.05 s have built up, and wait(0) resumes on the following
    // pass, not the current one. The finished thread leaves no timer behind.
    EXPECT_EQ(Frames({0.05, 0.05, 0.01, 0.01}), (std::vector<std::string>{"", "waited", "done", ""}));
    EXPECT_EQ(m_Timers.GetCount(), 0);

    // A failing thread reports its error to the code that created it.
    ASSERT_TRUE(Run(m_pA, R"(
        ok, message = pcall(thread.create, function() error("thread failed") end)
    )"));
    EXPECT_EQ(Global(m_pA, "ok"), "false");
    EXPECT_NE(Global(m_pA, "message").find("thread failed"), std::string::npos);
}

TEST_F(TimerHandlersTest, TheTimeUntilTheNextTimerFollowsTheSoonestOne)
{
    // With no timers the result is infinity.
    EXPECT_EQ(m_Timers.GetTimeUntilNextDue(), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(Run(m_pA, R"(
        slow = setInterval(function() end, 1000)
        fast = setInterval(function() end, 50)
    )"));
    EXPECT_DOUBLE_EQ(m_Timers.GetTimeUntilNextDue(), 0.05);
    Frames({0.02});
    EXPECT_NEAR(m_Timers.GetTimeUntilNextDue(), 0.03, 1e-9);
    // Once the timer has fired, its interval starts again.
    m_Timers.RemoveTimers(nullptr);
    ASSERT_TRUE(Run(m_pA, "fast = setInterval(function() end, 50)"));
    // The 0.0 s frame adds nothing, so 0.04 s leaves 0.01 s.
    Frames({0.0, 0.04});
    EXPECT_NEAR(m_Timers.GetTimeUntilNextDue(), 0.01, 1e-9);
    // 0.03 s takes the total to 0.07 s and fires the timer. The remaining 0.02 s is dropped, so
    // the full 0.05 s starts again rather than 0.03 s.
    Frames({0.03});
    EXPECT_NEAR(m_Timers.GetTimeUntilNextDue(), 0.05, 1e-9);
    m_Timers.RemoveTimers(nullptr);
    EXPECT_EQ(m_Timers.GetTimeUntilNextDue(), std::numeric_limits<double>::infinity());
}
