/*
 * Drives resources through ResourceHarness in each language: events and commands, exports called
 * across resources and languages, and timers, threads and key binds. Each test adds resources
 * whose script is picked for the language under test, starts them together, then reads script
 * globals back as strings with Global. Most tests then stop a resource and check what it leaves
 * behind: command handlers, environment, timers, or the exports other resources still hold. Some
 * resources are always Lua, and Global and RunIn then take the Lua language explicitly.
 */
#include "Bindings/Languages.h"
#include "Scripting/KeyEvent.h"
#include "support/ResourceHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

// Resources whose scripts are in the language under test.
using ResourceScriptTest = TInEveryLanguage<ResourceHarness>;

TEST_P(ResourceScriptTest, EventsAndCommandsAndAFailingHandlerLeavesTheOthersRunning)
{
    // The failing handler stands on line 4 in every language.
    const SPerLanguage server = {
        R"(
            seen = ""
            addEvent("OnCustom", 1)
            addEventHandler("OnCustom", function(event, value) error("handler broke on " .. value) end)
            addEventHandler("OnCustom", function(event, value)
                seen = seen .. value .. ";"
                if value == "stop" then event:preventDefault() end
            end)
            addCommandHandler("greet", function(command, parameters) greeted = command .. ":" .. parameters end)
            first = triggerEvent("OnCustom", nil, "go")
            second = triggerEvent("OnCustom", nil, "stop")
            me = thisResource.name
        )",
        R"(
            var seen = '';
            addEvent('OnCustom', 1);
            addEventHandler('OnCustom', (event, value) => { throw new Error('handler broke on ' + value); });
            addEventHandler('OnCustom', (event, value) => {
                seen += value + ';';
                if (value === 'stop')
                    event.preventDefault();
            });
            addCommandHandler('greet', (command, parameters) => { globalThis.greeted = command + ':' + parameters; });
            var first = triggerEvent('OnCustom', null, 'go'), second = triggerEvent('OnCustom', null, 'stop');
            var me = thisResource.name;
        )",
        R"(
            ::seen <- "";
            addEvent("OnCustom", 1);
            addEventHandler("OnCustom", function(event, value) { throw "handler broke on " + value; });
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
            ::me <- thisResource.name;
        )",
    };
    // A single resource named "game" whose only file is the server script for this language.
    AddResource("game", LanguageScript("server"), {{FileName("server"), Pick(server)}});
    // Stdout is captured across the start so the error printed for the failing handler can be
    // searched for.
    testing::internal::CaptureStdout();
    StartAll({"game"});
    std::string strLog = testing::internal::GetCapturedStdout();
    // The first handler throws on "go", and its message must reach the log while the second
    // handler still runs. JavaScript prints it with an "Error: " prefix.
    EXPECT_NE(strLog.find(Pick({"handler broke on go", "Error: handler broke on go", "handler broke on go"})),
              std::string::npos)
        << strLog;
    // Only the JavaScript log is checked for the file and line of the throw.
    if (const char* szWhere = Pick({nullptr, "server.js Line: 4", nullptr}))
    {
        EXPECT_NE(strLog.find(szWhere), std::string::npos) << strLog;
    }
    // Both triggers reached the second handler even though the first handler threw each time,
    // giving "go;" and then "stop;".
    EXPECT_EQ(Global("game", "seen"), "go;stop;");
    // triggerEvent tells whether a handler prevented the default.
    EXPECT_EQ(Global("game", "first"), "false");
    // The "go" trigger prevents nothing and returns false; the "stop" trigger reaches
    // preventDefault and returns true.
    EXPECT_EQ(Global("game", "second"), "true");
    // thisResource.name is the name the resource was added under.
    EXPECT_EQ(Global("game", "me"), "game");
    // "/greet there" is split into the command "greet" and the parameters "there", so the handler
    // stores "greet:there".
    ASSERT_TRUE(RunIn("game", "consoleCommand(\"/greet there\");"));
    EXPECT_EQ(Global("game", "greeted"), "greet:there");
    // Stopping the resource must unregister its command handler and drop its script environment.
    ASSERT_TRUE(Find("game")->Stop(false, false));
    EXPECT_FALSE(m_pMgr->GetCommands().HasCommandHandler("greet"));
    EXPECT_EQ(Environment("game"), nullptr);
}

