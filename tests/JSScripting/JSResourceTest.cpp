#include "Engine/FileSystem.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/KeyEvent.h"
#include "Scripting/ResourceMgr.h"
#include "support/ResourceTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{

std::string JSScript(const std::string& strSource)
{
    return ResourceTree::Script(strSource, "server", "javascript");
}

// Resources in JavaScript and Lua on one resource manager.
class JSResourceTest : public ::testing::Test, protected ResourceTree
{
protected:
    JSResourceTest()
    {
        m_FileSystem.Mount(m_Root.string());
        m_Scripting.RegisterFunctions();
        m_pMgr = std::make_unique<CResourceMgr>(&m_Scripting, &m_FileSystem);
        m_pMgr->RegisterCommands();
        m_pLua = std::make_unique<CLuaScripting>(&m_Scripting);
        m_pJS = std::make_unique<CJSScripting>(&m_Scripting);
        m_Scripting.DefineAllClasses();
    }

    ~JSResourceTest() override
    {
        m_pMgr.reset();
        m_pJS.reset();
        m_pLua.reset();
    }

    CResource* Find(const char* szName) { return m_pMgr->FindResourceByName(szName); }

    CJSScriptEnvironment* Environment(const char* szResource)
    {
        CResource* pResource = Find(szResource);
        return pResource != nullptr
                   ? static_cast<CJSScriptEnvironment*>(pResource->GetEnvironment(CLIENT_SCRIPT_JAVASCRIPT))
                   : nullptr;
    }

    // The completion value of code run in a started resource's JavaScript environment.
    std::string Eval(const char* szResource, const std::string& strCode)
    {
        CJSScriptEnvironment* pEnvironment = Environment(szResource);
        std::string strResult = "(no environment)";
        if (pEnvironment != nullptr)
            EXPECT_TRUE(pEnvironment->DoString(strCode, "probe", &strResult)) << strCode;
        return strResult;
    }

    void StartAll(std::initializer_list<const char*> names)
    {
        m_pMgr->RefreshResources(false);
        for (const char* szName : names)
            ASSERT_TRUE(Find(szName)->Start()) << szName;
    }

    CFileSystem m_FileSystem;
    CScripting m_Scripting;
    std::unique_ptr<CResourceMgr> m_pMgr;
    std::unique_ptr<CLuaScripting> m_pLua;
    std::unique_ptr<CJSScripting> m_pJS;
};

TEST_F(JSResourceTest, EventsAndCommandsAndAFailingHandlerLeavesTheOthersRunning)
{
    AddResource("game", JSScript("server.js"), {{"server.js", R"(
        var seen = [];
        addEvent('OnCustom', 1);
        addEventHandler('OnCustom', (event, value) => { throw new Error('handler broke on ' + value); });
        addEventHandler('OnCustom', (event, value) => {
            seen.push(value);
            if (value === 'stop')
                event.preventDefault();
        });
        addCommandHandler('greet', (command, parameters) => { seen.push(command + ':' + parameters); });
        var results = [triggerEvent('OnCustom', null, 'go'), triggerEvent('OnCustom', null, 'stop')];
    )"}});
    testing::internal::CaptureStdout();
    StartAll({"game"});
    std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_NE(strLog.find("Error: handler broke on go"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("server.js Line: 4"), std::string::npos) << strLog;
    EXPECT_EQ(Eval("game", "results.join()"), "false,true");
    EXPECT_EQ(Eval("game", "consoleCommand('/greet there'); seen.join()"), "go,stop,greet:there");
    EXPECT_EQ(Eval("game", "thisResource.name"), "game");
    ASSERT_TRUE(Find("game")->Stop(false, false));
    EXPECT_FALSE(m_pMgr->GetCommands().HasCommandHandler("greet"));
    EXPECT_EQ(Environment("game"), nullptr);
}

TEST_F(JSResourceTest, ExportsWorkAcrossLanguagesAndFailCleanlyOnceTheirResourceStops)
{
    AddResource("lualib", Script("lib.lua"), {{"lib.lua", "exportFunction('twice', function(x) return x * 2 end)"}});
    AddResource("jslib", JSScript("lib.js"), {{"lib.js", R"(
        const factor = 3;
        exportFunction('triple', (x) => x * factor);
        exportFunction('callBack', (f, x) => f(x) + 1);
    )"}});
    AddResource("jsuser", JSScript("user.js"), {{"user.js", R"(
        var twice = findResourceByName('lualib').getExport('twice');
        var triple = findResourceByName('jslib').getExport('triple');
        var results = [twice(21), triple(5), findResourceByName('jslib').getExport('callBack')(twice, 4)];
    )"}});
    AddResource("luauser", Script("user.lua"), {{"user.lua", R"(
        triple = findResourceByName("jslib"):getExport("triple")
        tripled = triple(7)
        back = findResourceByName("jslib"):getExport("callBack")(function(x) return x * 10 end, 4)
    )"}});
    StartAll({"lualib", "jslib", "jsuser", "luauser"});
    EXPECT_EQ(Eval("jsuser", "results.join()"), "42,15,9");
    auto* pLuaUser = static_cast<CLuaScriptEnvironment*>(Find("luauser")->GetEnvironment(CLIENT_SCRIPT_LUA));
    ASSERT_TRUE(pLuaUser->DoString("assert(tripled == 21 and back == 41)", "probe"));

    // The exporting resource stops while both users hold its function. Both call it through the engine, in the
    // exporter's environment (the JavaScript user too, though it shares the VM), and that is gone: the calls fail
    // cleanly.
    ASSERT_TRUE(Find("jslib")->Stop(false, false));
    m_pJS->CollectGarbage();
    EXPECT_EQ(Eval("jsuser", "triple(5)"), "undefined");
    ASSERT_TRUE(pLuaUser->DoString("assert(triple(7) == nil)", "probe"));
    // Restarted, it exports a new function; the old one stays dead.
    ASSERT_TRUE(Find("jslib")->Start());
    EXPECT_EQ(Eval("jsuser", "findResourceByName('jslib').getExport('triple')(2)"), "6");
}

TEST_F(JSResourceTest, TimersThreadsKeyBindsAndPromisesBetweenEntries)
{
    AddResource("timed", JSScript("timed.js"), {{"timed.js", R"(
        var notes = [];
        thread.create(function* () {
            notes.push('start');
            yield* thread.wait(100);
            notes.push('waited');
            yield* thread.wait(0);
            notes.push('done');
        });
        notes.push('created');
        var ticks = 0;
        setInterval((step) => { ticks += step; Promise.resolve().then(() => notes.push('then' + ticks)); }, 0, 2);
        bindKey(SDLK_a, KEYSTATE_DOWN, () => notes.push('key'));
    )"}});
    StartAll({"timed"});
    EXPECT_EQ(Eval("timed", "notes.join()"), "start,created");
    CTimerHandlers& timers = m_pMgr->GetTimers();
    timers.Update(0.05);
    timers.Update(0.05);
    EXPECT_EQ(Eval("timed", "notes.join()"), "start,created,then2,waited,then4");
    timers.Update(0.01);
    EXPECT_EQ(Eval("timed", "notes.join()"), "start,created,then2,waited,then4,then6,done");
    tKeySym keySym;
    keySym.m_uiKeyCode = 'a';
    m_pMgr->GetKeyBinds().Trigger(nullptr, keySym, 0, true);
    EXPECT_EQ(Eval("timed", "notes[notes.length - 1]"), "key");

    ASSERT_TRUE(Find("timed")->Stop(false, false));
    EXPECT_EQ(timers.GetCount(), 0);
    timers.Update(0.1);
}

} // namespace
