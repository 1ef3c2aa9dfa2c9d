/*
 * Checks the command registry that scripts and built-in commands share. Lua code in two resource
 * environments adds, queries, replaces and removes handlers next to a restricted built-in "stop",
 * and the tests fire them through ConsoleCommand and Trigger. Each handler appends to the
 * fixture's notes, so a test compares TakeNotes against the expected calls in order. Resource A is
 * privileged and B is not, and stopResource lets a script drop its own resource's handlers while
 * one of them is running.
 */
#include "LuaResourceFixture.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/Resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
// A built-in command: restricted, without a resource.
class CNotingHandler : public CCommandHandler
{
public:
    // Keeps a reference to the caller's vector, so the vector must outlive this handler.
    explicit CNotingHandler(std::vector<std::string>& notes) : m_Notes(notes) {}
    void Execute(const char* szCommand, const char* szParameters, CNetMachine*) override
    {
        m_Notes.push_back(std::string("builtin:") + (szParameters != nullptr ? szParameters : "<none>"));
    }

private:
    std::vector<std::string>& m_Notes;
};

class ScriptCommandHandlerTest : public LuaResourceFixture
{
protected:
    ScriptCommandHandlerTest()
    {
        // Script functions, the built-in "stop" and stopResource are all registered before
        // StartLua, and the two environments are created after it.
        m_Commands.RegisterFunctions(&m_Scripting);
        m_Commands.AddCommandHandler(new CNotingHandler(m_Notes), "stop");
        m_Scripting.GetGlobal()->RegisterFunction("stopResource", "", FunctionStopResource, this);
        // Only A is privileged. The consoleCommand test relies on this: A may run the restricted
        // "stop", while B and a resource-less environment may not.
        m_pResourceA->SetPrivileged(true);
        StartLua();
        m_pA = NewEnvironment(m_pResourceA, "a");
        m_pB = NewEnvironment(m_pResourceB, "b");
    }

    // Removes the calling resource's commands, as its stop does.
    static bool FunctionStopResource(CNativeState* pState, int argc, void* pUser)
    {
        // Removes every handler of the calling resource, including one that is still running, as
        // the "quit" case shows.
        static_cast<ScriptCommandHandlerTest*>(pUser)->m_Commands.RemoveHandlers(pState->GetResource());
        return true;
    }

    Strong<CResource> m_pResourceA{new CResource(nullptr, "a")};
    Strong<CResource> m_pResourceB{new CResource(nullptr, "b")};
    CCommandHandlers m_Commands;
    CLuaScriptEnvironment* m_pA = nullptr;
    CLuaScriptEnvironment* m_pB = nullptr;
};
} // namespace

