#include "support/JSLanguage.h"
#include "support/ResourceHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

// JavaScript resources; the cases every language shares are in tests/Bindings.
using JSResourceTest = TInLanguage<ResourceHarness, g_JSLanguage>;

// The promise jobs of a timer's call run before the next timer or thread goes on.
TEST_F(JSResourceTest, PromiseJobsRunBetweenTimerEntries)
{
    AddResource("timed", LanguageScript("timed"), {{FileName("timed"), R"(
        var notes = [];
        thread.create(function* () {
            yield* thread.wait(100);
            notes.push('waited');
        });
        var ticks = 0;
        setInterval((step) => { ticks += step; Promise.resolve().then(() => notes.push('then' + ticks)); }, 0, 2);
    )"}});
    StartAll({"timed"});
    CTimerHandlers& timers = m_pMgr->GetTimers();
    timers.Update(0.05);
    timers.Update(0.05);
    EXPECT_EQ(Global("timed", "notes"), "then2,waited,then4");
    timers.Update(0.01);
    EXPECT_EQ(Global("timed", "notes"), "then2,waited,then4,then6");
    ASSERT_TRUE(Find("timed")->Stop(false, false));
}

} // namespace
