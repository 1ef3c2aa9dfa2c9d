/*
 * Tests that CEventType::Trigger survives handlers that change the registry while it walks them.
 * ActionHandler runs an optional action and then logs its name with the event type, so it uses its
 * own members after the action has run.
 */
#include "Engine/ArgumentArray.h"
#include "Scripting/Event.h"
#include "Scripting/EventHandlers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
// Runs an action, then touches its own state: a handler deleted while it runs would be caught here.
class ActionHandler : public CEventHandler
{
public:
    ActionHandler(std::vector<std::string>& log, std::string strName, std::function<void()> action = {})
        : m_Log(log), m_strName(std::move(strName)), m_Action(std::move(action))
    {
    }
    void Execute(CEvent* pEvent, const char* szText, const CArgumentArray&) override
    {
        // Triggering with only an argument array passes no text.
        EXPECT_EQ(szText, nullptr);
        if (m_Action)
            m_Action();
        m_Log.push_back(m_strName + ":" + pEvent->GetType()->GetName());
    }

private:
    std::vector<std::string>& m_Log;
    std::string m_strName;
    std::function<void()> m_Action;
};
} // namespace

TEST(EventTypeTest, HandlersRemovedDuringATriggerAreSkippedAndDeletedAfterIt)
{
    CEventHandlers events(nullptr, nullptr);
    std::vector<std::string> log;
    CEventType* pType = events.CreateEventType("OnTick", "", 0, false);
    ASSERT_NE(pType, nullptr);
    // Type names are looked up without regard to case.
    EXPECT_EQ(events.GetEventType("ONTICK"), pType);
    pType->AddHandler(new ActionHandler(log, "first",
                                        [&]
                                        {
                                            // Removes all three handlers, including the one
                                            // running, then adds a new one mid-walk.
                                            EXPECT_EQ(events.RemoveHandlers(nullptr), 3u);
                                            pType->AddHandler(new ActionHandler(log, "added"));
                                        }));
    pType->AddHandler(new ActionHandler(log, "second"));
    pType->AddHandler(new ActionHandler(log, "third"));
    EXPECT_TRUE(pType->Trigger(CArgumentArray()));
    // Removed handlers are skipped, and the handler added during the walk does not run in that
    // same trigger.
    EXPECT_EQ(log, std::vector<std::string>{"first:OnTick"});
    // Only the handler added during the walk remains.
    EXPECT_EQ(pType->GetHandlerCount(), 1u);

    log.clear();
    EXPECT_TRUE(pType->Trigger(CArgumentArray()));
    EXPECT_EQ(log, std::vector<std::string>{"added:OnTick"});
}

TEST(EventTypeTest, ClearingTheRegistryDuringATriggerEndsTheWalk)
{
    CEventHandlers events(nullptr, nullptr);
    std::vector<std::string> log;
    CEventType* pType = events.CreateEventType("OnTick", "", 0, false);
    pType->AddHandler(new ActionHandler(log, "first", [&] { events.Clear(); }));
    pType->AddHandler(new ActionHandler(log, "second"));
    EXPECT_TRUE(pType->Trigger(CArgumentArray()));
    // Clear stops the walk after the running handler, and no event types remain.
    EXPECT_EQ(log, std::vector<std::string>{"first:OnTick"});
    EXPECT_EQ(events.GetEventTypeCount(), 0u);
}
