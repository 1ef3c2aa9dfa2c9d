/*
 * Tests the event registry driven from Lua, with scripts of two resources, a and b, adding,
 * binding and removing handlers. The fixture registers the natives stopResource and clearEvents on
 * the global namespace and starts Lua. It then makes one environment per resource, so every
 * handler a script adds is owned by that resource. Events are fired either from the engine through
 * Trigger or from scripts through triggerEvent. Handlers call note, and TakeNotes returns what
 * they wrote, joined by spaces. The cases cover case-insensitive names, handler order,
 * preventDefault, reported errors, source binding, per-resource removal and changes to the handler
 * list during a trigger.
 */
#include "Scripting/EventHandlers.h"
#include "Engine/ArgumentArray.h"
#include "LuaResourceFixture.h"
#include "Scripting/CancellableEvent.h"
#include "Scripting/Resource.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{
class EventHandlersTest : public LuaResourceFixture
{
protected:
    EventHandlersTest()
    {
        ReflectedNamespace* pGlobal = m_Scripting.GetGlobal();
        // The natives go on the global namespace before StartLua, and the environments are created
        // only after it.
        pGlobal->RegisterFunction("stopResource", "s", FunctionStopResource, this);
        pGlobal->RegisterFunction("clearEvents", "", FunctionClearEvents, this);
        StartLua();
        m_pA = NewEnvironment(m_pResourceA, "a");
        m_pB = NewEnvironment(m_pResourceB, "b");
    }

    // Triggers the named type from the engine with the given values as arguments.
    bool Trigger(const char* szName, std::initializer_list<CBaseObject*> objects)
    {
        CArgumentArray arguments;
        for (CBaseObject* pObject : objects)
            arguments.AddObject(pObject);
        CEventType* pType = m_Events.GetEventType(szName);
        // A name with no event type gives false instead of a call; otherwise Trigger's own result
        // comes back, which is false when no handler exists, as for OnNobody.
        return pType != nullptr && pType->Trigger(arguments);
    }

    static bool FunctionStopResource(CNativeState* pState, int argc, void* pUser)
    {
        auto* pSelf = static_cast<EventHandlersTest*>(pUser);
        const char* szName = pState->CheckString(0);
        if (szName == nullptr)
            return false;
        // Only the first letter picks the resource: 'a' means a, anything else means b, so calling
        // this with "b" from a handler removes all of b's handlers.
        pSelf->m_Events.RemoveHandlers(szName[0] == 'a' ? pSelf->m_pResourceA.Get() : pSelf->m_pResourceB.Get());
        return true;
    }

    static bool FunctionClearEvents(CNativeState* pState, int argc, void* pUser)
    {
        // Empties the whole registry, event types included, even while a trigger is running.
        static_cast<EventHandlersTest*>(pUser)->m_Events.Clear();
        return true;
    }

    Strong<CResource> m_pResourceA{new CResource(nullptr, "a")};
    Strong<CResource> m_pResourceB{new CResource(nullptr, "b")};
    CEventHandlers m_Events{nullptr, &m_Scripting};
    CLuaScriptEnvironment* m_pA = nullptr;
    CLuaScriptEnvironment* m_pB = nullptr;
};
} // namespace