TEST_P(ResourceScriptTest, ExportsWorkAcrossLanguagesAndFailCleanlyOnceTheirResourceStops)
{
    // "lualib" is always Lua, so every language also calls an export from a Lua resource.
    AddResource("lualib", Script("lib.lua"), {{"lib.lua", "exportFunction('twice', function(x) return x * 2 end)"}});
    const SPerLanguage lib = {
        R"(
            local factor = 3
            exportFunction("triple", function(x) return x * factor end)
            exportFunction("callBack", function(f, x) return f(x) + 1 end)
        )",
        R"(
            const factor = 3;
            exportFunction('triple', (x) => x * factor);
            exportFunction('callBack', (f, x) => f(x) + 1);
        )",
        R"(
            local factor = 3;
            exportFunction("triple", function(x) { return x * factor; });
            exportFunction("callBack", function(f, x) { return f(x) + 1; });
        )",
    };
    // "lib" is in the language under test. triple closes over the local factor 3, and callBack
    // calls the function it is given, then adds 1.
    AddResource("lib", LanguageScript("lib"), {{FileName("lib"), Pick(lib)}});
    const SPerLanguage user = {
        R"(
            twice = findResourceByName("lualib"):getExport("twice")
            triple = findResourceByName("lib"):getExport("triple")
            doubled, tripled = twice(21), triple(5)
            calledBack = findResourceByName("lib"):getExport("callBack")(twice, 4)
        )",
        R"(
            var twice = findResourceByName('lualib').getExport('twice');
            var triple = findResourceByName('lib').getExport('triple');
            var doubled = twice(21), tripled = triple(5);
            var calledBack = findResourceByName('lib').getExport('callBack')(twice, 4);
        )",
        R"(
            local twice = findResourceByName("lualib").getExport("twice");
            ::triple <- findResourceByName("lib").getExport("triple");
            ::doubled <- twice(21);
            ::tripled <- triple(5);
            ::calledBack <- findResourceByName("lib").getExport("callBack")(twice, 4);
        )",
    };
    // The user fetches exports at load time: twice(21) gives 42, triple(5) gives 15, and
    // callBack(twice, 4) gives 4*2+1 = 9.
    AddResource("user", LanguageScript("user"), {{FileName("user"), Pick(user)}});
    // A second user, always Lua, calls lib's exports: triple(7) is 21, and callBack with x*10
    // gives 4*10+1 = 41. It also arms a 10 ms timer that calls triple later.
    AddResource("luauser", Script("user.lua"), {{"user.lua", R"(
        triple = findResourceByName("lib"):getExport("triple")
        tripled = triple(7)
        back = findResourceByName("lib"):getExport("callBack")(function(x) return x * 10 end, 4)
        setTimeout(function() ran = true late = triple(1) end, 10)
    )"}});
    // The exporters come first in the list, because both users look up exports while their scripts
    // load.
    StartAll({"lualib", "lib", "user", "luauser"});
    EXPECT_EQ(Global("user", "doubled"), "42");
    EXPECT_EQ(Global("user", "tripled"), "15");
    EXPECT_EQ(Global("user", "calledBack"), "9");
    const SScriptLanguage* pLua = &g_LuaLanguage;
    EXPECT_EQ(Global("luauser", "tripled", pLua), "21");
    EXPECT_EQ(Global("luauser", "back", pLua), "41");

    // The exporting resource stops while both users hold its function. Both call it through the engine, in the
    // exporter's environment (also a user that shares the exporter's VM), and that is gone: the calls fail cleanly,
    // and so does a timer of the Lua user that calls it. Not so when the exporter is in Lua: a Lua function runs on in
    // the environment it closed over (see AFunctionOfADestroyedEnvironment), so the held export of the stopped Lua
    // resource still answers its Lua callers. Lua stays out of this part until that is decided.
    ASSERT_TRUE(Find("lib")->Stop(false, false));
    // Garbage is collected before the held exports are called again, so the calls below run
    // against what collection leaves.
    LanguageVM()->CollectGarbage();
    // Lua skips this block. JavaScript expects the call to yield undefined and Squirrel null, and
    // the Lua user must see nil.
    if (const char* szNothing = Pick({nullptr, "undefined", "null"}))
    {
        ASSERT_TRUE(RunIn("user", Assign("after", "triple(5)")));
        EXPECT_EQ(Global("user", "after"), szNothing);
        ASSERT_TRUE(RunIn("luauser", "assert(triple(7) == nil)", pLua));
        // Advancing the timers by 0.02 s passes the 10 ms timer: it runs and sets ran, but its
        // call to triple yields nil.
        m_pMgr->GetTimers().Update(0.02);
        ASSERT_TRUE(RunIn("luauser", "assert(ran and late == nil)", pLua));
    }
    // Restarted, it exports a new function.
    ASSERT_TRUE(Find("lib")->Start());
    const SPerLanguage again = {
        "findResourceByName('lib'):getExport('triple')(2)",
        "findResourceByName('lib').getExport('triple')(2)",
        "findResourceByName(\"lib\").getExport(\"triple\")(2)",
    };
    // Assign builds the assignment for the language under test. The restarted lib's new triple
    // returns 2*3 = 6.
    ASSERT_TRUE(RunIn("user", Assign("again", Pick(again))));
    EXPECT_EQ(Global("user", "again"), "6");
}

TEST_P(ResourceScriptTest, TimersThreadsAndKeyBindsCallTheScript)
{
    const SPerLanguage timed = {
        R"(
            notes = ""
            thread.create(function()
                notes = notes .. "start;"
                thread.wait(100)
                notes = notes .. "waited;"
                thread.wait(0)
                notes = notes .. "done;"
            end)
            notes = notes .. "created;"
            ticks = 0
            setInterval(function(step) ticks = ticks + step end, 0, 2)
            bindKey(SDLK_a, KEYSTATE_DOWN, function() notes = notes .. "key;" end)
        )",
        R"(
            var notes = '';
            thread.create(function* () {
                notes += 'start;';
                yield* thread.wait(100);
                notes += 'waited;';
                yield* thread.wait(0);
                notes += 'done;';
            });
            notes += 'created;';
            var ticks = 0;
            setInterval((step) => { ticks += step; }, 0, 2);
            bindKey(SDLK_a, KEYSTATE_DOWN, () => { notes += 'key;'; });
        )",
        R"(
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
        )",
    };
    AddResource("timed", LanguageScript("timed"), {{FileName("timed"), Pick(timed)}});
    StartAll({"timed"});
    // A created thread runs at once up to its first wait, so "start;" lands before "created;".
    EXPECT_EQ(Global("timed", "notes"), "start;created;");
    // A Squirrel thread that fails at once gives its error back.
    if (const char* szFailed = Pick({nullptr, nullptr, "thread failed"}))
    {
        EXPECT_EQ(Global("timed", "failed"), szFailed);
    }
    CTimerHandlers& timers = m_pMgr->GetTimers();
    // thread.wait(100) is in milliseconds. After 0.05 s nothing more is written. The second 0.05 s
    // reaches 100 ms and adds "waited;", and wait(0) still holds "done;" back until the next
    // update.
    timers.Update(0.05);
    EXPECT_EQ(Global("timed", "notes"), "start;created;");
    timers.Update(0.05);
    EXPECT_EQ(Global("timed", "notes"), "start;created;waited;");
    timers.Update(0.01);
    EXPECT_EQ(Global("timed", "notes"), "start;created;waited;done;");
    // The interval is 0 and passes 2 as its step, so each of the three updates adds 2, for 6.
    EXPECT_EQ(Global("timed", "ticks"), "6");
    // Only the key code is set: 'a' is the SDLK_a the script bound.
    tKeySym keySym;
    keySym.m_uiKeyCode = 'a';
    m_pMgr->GetKeyBinds().Trigger(nullptr, keySym, 0, true);
    EXPECT_EQ(Global("timed", "notes"), "start;created;waited;done;key;");

    // Stopped, the resource leaves no timer or bind behind.
    ASSERT_TRUE(Find("timed")->Stop(false, false));
    // Stopping the resource removed both the interval and the thread's timers.
    EXPECT_EQ(timers.GetCount(), 0);
    // No expectation follows: the update and the key press only have to complete with the resource
    // stopped.
    timers.Update(0.1);
    m_pMgr->GetKeyBinds().Trigger(nullptr, keySym, 0, true);
}

INSTANTIATE_TEST_SUITE_P(Languages, ResourceScriptTest, AllLanguages(), LanguageName);

} // namespace
