/*
 * Lua-specific tests of CLuaScripting over the shared test API. They cover how userdata keep their
 * native objects alive and what the built-in vector, matrix and helper functions return. They also
 * check which standard library parts the sandbox strips or refuses, and how load and DoFile treat
 * text and precompiled chunks. The last ones check how script errors and print are reported. Each
 * test runs script text with Run in the harness's environment, then reads globals back as text
 * with Global.
 */
#include "LuaScripting/LuaScripting.h"
#include "Engine/MemoryStream.h"
#include "support/LuaLanguage.h"
#include "support/ScriptVMHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>

using namespace Orvane3D;

namespace
{

// The Lua VM over the test API; the cases every language shares are in tests/Bindings.
class LuaScriptingTest : public TInLanguage<ScriptVMHarness, g_LuaLanguage>
{
protected:
    // Start readies the harness's VM and environment before each test body runs.
    LuaScriptingTest() { Start(); }
};

// Lua holds one reference while the userdata lives, and drops it when the userdata is collected.
TEST_F(LuaScriptingTest, AUserdataHoldsItsObjectUntilCollected)
{
    ASSERT_TRUE(Run("local a, b = test.thing(), test.thing()"));
    // The count is 2, not 3: both calls return the same userdata, whose one reference joins the
    // one held outside Lua. After collection only the outside reference is left.
    EXPECT_EQ(m_pThing->GetRefCount(), 2);
    m_pVM->CollectGarbage();
    EXPECT_EQ(m_pThing->GetRefCount(), 1);
    // A global keeps the userdata reachable, so its reference stays.
    ASSERT_TRUE(Run("kept = test.thing()"));
    EXPECT_EQ(m_pThing->GetRefCount(), 2);
}

TEST_F(LuaScriptingTest, BuiltinClassesFromLua)
{
    // Worked values: |(3,4,0)| = 5, and (3,4,0) × (0,0,1) = (4,-3,0). normalise returns the old
    // length 5 of (0,3,4) and leaves length 1. Translating (1,1,1) by (1,2,3) gives (2,3,4), and
    // element 0 reads back the m11 just set. Index 16 is past the sixteen elements and raises
    // "invalid index", which pcall returns as its second value.
    ASSERT_TRUE(Run(R"(
        local v = Vec3(3, 4, 0)
        length = v.length
        local c = v:crossProduct(Vec3(0, 0, 1))
        cross = tostring(c)
        local n = Vec3(0, 3, 4)
        before = n:normalise()
        after = n.length
        text = tostring(Vec2(1.5, 2))
        viaReflection = reflection.tostring(v)
        local m = Matrix4x4()
        m:setTranslate(Vec3(1, 2, 3))
        moved = tostring(m:transformCoordinate({1, 1, 1}))
        m.m11 = 2
        element = m:getElement(0)
        ok, index = pcall(m.getElement, m, 16)
        colour = toColour(255, 0, 0)
        inside = inPoly(Vec2(1, 1), Vec2(0, 0), {2, 0}, {2, 2}, {0, 2})
        platformName = platform.name
        isVector = Vec3(1, 1, 1):is_a(Vec3)
    )"));
    EXPECT_EQ(Global("length"), "5.0");
    EXPECT_EQ(Global("cross"), "X: 4.000 Y: -3.000 Z: 0.000");
    EXPECT_EQ(Global("before"), "5.0");
    EXPECT_EQ(Global("after"), "1.0");
    EXPECT_EQ(Global("text"), "X: 1.500 Y: 2.000");
    EXPECT_EQ(Global("viaReflection"), "X: 3.000 Y: 4.000 Z: 0.000");
    EXPECT_EQ(Global("moved"), "X: 2.000 Y: 3.000 Z: 4.000");
    EXPECT_EQ(Global("element"), "2.0");
    EXPECT_EQ(Global("index"), "invalid index");
    // -65536 is 0xFFFF0000 read as a signed 32-bit integer.
    EXPECT_EQ(Global("colour"), "-65536");
    // (1,1) lies inside the square (0,0),(2,0),(2,2),(0,2); the vertices may be Vec2 objects or
    // plain tables.
    EXPECT_EQ(Global("inside"), "true");
    // The expected name ties this check to a Linux build.
    EXPECT_EQ(Global("platformName"), "Linux");
    EXPECT_EQ(Global("isVector"), "true");
}

TEST_F(LuaScriptingTest, SandboxLeavesNoWayToFilesProcessesOrOtherEnvironments)
{
    const char* rgszAbsent[] = {
        "dofile",
        "loadfile",
        "require",
        "package",
        "io.open",
        "io.lines",
        "io.popen",
        "io.tmpfile",
        "os.exit",
        "os.execute",
        "os.remove",
        "os.rename",
        "os.tmpname",
        "os.getenv",
        "os.setlocale",
        "debug.getregistry",
        "debug.getupvalue",
        "debug.setupvalue",
        "debug.upvaluejoin",
        "debug.sethook",
        "debug.getmetatable",
        "debug.setmetatable",
        "debug.getlocal",
        "debug.setlocal",
        "debug.getinfo",
        "debug.debug",
        "debug.getuservalue",
        "debug.setuservalue",
    };
    // type() of an absent global or field gives "nil". If a whole library table were absent,
    // indexing it would raise instead, and Run would fail the assertion.
    for (const char* szName : rgszAbsent)
    {
        SCOPED_TRACE(szName);
        ASSERT_TRUE(Run(std::string("value = type(") + szName + ")"));
        EXPECT_EQ(Global("value"), "nil");
    }

    std::filesystem::path path = std::filesystem::temp_directory_path() / "lua_sandbox_probe.txt";
    // Removed first so a file left by an earlier run cannot decide the final exists check.
    std::filesystem::remove(path);
    const std::string strPath = path.string();
    // Each call must raise rather than fail quietly. The list covers io.input and io.output with a
    // path, loading a binary chunk, and calling what load returns when its reader gives a
    // non-string (nil). It also covers changing the string metatable and stopping or retuning the
    // collector.
    const std::string rgForbiddenCalls[] = {
        "io.input('" + strPath + "')",          "io.output('" + strPath + "')",
        "load(string.dump(function() end))()",  "load(function() return 1 end)()",
        "getmetatable('').__index.upper = nil", "collectgarbage('stop')",
        "collectgarbage('setpause', 1000)",
    };
    for (const std::string& strCall : rgForbiddenCalls)
    {
        SCOPED_TRACE(strCall);
        ASSERT_TRUE(Run("ok = pcall(function() " + strCall + " end)"));
        EXPECT_EQ(Global("ok"), "false");
    }
    // Neither io call may have created the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    // What must stay usable: debug.traceback, io.output() still giving stdout, and a plain full
    // collection.
    ASSERT_TRUE(Run("traceback = type(debug.traceback); output = io.output() == io.stdout; collectgarbage()"));
    EXPECT_EQ(Global("traceback"), "function");
    EXPECT_EQ(Global("output"), "true");
}

TEST_F(LuaScriptingTest, LoadCompilesTextInTheCallersEnvironment)
{
    // load compiles in the caller's environment, so secret is 7. The reader yields "return ", then
    // "secret + 1", then nil, giving 8. An explicit environment table gives 3.
    ASSERT_TRUE(Run(R"(
        secret = 7
        local f = load("return secret")
        fromLoad = f()
        local pieces = {"return ", "secret + 1"}
        local i = 0
        fromReader = load(function() i = i + 1 return pieces[i] end)()
        withEnv = load("return secret", "chunk", "t", {secret = 3})()
        local _, message = load(function() return 1 end)
        readerError = message
    )"));
    EXPECT_EQ(Global("fromLoad"), "7");
    EXPECT_EQ(Global("fromReader"), "8");
    EXPECT_EQ(Global("withEnv"), "3");
    // A reader that returns a number makes load return nil and this message instead of raising.
    EXPECT_EQ(Global("readerError"), "reader function must return a string");
}

TEST_F(LuaScriptingTest, ScriptErrorsAreReportedAsFalse)
{
    // A syntax error and a runtime error are both reported as false.
    EXPECT_FALSE(Run("this is not lua"));
    EXPECT_FALSE(Run("error('runtime')"));
    // collectAllGarbage is callable from scripts.
    EXPECT_TRUE(Run("collectAllGarbage()"));
}

TEST_F(LuaScriptingTest, PrintLogsOneTabSeparatedLine)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Run("print(1, nil, 'x')"));
    std::string strOutput = testing::internal::GetCapturedStdout();
    // Arguments are converted as tostring would and joined by tabs, so nil shows as "nil".
    EXPECT_NE(strOutput.find("1\tnil\tx"), std::string::npos) << strOutput;
    // A __tostring that returns a table makes print raise, so Run returns false.
    EXPECT_FALSE(Run("print(setmetatable({}, {__tostring = function() return {} end}))"));
}

TEST_F(LuaScriptingTest, DoFileRunsTextStreamsAndRefusesPrecompiledChunks)
{
    // sizeof counts the terminating NUL, hence the - 1.
    const char szScript[] = "fromFile = 'yes'";
    Strong<CMemoryStream> pText(new CMemoryStream(szScript, sizeof(szScript) - 1));
    EXPECT_TRUE(m_pEnvironment->DoFile(pText, "script.lua"));
    EXPECT_EQ(Global("fromFile"), "yes");

    lua_State* pState = VM<CLuaScripting>()->GetState();
    luaL_loadstring(pState, "return 1");
    std::string strBinary;
    // lua_dump hands the compiled function to the writer in pieces; returning 0 tells Lua each
    // write succeeded.
    lua_dump(
        pState,
        [](lua_State*, const void* pData, size_t uiSize, void* pUser)
        {
            static_cast<std::string*>(pUser)->append(static_cast<const char*>(pData), uiSize);
            return 0;
        },
        &strBinary, 0);
    // Pops the function luaL_loadstring left on the stack.
    lua_pop(pState, 1);
    Strong<CMemoryStream> pBinary(new CMemoryStream(strBinary.data(), strBinary.size()));
    // The same DoFile that ran the text stream refuses the binary chunk.
    EXPECT_FALSE(m_pEnvironment->DoFile(pBinary, "compiled.luac"));
}

} // namespace