TEST_F(EventHandlersTest, HandlersRunInRegistrationOrderWithTheEventFirst)
{
    // The last argument false makes events of this type plain rather than CancellableEvent, as the
    // second handler notes.
    CEventType* pJoin =
        m_Events.CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false);
    ASSERT_NE(pJoin, nullptr);
    // Names are compared without case, so a second type named "onplayerjoin" is refused with
    // nullptr.
    EXPECT_EQ(m_Events.CreateEventType("onplayerjoin", "other", 0, true), nullptr);
    // The same function is added twice under names in different case; both additions succeed and
    // both run.
    ASSERT_TRUE(Run(m_pA, R"(
        local function first(event, a, b)
            note("first:" .. event.name .. ":" .. tostring(a) .. ":" .. tostring(b))
        end
        local function second(event)
            note("second:" .. event.description .. ":" .. tostring(event:is_a(CancellableEvent)))
        end
        added = tostring(addEventHandler("onplayerjoin", first)) .. tostring(addEventHandler("ONPLAYERJOIN", second))
            .. tostring(addEventHandler("OnPlayerJoin", first))
    )"));
    EXPECT_EQ(Global(m_pA, "added"), "truetruetrue");
    CArgumentArray arguments;
    arguments.AddNumber(7);
    arguments.AddString("x");
    EXPECT_TRUE(pJoin->Trigger(arguments));
    // Handlers run in the order they were added, each getting the event first and then 7 and "x".
    // The event's name is given in the case it was created with.
    EXPECT_EQ(TakeNotes(), "first:OnPlayerJoin:7:x second:Called when a player has connected and is joining:false "
                           "first:OnPlayerJoin:7:x");

    ASSERT_TRUE(Run(m_pB, R"(
        addEvent("onScripted")
        addEventHandler("onScripted", function(event) note(tostring(event:is_a(CancellableEvent))) end)
        prevented = triggerEvent("onscripted")
    )"));
    EXPECT_EQ(TakeNotes(), "true");
    // Events made by addEvent are cancellable. triggerEvent returns false when no handler
    // prevented the default.
    EXPECT_EQ(Global(m_pB, "prevented"), "false");
    ASSERT_NE(m_Events.CreateEventType("OnNobody", "", -1, false), nullptr);
    // The argument count of -1 is accepted, but with no handlers the trigger returns false.
    EXPECT_FALSE(Trigger("OnNobody", {}));
}

TEST_F(EventHandlersTest, PreventDefaultIsReportedToTheTrigger)
{
    // The second handler sees the flag the first one set in the same trigger. triggerEvent returns
    // true only when a handler called preventDefault.
    ASSERT_TRUE(Run(m_pA, R"(
        addEvent("onChat", 2)
        addEventHandler("onChat", function(event, text) if text == "block" then event:preventDefault() end end)
        addEventHandler("onChat", function(event, text) note(text .. ":" .. tostring(event:isDefaultPrevented())) end)
        blocked = triggerEvent("onChat", nil, "block", 1)
        passed = triggerEvent("onChat", nil, "pass", 1)
    )"));
    EXPECT_EQ(Global(m_pA, "blocked"), "true");
    EXPECT_EQ(Global(m_pA, "passed"), "false");
    EXPECT_EQ(TakeNotes(), "block:true pass:false");

    testing::internal::CaptureStdout();
    // One argument where two are required is reported, but the handlers still run and the default
    // is still prevented.
    ASSERT_TRUE(Run(m_pA, "short = triggerEvent('onChat', nil, 'block')"));
    CEventType* pJoined = m_Events.CreateEventType("OnPlayerJoined", "", 1, false);
    CArgumentArray arguments;
    arguments.AddNumber(1);
    bool bPrevented = true;
    // Passing bPrevented to a type created without preventDefault is reported. bPrevented comes
    // back false and the call returns false.
    EXPECT_FALSE(pJoined->Trigger(arguments, bPrevented));
    std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(bPrevented);
    EXPECT_EQ(Global(m_pA, "short"), "true");
    EXPECT_EQ(TakeNotes(), "block:true");
    EXPECT_NE(strLog.find("TriggerWithEvent: Event 'onChat' triggered with 1 arguments but requires 2 arguments"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Trigger: Event 'OnPlayerJoined' used with 'preventDefault' but not registered that way"),
              std::string::npos)
        << strLog;
}

TEST_F(EventHandlersTest, MissingAndUnbindableEventsAreReported)
{
    testing::internal::CaptureStdout();
    // pcall turns raised errors into messages. Adding or removing a handler for a missing event
    // returns false instead of raising. A repeated addEvent under another case returns true.
    ASSERT_TRUE(Run(m_pA, R"(
        addEvent("onTest")
        ok1, notBindable = pcall(bindEventHandler, "onTest", thing(0), print)
        ok2, bindMissing = pcall(bindEventHandler, "nosuch", thing(0), print)
        ok3, triggerMissing = pcall(triggerEvent, "nosuch")
        ok4, badSource = pcall(triggerEvent, "onTest", 5)
        addMissing = addEventHandler("nosuch", print)
        removeMissing = removeEventHandler("nosuch")
        again = addEvent("ONTEST", 3)
    )"));
    std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Global(m_pA, "notBindable"), "Event 'onTest' is not bindable");
    EXPECT_EQ(Global(m_pA, "bindMissing"), "Event 'nosuch' doesn't exist");
    EXPECT_EQ(Global(m_pA, "triggerMissing"), "Event 'nosuch' doesn't exist");
    EXPECT_EQ(Global(m_pA, "badSource"), "Expected Instance for argument 2");
    EXPECT_EQ(Global(m_pA, "addMissing"), "false");
    EXPECT_NE(strLog.find("AddEventHandler: Event 'nosuch' doesn't exist"), std::string::npos) << strLog;
    EXPECT_EQ(Global(m_pA, "removeMissing"), "false");
    EXPECT_EQ(Global(m_pA, "again"), "true");
    // The repeated addEvent kept the first registration: its count stays -1 and the registry still
    // holds a single type.
    EXPECT_EQ(m_Events.GetEventType("onTest")->GetArgumentCount(), -1);
    EXPECT_EQ(m_Events.GetEventTypeCount(), 1u);
}

TEST_F(EventHandlersTest, BoundHandlersRunOnlyForTheirLivingSource)
{
    CEventType* pHit = m_Events.CreateEventType("OnThingHit", "", 1, true);
    // The first trigger argument is the source that bound handlers are matched against.
    pHit->SetSourceArgument(0);
    ASSERT_TRUE(Run(m_pA, R"(
        bindEventHandler("OnThingHit", thing(0), function() note("bound0") end)
        bindEventHandler("OnThingHit", thing(1), function() note("bound1") end)
        addEventHandler("OnThingHit", function() note("any") end)
    )"));
    CBaseObject* pFirst = m_Things[0];
    CBaseObject* pSecond = m_Things[1];
    EXPECT_TRUE(Trigger("OnThingHit", {pFirst}));
    EXPECT_EQ(TakeNotes(), "bound0 any");
    EXPECT_TRUE(Trigger("OnThingHit", {pSecond}));
    EXPECT_EQ(TakeNotes(), "bound1 any");
    // A null first argument matches no bound handler, so only the unbound one runs even though
    // pFirst follows.
    EXPECT_TRUE(Trigger("OnThingHit", {nullptr, pFirst}));
    EXPECT_EQ(TakeNotes(), "any");
    // The source given to triggerEvent is not passed on: the first trigger argument is the source.
    ASSERT_TRUE(Run(m_pA, "triggerEvent('OnThingHit', thing(1), thing(0))"));
    EXPECT_EQ(TakeNotes(), "bound0 any");

    // Resource b cannot unbind a handler that resource a bound, so only a's call succeeds.
    ASSERT_TRUE(Run(m_pB, "otherResource = unbindEventHandler('OnThingHit', thing(0))"));
    ASSERT_TRUE(Run(m_pA, "own = unbindEventHandler('OnThingHit', thing(0))"));
    EXPECT_EQ(Global(m_pB, "otherResource"), "false");
    EXPECT_EQ(Global(m_pA, "own"), "true");
    EXPECT_TRUE(Trigger("OnThingHit", {pFirst}));
    EXPECT_EQ(TakeNotes(), "any");

    // A handler whose source died stays bound to nothing, and is dropped.
    m_Things[1].Detach()->Obliterate();
    // The thing bound to "bound1" has been destroyed. That handler is dropped, leaving only "any",
    // so the count is 1.
    EXPECT_TRUE(Trigger("OnThingHit", {nullptr}));
    EXPECT_EQ(TakeNotes(), "any");
    EXPECT_EQ(pHit->GetHandlerCount(), 1u);
    // No handler with a null source is left to remove.
    EXPECT_EQ(m_Events.RemoveHandlersWithSource(nullptr, nullptr), 0u);
}

TEST_F(EventHandlersTest, RemovingHandlersTouchesOnlyTheCallingResource)
{
    ASSERT_TRUE(Run(m_pA, "addEvent('onTest') addEventHandler('onTest', function() note('a1') end)"));
    ASSERT_TRUE(Run(m_pB, "addEventHandler('onTest', function() note('b1') end)"));
    ASSERT_TRUE(Run(m_pA, R"(
        addEventHandler("onTest", function() note("a2") end)
        first = removeEventHandler("OnTest")
        second = removeEventHandler("onTest")
    )"));
    // One case-insensitive removeEventHandler drops both of a's handlers, a1 and a2, so the second
    // call finds none. b1 is untouched.
    EXPECT_EQ(Global(m_pA, "first"), "true");
    EXPECT_EQ(Global(m_pA, "second"), "false");
    EXPECT_TRUE(Trigger("onTest", {}));
    EXPECT_EQ(TakeNotes(), "b1");

    // The resource stops.
    EXPECT_EQ(m_Events.RemoveHandlers(m_pResourceB), 1u);
    // After b's single handler is removed the event has none, so Trigger returns false and nothing
    // is noted.
    EXPECT_FALSE(Trigger("onTest", {}));
    EXPECT_EQ(TakeNotes(), "");
}

TEST_F(EventHandlersTest, HandlersMayChangeTheListWhileATriggerRuns)
{
    ASSERT_TRUE(Run(m_pA, R"(
        addEvent("onTest")
        addEventHandler("onTest", function()
            note("a1")
            removeEventHandler("onTest")
            addEventHandler("onTest", function() note("a3") end)
        end)
    )"));
    ASSERT_TRUE(Run(m_pB, "addEventHandler('onTest', function() note('b1') end)"));
    ASSERT_TRUE(Run(m_pA, "addEventHandler('onTest', function() note('a2') end)"));
    ASSERT_TRUE(Run(m_pB, R"(
        addEventHandler("onTest", function() note("b2") stopResource("b") end)
        addEventHandler("onTest", function() note("b3") end)
    )"));
    // The list is a1, b1, a2, b2, b3. a1 removes a's handlers (a2 with them) and adds a3, which
    // does not run in this trigger. b2 stops resource b, so b3 is skipped.
    EXPECT_TRUE(Trigger("onTest", {}));
    EXPECT_EQ(TakeNotes(), "a1 b1 b2");
    EXPECT_TRUE(Trigger("onTest", {}));
    EXPECT_EQ(TakeNotes(), "a3");

    // A nested trigger of the same event, whose outer handler then removes itself.
    ASSERT_TRUE(Run(m_pA, R"(
        addEvent("onNest")
        depth = 0
        addEventHandler("onNest", function()
            depth = depth + 1
            note("n" .. depth)
            if depth == 1 then
                triggerEvent("onNest")
                removeEventHandler("onNest")
            end
        end)
    )"));
    ASSERT_TRUE(Run(m_pB, "addEventHandler('onNest', function() note('m') end)"));
    EXPECT_TRUE(Trigger("onNest", {}));
    // n1 fires a nested trigger that notes n2 and m. The outer handler then removes itself, and
    // the outer trigger still goes on to m.
    EXPECT_EQ(TakeNotes(), "n1 n2 m m");
    EXPECT_TRUE(Trigger("onNest", {}));
    EXPECT_EQ(TakeNotes(), "m");

    // The whole registry is cleared by a handler; a script keeps its event object.
    ASSERT_TRUE(Run(m_pA, R"(
        addEvent("onClear")
        addEventHandler("onClear", function(event) kept = event clearEvents() note("cleared") end)
        addEventHandler("onClear", function() note("late") end)
    )"));
    // clearEvents in the first handler ends the trigger before "late" and removes the type. The
    // event object the script kept still gives its name afterwards.
    EXPECT_TRUE(Trigger("onClear", {}));
    EXPECT_EQ(TakeNotes(), "cleared");
    EXPECT_EQ(m_Events.GetEventType("onClear"), nullptr);
    ASSERT_TRUE(Run(m_pA, "keptName = kept.name"));
    EXPECT_EQ(Global(m_pA, "keptName"), "onClear");
}