// Name lookup ignores case and also finds built-ins. Trigger with null parameters gives the script
// nil. The client argument is only appended after SetPassClient(true).
TEST_F(ScriptCommandHandlerTest, ScriptCommandsReceiveNameParametersAndClient)
{
    ASSERT_TRUE(Run(m_pA, R"(
        added = addCommandHandler("greet", function(command, parameters, ...)
            local client = ...
            note(command .. ":" .. tostring(parameters) .. ":" .. select("#", ...) .. ":" .. tostring(client ~= nil))
        end)
        found = tostring(hasCommandHandler("GrEeT")) .. tostring(hasCommandHandler("stop"))
            .. tostring(hasCommandHandler("none"))
    )"));
    EXPECT_EQ(Global(m_pA, "added"), "true");
    EXPECT_EQ(Global(m_pA, "found"), "truetruefalse");

    // Script commands are not restricted.
    EXPECT_TRUE(m_Commands.ConsoleCommand("/GREET hello  world", nullptr, false));
    EXPECT_TRUE(m_Commands.Trigger("greet", nullptr, nullptr, false));
    EXPECT_EQ(TakeNotes(), "GREET:hello  world:0:false greet:nil:0:false");

    Strong<CNetMachine> pClient(new CNetMachine());
    pClient->m_pClass = m_pThingClass;
    m_Commands.SetPassClient(true);
    // With passing on, select('#', ...) becomes 1 even for a null client, so "y" gives "1:false".
    EXPECT_TRUE(m_Commands.Trigger("greet", "x", pClient, false));
    EXPECT_TRUE(m_Commands.Trigger("greet", "y", nullptr, false));
    EXPECT_EQ(TakeNotes(), "greet:x:1:true greet:y:1:false");
}

// A script cannot take a built-in's name, even with the replace flag. Another resource can neither
// add over nor remove a name it does not own. Without the flag, even the owner's add fails on a
// name that already exists.
TEST_F(ScriptCommandHandlerTest, OnlyTheOwningResourceReplacesOrRemovesACommand)
{
    ASSERT_TRUE(Run(m_pA, R"(
        stopAdded = addCommandHandler("stop", print)
        stopReplaced = addCommandHandler("stop", print, true)
        addCommandHandler("greet", function() note("a-old") end)
    )"));
    EXPECT_EQ(Global(m_pA, "stopAdded"), "false");
    EXPECT_EQ(Global(m_pA, "stopReplaced"), "false");
    // Passing true lets the restricted built-in run from the console, and A's failed adds left it
    // in place.
    EXPECT_TRUE(m_Commands.ConsoleCommand("/stop race", nullptr, true));
    EXPECT_EQ(TakeNotes(), "builtin:race");

    ASSERT_TRUE(Run(m_pB, R"(
        taken = tostring(addCommandHandler("greet", print)) .. tostring(addCommandHandler("GREET", print, true))
        removed = tostring(removeCommandHandler("greet")) .. tostring(removeCommandHandler("stop"))
        addCommandHandler("bye", print)
    )"));
    EXPECT_EQ(Global(m_pB, "taken"), "falsefalse");
    EXPECT_EQ(Global(m_pB, "removed"), "falsefalse");
    ASSERT_TRUE(Run(m_pA, R"(
        kept = addCommandHandler("greet", function() note("a-new") end)
        replaced = addCommandHandler("Greet", function() note("a-new") end, true)
    )"));
    EXPECT_EQ(Global(m_pA, "kept"), "false");
    EXPECT_EQ(Global(m_pA, "replaced"), "true");
    // The replacement was registered as "Greet", yet "/greet" reaches it, so replacement matches
    // names without regard to case.
    EXPECT_TRUE(m_Commands.ConsoleCommand("/greet", nullptr, false));
    EXPECT_EQ(TakeNotes(), "a-new");

    ASSERT_TRUE(Run(m_pA, "removed = removeCommandHandler('GREET') gone = not hasCommandHandler('greet')"));
    EXPECT_EQ(Global(m_pA, "removed"), "true");
    EXPECT_EQ(Global(m_pA, "gone"), "true");
    // Removing B's handlers drops "bye" and leaves "stop", which belongs to no resource.
    m_Commands.RemoveHandlers(m_pResourceB);
    EXPECT_FALSE(m_Commands.HasCommandHandler("bye"));
    EXPECT_TRUE(m_Commands.HasCommandHandler("stop"));
}

TEST_F(ScriptCommandHandlerTest, ConsoleCommandRunsWithTheCallingResourcesPrivilege)
{
    CLuaScriptEnvironment* pNoResource = NewEnvironment(nullptr, "none");
    // The result is true only when the restricted "stop" actually ran, which needs the calling
    // environment's resource to be privileged; only "builtin:a" is noted.
    ASSERT_TRUE(Run(m_pA, "privileged = consoleCommand('/stop a')"));
    ASSERT_TRUE(Run(m_pB, "unprivileged = consoleCommand('/stop b')"));
    ASSERT_TRUE(Run(pNoResource, "outside = consoleCommand('/stop c')"));
    EXPECT_EQ(Global(m_pA, "privileged"), "true");
    EXPECT_EQ(Global(m_pB, "unprivileged"), "false");
    EXPECT_EQ(Global(pNoResource, "outside"), "false");
    EXPECT_EQ(TakeNotes(), "builtin:a");
}

// Traced: the first "/once" runs, then removes itself and adds "later", so the second "/once"
// finds nothing. The first "/swap" replaces itself, so the second runs the new body. "inner"
// removes "outer" while "outer" is still running, yet "outer" finishes with "outer2", and the
// second "/outer" finds nothing.
TEST_F(ScriptCommandHandlerTest, CommandsMayChangeTheRegistryWhileTheyRun)
{
    ASSERT_TRUE(Run(m_pA, R"(
        addCommandHandler("once", function()
            note("once")
            removeCommandHandler("once")
            addCommandHandler("later", function() note("later") end)
        end)
        addCommandHandler("swap", function()
            note("swap1")
            addCommandHandler("swap", function() note("swap2") end, true)
        end)
        addCommandHandler("outer", function()
            note("outer1")
            consoleCommand("/inner")
            note("outer2")
        end)
        addCommandHandler("inner", function() removeCommandHandler("outer") note("inner") end)
    )"));
    for (const char* szLine : {"/once", "/once", "/later", "/swap", "/swap", "/outer", "/outer"})
        m_Commands.ConsoleCommand(szLine, nullptr, false);
    EXPECT_EQ(TakeNotes(), "once later swap1 swap2 outer1 inner outer2");

    // The resource stops while one of its commands runs.
    ASSERT_TRUE(Run(m_pA, "addCommandHandler('quit', function() note('stopping') stopResource() note('stopped') end)"));
    EXPECT_TRUE(m_Commands.ConsoleCommand("/quit", nullptr, false));
    EXPECT_EQ(TakeNotes(), "stopping stopped");
    EXPECT_FALSE(m_Commands.HasCommandHandler("later"));
    // "later" belonged to A and goes with it; "stop" stays because it has no resource.
    EXPECT_TRUE(m_Commands.HasCommandHandler("stop"));
}
