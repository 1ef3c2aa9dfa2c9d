/*
 * Runs Squirrel resources through CResourceMgr next to Lua resources, in one scripting host. The
 * fixture mounts the resource tree, registers functions and commands, creates both language
 * scriptings and then defines the classes. Each test adds resources with AddResource, refreshes
 * the manager and starts them. It then reads Squirrel globals as text through Global or runs probe
 * code in a resource's environment through RunIn. The tests cover events and commands, exports
 * across languages that fail once their exporter stops, and timers, threads and key binds that are
 * removed when their resource stops.
 */
#include "Engine/FileSystem.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/KeyEvent.h"
#include "Scripting/ResourceMgr.h"
#include "SqTestSupport.h"
#include "SquirrelScripting/SqScripting.h"
#include "support/ResourceTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{

std::string SqScript(const std::string& strSource)
{
    // Wraps a script file name as a server-side Squirrel script entry for the resource's
    // description.
    return ResourceTree::Script(strSource, "server", "squirrel");
}

// Resources in both languages on one resource manager.
class SqResourceTest : public ::testing::Test, protected ResourceTree
{
protected:
    SqResourceTest()
    {
        // The order matters: the manager is created from the scripting and file system, and the
        // classes are defined only after both languages exist.
        m_FileSystem.Mount(m_Root.string());
        m_Scripting.RegisterFunctions();
        m_pMgr = std::make_unique<CResourceMgr>(&m_Scripting, &m_FileSystem);
        m_pMgr->RegisterCommands();
        m_pLua = std::make_unique<CLuaScripting>(&m_Scripting);
        m_pSquirrel = std::make_unique<CSqScripting>(&m_Scripting);
        m_Scripting.DefineAllClasses();
    }

    ~SqResourceTest() override
    {
        // The manager goes first, then Squirrel, then Lua, all before the m_Scripting and
        // m_FileSystem members they were built from are destroyed.
        m_pMgr.reset();
        m_pSquirrel.reset();
        m_pLua.reset();
    }

    CResource* Find(const char* szName) { return m_pMgr->FindResourceByName(szName); }

    // A global of a started resource's Squirrel environment, as text.
    std::string Global(const char* szResource, const char* szName)
    {
        CResource* pResource = Find(szResource);
        if (pResource == nullptr)
            return "(no resource)";
        // Gives "(no resource)" for an unknown name; otherwise reads the global from the
        // resource's Squirrel environment.
        return SqGlobal(static_cast<CSqScriptEnvironment*>(pResource->GetEnvironment(CLIENT_SCRIPT_SQUIRREL)), szName);
    }

    // Runs Squirrel in a started resource's environment.
    bool RunIn(const char* szResource, const std::string& strCode)
    {
        auto* pEnvironment =
            static_cast<CSqScriptEnvironment*>(Find(szResource)->GetEnvironment(CLIENT_SCRIPT_SQUIRREL));
        // Returns false when the resource has no Squirrel environment or the code fails.
        return pEnvironment != nullptr && pEnvironment->DoString(strCode, "probe");
    }

    CFileSystem m_FileSystem;
    CScripting m_Scripting;
    std::unique_ptr<CResourceMgr> m_pMgr;
    std::unique_ptr<CLuaScripting> m_pLua;
    std::unique_ptr<CSqScripting> m_pSquirrel;
};

