#include "LuaScripting/LuaScripting.h"
#include "Engine/Error.h"
#include "Engine/Function.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/ScriptReference.h"
#include "support/BindingTestFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

class LuaScriptingTest : public BindingTestFixture<CLuaScripting, CLuaScriptEnvironment>
{
protected:
    bool Run(const std::string& strCode, CLuaScriptEnvironment* pEnvironment = nullptr)
    {
        return (pEnvironment != nullptr ? pEnvironment : m_pEnvironment)->DoString(strCode.c_str(), "test");
    }

    // A global of the environment converted with tostring.
    std::string Global(const char* szName, CLuaScriptEnvironment* pEnvironment = nullptr)
    {
        lua_State* pState = m_pVM->GetState();
        (pEnvironment != nullptr ? pEnvironment : m_pEnvironment)->PushTable(pState);
        lua_getfield(pState, -1, szName);
        std::string strValue = luaL_tolstring(pState, -1, nullptr);
        lua_pop(pState, 3);
        return strValue;
    }
};

TEST_F(LuaScriptingTest, NativesReceiveConvertedArgumentsAndRaiseTheirMessages)
{
    ASSERT_TRUE(Run(R"(
        sum = test.add(40, 2)
        ok, message = pcall(test.add, 1, "x")
        ok2, missing = pcall(test.add, 1)
    )"));
    EXPECT_EQ(Global("sum"), "42");
    EXPECT_EQ(Global("ok"), "false");
    EXPECT_EQ(Global("message"), "Expected integer for argument 2");
    EXPECT_EQ(Global("missing"), "Expected integer for argument 2");
    EXPECT_FALSE(Run("test.add(1, {})"));
}

TEST_F(LuaScriptingTest, ArgumentsANativeKeptAreNotReusedByLaterCalls)
{
    ASSERT_TRUE(Run("test.keep(5) test.add(1, 2) test.keep(6) test.keep(7)"));
    int iKept = 0;
    ASSERT_NE(m_pKept, nullptr);
    EXPECT_TRUE(m_pKept->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    Strong<CArgument> pFirst = m_pKept;
    ASSERT_TRUE(Run("test.keep(8) test.add(3, 4) sum = test.add(10, 20)"));
    EXPECT_TRUE(pFirst->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    EXPECT_EQ(Global("sum"), "30");
}

TEST_F(LuaScriptingTest, LuaValuesBecomeTheDocumentedKinds)
{
    struct SCase
    {
        const char* m_szExpression;
        const char* m_szKind;
    };
    const SCase rgCases[] = {
        {"nil", "ARGUMENT_NIL"},
        {"true", "ARGUMENT_BOOLEAN"},
        {"7", "ARGUMENT_INTEGER"},
        {"-2147483648", "ARGUMENT_INTEGER"},
        {"2147483647", "ARGUMENT_LONGINTEGER"},
        {"1.5", "ARGUMENT_DOUBLE"},
        {"'a\\0b'", "ARGUMENT_STRING"},
        {"{1, 2}", "ARGUMENT_ARRAY"},
        {"{a = 1}", "ARGUMENT_MAP"},
        {"{}", "ARGUMENT_MAP"},
        {"print", "ARGUMENT_FUNCTION"},
        {"Vec3(1, 2, 3)", "ARGUMENT_VECTOR3D"},
        {"Vec2(1, 2)", "ARGUMENT_VECTOR2D"},
        {"Matrix4x4()", "ARGUMENT_MATRIX4X4"},
        {"test.thing()", "ARGUMENT_OBJECT"},
        {"coroutine.create(print)", "ARGUMENT_LUAREF"},
        {"io.stdout", "ARGUMENT_LUAREF"},
    };
    for (const SCase& testCase : rgCases)
    {
        SCOPED_TRACE(testCase.m_szExpression);
        ASSERT_TRUE(Run(std::string("kind = test.kind(") + testCase.m_szExpression + ")"));
        EXPECT_EQ(Global("kind"), testCase.m_szKind);
    }
}

TEST_F(LuaScriptingTest, ValuesRoundTripThroughNatives)
{
    ASSERT_TRUE(Run(R"(
        local t = test.echo({1, "two", {x = 3}, true})
        text = t[2] .. t[3].x .. tostring(t[4]) .. #t
        local s = test.echo("a\0b")
        length = #s
        local f = function() end
        sameFunction = test.echo(f) == f
        big = test.echo(2147483647) + 1
        local cyclic = {}
        cyclic.self = cyclic
        test.echo(cyclic)
    )"));
    EXPECT_EQ(Global("text"), "two3true4");
    EXPECT_EQ(Global("length"), "3");
    EXPECT_EQ(Global("sameFunction"), "true");
    EXPECT_EQ(Global("big"), "2147483648");
}

TEST_F(LuaScriptingTest, NamespaceAndInstanceProperties)
{
    ASSERT_TRUE(Run(R"(
        test.counter = 5
        counter = test.counter
        ok1, readonly = pcall(function() test.fixed = 2 end)
        ok2, unknown = pcall(function() test.foo = 1 end)
        myGlobal = "kept"
        local thing = test.thing()
        thing.health = 30
        health = thing.health
        healed = thing:heal(5)
        ok3, field = pcall(function() thing.bar = 1 end)
        ok4, wrongThis = pcall(thing.heal, 5)
    )"));
    EXPECT_EQ(m_iCounter, 5);
    EXPECT_EQ(Global("counter"), "5");
    EXPECT_EQ(Global("readonly"), "property 'fixed' readonly");
    EXPECT_EQ(Global("unknown"), "property 'foo' not found");
    EXPECT_EQ(Global("myGlobal"), "kept");
    EXPECT_EQ(Global("health"), "30");
    EXPECT_EQ(Global("healed"), "35");
    EXPECT_EQ(m_pThing->m_iHealth, 35);
    EXPECT_EQ(Global("field"), "property 'bar' not found");
    EXPECT_EQ(Global("wrongThis"), "'this' is null");
}

TEST_F(LuaScriptingTest, EngineObjectsKeepTheirIdentityAndClass)
{
    ASSERT_TRUE(Run(R"(
        local a, b = test.thing(), test.thing()
        same = rawequal(a, b)
        isThing = a:is_a(Thing)
        isElement = a:is_a(Element)
        isVec = a:is_a(Vec3)
        hidden = getmetatable(a)
        ok, classWrite = pcall(function() Thing.heal = nil end)
        view = type(Thing.heal)
    )"));
    EXPECT_EQ(Global("same"), "true");
    EXPECT_EQ(Global("isThing"), "true");
    EXPECT_EQ(Global("isElement"), "true");
    EXPECT_EQ(Global("isVec"), "false");
    EXPECT_EQ(Global("hidden"), "false");
    EXPECT_EQ(Global("classWrite"), "class 'Thing' is read-only");
    EXPECT_EQ(Global("view"), "function");

    // Lua holds one reference while the userdata lives, and drops it when the userdata is collected.
    EXPECT_EQ(m_pThing->GetRefCount(), 2);
    m_pVM->CollectGarbage();
    EXPECT_EQ(m_pThing->GetRefCount(), 1);
    ASSERT_TRUE(Run("kept = test.thing()"));
    EXPECT_EQ(m_pThing->GetRefCount(), 2);
}

TEST_F(LuaScriptingTest, AnObjectThatDiesUnderLuaLeavesAnEmptyInstance)
{
    size_t uiRecords = CScriptReference::GetLiveCount();
    ASSERT_TRUE(Run("held = test.thing()"));
    EXPECT_EQ(CScriptReference::GetLiveCount(), uiRecords + 1);
    m_pThing.Detach()->Obliterate();
    EXPECT_EQ(CScriptReference::GetLiveCount(), uiRecords);
    ASSERT_TRUE(Run("ok, message = pcall(function() return held.health end)"));
    EXPECT_EQ(Global("message"), "'this' is null");
    m_pVM->CollectGarbage();
}

TEST_F(LuaScriptingTest, BuiltinClassesFromLua)
{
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
    EXPECT_EQ(Global("colour"), "-65536");
    EXPECT_EQ(Global("inside"), "true");
    EXPECT_EQ(Global("platformName"), "Linux");
    EXPECT_EQ(Global("isVector"), "true");
}

TEST_F(LuaScriptingTest, EngineCallsLuaFunctionsThroughCFunction)
{
    ASSERT_TRUE(Run(R"(
        test.store(function(a, b, t)
            calls = (calls or 0) + 1
            return a * b + t.x
        end)
    )"));
    ASSERT_NE(m_pStored, nullptr);
    EXPECT_EQ(m_pStored->GetReflectedClass(), m_Scripting.GetFunctionClass());
    CArgumentArray arguments;
    arguments.AddNumber(6);
    arguments.AddNumber(7);
    auto* pMap = new CArgumentMap();
    pMap->Set("x", static_cast<CArgument*>(new CArgumentInteger(100)));
    arguments.AddAndOwn(pMap);
    CReturnValue result;
    ASSERT_TRUE(m_pStored->Call(arguments, &result));
    int iResult = 0;
    ASSERT_EQ(result.GetArrayCount(), 1u);
    EXPECT_TRUE(result.GetAt(0)->ToNumber(iResult));
    EXPECT_EQ(iResult, 142);
    EXPECT_EQ(Global("calls"), "1");

    ASSERT_TRUE(Run("test.store(function() error('boom') end)"));
    EXPECT_FALSE(m_pStored->Call(CArgumentArray(), nullptr));

    // A function value that came from the engine is callable from Lua.
    ASSERT_TRUE(Run("test.store(function(x) return x + 1 end)"));
    ASSERT_TRUE(Run(R"(
        local f = reflection.createFunction(function(x) return x * 2 end)
        doubled = reflection.call(f, 21)
    )"));
    EXPECT_EQ(Global("doubled"), "42");
}

TEST_F(LuaScriptingTest, ThreadsWaitThroughSetTimeout)
{
    ASSERT_TRUE(Run(R"(
        thread.create(function()
            step = 1
            thread.wait(250)
            step = 2
        end)
    )"));
    EXPECT_EQ(Global("step"), "1");
    EXPECT_EQ(m_uiDelay, 250u);
    ASSERT_NE(m_pStored, nullptr);
    Strong<CFunction> pResume = m_pStored;
    m_pStored = nullptr;
    ASSERT_TRUE(pResume->Call(CArgumentArray(), nullptr));
    EXPECT_EQ(Global("step"), "2");
    EXPECT_EQ(m_pStored, nullptr);
}

TEST_F(LuaScriptingTest, EnvironmentsAreIsolated)
{
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    ASSERT_TRUE(Run(R"(
        shared = "first"
        string.foo = 1
        pcall(function() Vec3.hack = 1 end)
        rawset(Thing, "heal", 1)
    )"));
    ASSERT_TRUE(Run(R"(
        shared = tostring(shared)
        foo = tostring(string.foo)
        hack = tostring(Vec3.hack)
        heal = type(Thing.heal)
        upper = ("x"):upper()
    )",
                    pSecond));
    EXPECT_EQ(Global("shared", pSecond), "nil");
    EXPECT_EQ(Global("foo", pSecond), "nil");
    EXPECT_EQ(Global("hack", pSecond), "nil");
    EXPECT_EQ(Global("heal", pSecond), "function");
    EXPECT_EQ(Global("upper", pSecond), "X");
    EXPECT_EQ(Global("shared"), "first");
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
    for (const char* szName : rgszAbsent)
    {
        SCOPED_TRACE(szName);
        ASSERT_TRUE(Run(std::string("value = type(") + szName + ")"));
        EXPECT_EQ(Global("value"), "nil");
    }

    std::filesystem::path path = std::filesystem::temp_directory_path() / "lua_sandbox_probe.txt";
    std::filesystem::remove(path);
    const std::string strPath = path.string();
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
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(Run("traceback = type(debug.traceback); output = io.output() == io.stdout; collectgarbage()"));
    EXPECT_EQ(Global("traceback"), "function");
    EXPECT_EQ(Global("output"), "true");
}

TEST_F(LuaScriptingTest, LoadCompilesTextInTheCallersEnvironment)
{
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
    EXPECT_EQ(Global("readerError"), "reader function must return a string");
}

TEST_F(LuaScriptingTest, DefinitionsAreIntegerConstants)
{
    ASSERT_TRUE(Run("signed, unsigned = TEST_SIGNED, TEST_UNSIGNED"));
    EXPECT_EQ(Global("signed"), "-5");
    EXPECT_EQ(Global("unsigned"), "4294967295");
}

TEST_F(LuaScriptingTest, ScriptErrorsAreReportedAsFalse)
{
    EXPECT_FALSE(Run("this is not lua"));
    EXPECT_FALSE(Run("error('runtime')"));
    EXPECT_TRUE(Run("collectAllGarbage()"));
}

TEST_F(LuaScriptingTest, PrintLogsOneTabSeparatedLine)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Run("print(1, nil, 'x')"));
    std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_NE(strOutput.find("1\tnil\tx"), std::string::npos) << strOutput;
    EXPECT_FALSE(Run("print(setmetatable({}, {__tostring = function() return {} end}))"));
}

TEST_F(LuaScriptingTest, DoFileRunsTextStreamsAndRefusesPrecompiledChunks)
{
    const char szScript[] = "fromFile = 'yes'";
    Strong<CMemoryStream> pText(new CMemoryStream(szScript, sizeof(szScript) - 1));
    EXPECT_TRUE(m_pEnvironment->DoFile(pText, "script.lua"));
    EXPECT_EQ(Global("fromFile"), "yes");

    lua_State* pState = m_pVM->GetState();
    luaL_loadstring(pState, "return 1");
    std::string strBinary;
    lua_dump(
        pState,
        [](lua_State*, const void* pData, size_t uiSize, void* pUser)
        {
            static_cast<std::string*>(pUser)->append(static_cast<const char*>(pData), uiSize);
            return 0;
        },
        &strBinary, 0);
    lua_pop(pState, 1);
    Strong<CMemoryStream> pBinary(new CMemoryStream(strBinary.data(), strBinary.size()));
    EXPECT_FALSE(m_pEnvironment->DoFile(pBinary, "compiled.luac"));
}

TEST_F(LuaScriptingTest, FunctionsOutliveTheirEnvironment)
{
    CLuaScriptEnvironment* pShortLived = static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment("short"));
    ASSERT_TRUE(pShortLived->DoString("local base = 40 test.store(function(x) return base + x end)", "short"));
    pShortLived->Destroy();
    CArgumentArray arguments;
    arguments.AddNumber(2);
    CReturnValue result;
    ASSERT_TRUE(m_pStored->Call(arguments, &result));
    int iResult = 0;
    EXPECT_TRUE(result.GetAt(0)->ToNumber(iResult));
    EXPECT_EQ(iResult, 42);
}

} // namespace