TEST_F(SqResourceTest, SquirrelResourcesHandleEventsAndCommands)
{
    // The handler appends each value and prevents the default only for "stop"; the command handler
    // stores the command name and its parameter text.
    AddResource("game", SqScript("server.nut"), {{"server.nut", R"(
        ::me <- thisResource.name;
        ::seen <- "";
        addEvent("OnCustom", 1);
        addEventHandler("OnCustom", function(event, value) {
            ::seen += value + ";";
            if (value == "stop")
                event.preventDefault();
            return false;
        });
        addCommandHandler("greet", function(command, parameters, client = null) {
            ::greeted <- command + ":" + parameters;
        });
        ::first <- triggerEvent("OnCustom", null, "go");
        ::second <- triggerEvent("OnCustom", null, "stop");
    )"}});
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("game")->Start());
    EXPECT_EQ(Global("game", "me"), "game");
    EXPECT_EQ(Global("game", "seen"), "go;stop;");
    // triggerEvent reports whether a handler prevented the default.
    EXPECT_EQ(Global("game", "first"), "false");
    EXPECT_EQ(Global("game", "second"), "true");
    // "/greet there" reaches the handler as command "greet" with parameters "there".
    ASSERT_TRUE(RunIn("game", "consoleCommand(\"/greet there\");"));
    EXPECT_EQ(Global("game", "greeted"), "greet:there");
    // Stopping removes the resource's command handler and its Squirrel environment.
    ASSERT_TRUE(Find("game")->Stop(false, false));
    EXPECT_FALSE(m_pMgr->GetCommands().HasCommandHandler("greet"));
    EXPECT_EQ(Find("game")->GetEnvironment(CLIENT_SCRIPT_SQUIRREL), nullptr);
}

TEST_F(SqResourceTest, ExportsWorkAcrossLanguagesAndFailCleanlyOnceTheirResourceStops)
{
    AddResource("lualib", Script("lib.lua"), {{"lib.lua", "exportFunction('twice', function(x) return x * 2 end)"}});
    AddResource("sqlib", SqScript("lib.nut"), {{"lib.nut", R"(
        local factor = 3;
        exportFunction("triple", function(x) { return x * factor; });
    )"}});
    // The Squirrel user takes one function from each language; the Lua user takes the Squirrel
    // export and also calls it from a 10 ms timer.
    AddResource("squser", SqScript("user.nut"), {{"user.nut", R"(
        local twice = findResourceByName("lualib").getExport("twice");
        ::doubled <- twice(21);
        ::triple <- findResourceByName("sqlib").getExport("triple");
        ::tripled <- triple(5);
    )"}});
    AddResource("luauser", Script("user.lua"), {{"user.lua", R"(
        triple = findResourceByName("sqlib"):getExport("triple")
        tripled = triple(7)
        setTimeout(function() ran = true late = triple(1) end, 10)
    )"}});
    m_pMgr->RefreshResources(false);
    for (const char* szName : {"lualib", "sqlib", "squser", "luauser"})
        ASSERT_TRUE(Find(szName)->Start()) << szName;
    EXPECT_EQ(Global("squser", "doubled"), "42");
    EXPECT_EQ(Global("squser", "tripled"), "15");
    auto* pLuaUser = static_cast<CLuaScriptEnvironment*>(Find("luauser")->GetEnvironment(CLIENT_SCRIPT_LUA));
    ASSERT_TRUE(pLuaUser->DoString("assert(tripled == 21)", "probe"));

    // The exporting resource stops while both users still hold its function. Both call it through the engine, in
    // the exporter's environment (the Squirrel user too, though it shares the VM), and that is gone: the calls fail
    // cleanly.
    ASSERT_TRUE(Find("sqlib")->Stop(false, false));
    m_pSquirrel->CollectGarbage();
    // The stale Squirrel call does not raise an error; RunIn succeeds and the call's result is
    // null.
    ASSERT_TRUE(RunIn("squser", "::after <- triple(5);"));
    EXPECT_EQ(Global("squser", "after"), "null");
    ASSERT_TRUE(pLuaUser->DoString("assert(triple(7) == nil)", "probe"));
    // So does a timer of the Lua user that calls it.
    m_pMgr->GetTimers().Update(0.02);
    ASSERT_TRUE(pLuaUser->DoString("assert(ran and late == nil)", "probe"));
    // Restarted, it exports a new function; the old one stays dead.
    ASSERT_TRUE(Find("sqlib")->Start());
    // The export fetched after the restart works: 2 * 3 = 6.
    ASSERT_TRUE(RunIn("squser", "::again <- findResourceByName(\"sqlib\").getExport(\"triple\")(2);"));
    EXPECT_EQ(Global("squser", "again"), "6");
}

TEST_F(SqResourceTest, TimersThreadsAndKeyBindsCallSquirrel)
{
    // thread.create runs the body up to its first wait before returning, so "start;" comes before
    // "created;". A thread that throws hands its message back, which ends up in ::failed.
    AddResource("timed", SqScript("timed.nut"), {{"timed.nut", R"(
        ::notes <- "";
        thread.create(function() {
            ::notes += "start;";
            thread.wait(100);
            ::notes += "waited;";
            thread.wait(0);
            ::notes += "done;";
        });
        ::notes += "created;";
        ::ticks <- 0;
        setInterval(function(step) { ::ticks += step; }, 0, 2);
        ::failed <- thread.create(function() { throw "thread failed"; });
        bindKey(SDLK_a, KEYSTATE_DOWN, function(...) { ::notes += "key;"; });
    )"}});
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("timed")->Start());
    EXPECT_EQ(Global("timed", "notes"), "start;created;");
    EXPECT_EQ(Global("timed", "failed"), "thread failed");
    CTimerHandlers& timers = m_pMgr->GetTimers();
    // 50 ms is short of the thread's 100 ms wait.
    timers.Update(0.05);
    EXPECT_EQ(Global("timed", "notes"), "start;created;");
    // 100 ms in total ends the wait; "done;" still has to wait for the next update because of
    // wait(0).
    timers.Update(0.05);
    EXPECT_EQ(Global("timed", "notes"), "start;created;waited;");
    timers.Update(0.01);
    EXPECT_EQ(Global("timed", "notes"), "start;created;waited;done;");
    // The 0 ms interval adds 2 on each of the three updates: 6.
    EXPECT_EQ(Global("timed", "ticks"), "6");
    tKeySym keySym;
    keySym.m_uiKeyCode = 'a';
    // Key code 'a' fires the bind made for SDLK_a with KEYSTATE_DOWN.
    m_pMgr->GetKeyBinds().Trigger(nullptr, keySym, 0, true);
    EXPECT_EQ(Global("timed", "notes"), "start;created;waited;done;key;");

    // Stopped, the resource leaves no timer or bind behind.
    ASSERT_TRUE(Find("timed")->Stop(false, false));
    // After the stop no timer remains.
    EXPECT_EQ(timers.GetCount(), 0);
    // Updating and pressing the key again run those paths with nothing registered.
    timers.Update(0.1);
    m_pMgr->GetKeyBinds().Trigger(nullptr, keySym, 0, true);
}

} // namespace
