#include "SquirrelScripting/SqScripting.h"
#include "Engine/MemoryStream.h"
#include "SqTestSupport.h"
#include "SquirrelScripting/SqFunction.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScriptReference.h"
#include "support/BindingTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

class SqScriptingTest : public BindingTestFixture<CSqScripting, CSqScriptEnvironment>
{
protected:
    bool Run(const std::string& strCode, CSqScriptEnvironment* pEnvironment = nullptr)
    {
        return (pEnvironment != nullptr ? pEnvironment : m_pEnvironment)->DoString(strCode, "test");
    }

    std::string Global(const char* szName, CSqScriptEnvironment* pEnvironment = nullptr)
    {
        return SqGlobal(pEnvironment != nullptr ? pEnvironment : m_pEnvironment, szName);
    }

    // Runs the code with stdout captured and returns what it logged.
    std::string RunLogged(const std::string& strCode, bool bExpected = true)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Run(strCode), bExpected);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(SqScriptingTest, NativesReceiveConvertedArgumentsAndThrowTheirMessages)
{
    ASSERT_TRUE(Run(R"(
        ::sum <- test.add(40, 2);
        try { test.add(1, "x"); } catch (e) { ::message <- e; }
        try { test.add(1); } catch (e) { ::missing <- e; }
    )"));
    EXPECT_EQ(Global("sum"), "42");
    EXPECT_EQ(Global("message"), "Expected integer for argument 2");
    EXPECT_EQ(Global("missing"), "Expected integer for argument 2");
    EXPECT_FALSE(Run("test.add(1, {})"));
}

TEST_F(SqScriptingTest, ArgumentsANativeKeptAreNotReusedByLaterCalls)
{
    ASSERT_TRUE(Run("test.keep(5); test.add(1, 2); test.keep(6); test.keep(7);"));
    int iKept = 0;
    ASSERT_NE(m_pKept, nullptr);
    EXPECT_TRUE(m_pKept->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    Strong<CArgument> pFirst = m_pKept;
    ASSERT_TRUE(Run("test.keep(8); test.add(3, 4); ::sum <- test.add(10, 20);"));
    EXPECT_TRUE(pFirst->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    EXPECT_EQ(Global("sum"), "30");
}

TEST_F(SqScriptingTest, SquirrelValuesBecomeTheDocumentedKinds)
{
    struct SCase
    {
        const char* m_szExpression;
        const char* m_szKind;
    };
    const SCase rgCases[] = {
        {"null", "ARGUMENT_NIL"},
        {"true", "ARGUMENT_BOOLEAN"},
        {"7", "ARGUMENT_INTEGER"},
        {"-2147483648", "ARGUMENT_INTEGER"},
        {"2147483647", "ARGUMENT_LONGINTEGER"},
        {"1.5", "ARGUMENT_FLOAT"},
        {"\"a\"", "ARGUMENT_STRING"},
        {"[1, 2]", "ARGUMENT_ARRAY"},
        {"[]", "ARGUMENT_ARRAY"},
        {"{a = 1}", "ARGUMENT_SQREF"},
        {"function() {}", "ARGUMENT_FUNCTION"},
        {"print", "ARGUMENT_FUNCTION"},
        {"blob(3)", "ARGUMENT_BYTES"},
        {"Vec3(1, 2, 3)", "ARGUMENT_VECTOR3D"},
        {"Vec2(1, 2)", "ARGUMENT_VECTOR2D"},
        {"Matrix4x4()", "ARGUMENT_MATRIX4X4"},
        {"test.thing()", "ARGUMENT_OBJECT"},
        {"newthread(print)", "ARGUMENT_SQREF"},
        {"(class { x = 1 })()", "ARGUMENT_SQREF"},
    };
    for (const SCase& testCase : rgCases)
    {
        SCOPED_TRACE(testCase.m_szExpression);
        ASSERT_TRUE(Run(std::string("::kind <- test.kind(") + testCase.m_szExpression + ");"));
        EXPECT_EQ(Global("kind"), testCase.m_szKind);
    }
}

TEST_F(SqScriptingTest, ValuesRoundTripThroughNatives)
{
    ASSERT_TRUE(Run(R"(
        local a = test.echo([1, "two", [3], true]);
        ::text <- a[1] + a[2][0] + a[3] + a.len();
        local t = {x = 3};
        ::sameTable <- test.echo(t) == t;
        local f = function() {};
        ::sameFunction <- test.echo(f) == f;
        ::big <- test.echo(2147483647) + 1;
        local b = blob(2);
        b.writen(258, 'w');
        local copy = test.echo(b);
        ::bytes <- typeof copy + copy.len() + (copy != b);
        ::vector <- test.echo(Vec3(1, 2, 3)).z;
        local cyclic = [];
        cyclic.append(cyclic);
        test.echo(cyclic);
    )"));
    EXPECT_EQ(Global("text"), "two3true4");
    EXPECT_EQ(Global("sameTable"), "true");
    EXPECT_EQ(Global("sameFunction"), "true");
    EXPECT_EQ(Global("big"), "2147483648");
    EXPECT_EQ(Global("bytes"), "blob2true");
    EXPECT_EQ(Global("vector"), "3");

    // Maps from the engine become tables.
    ASSERT_TRUE(Run("test.store(function(m) { ::fromMap <- m.x + m.y; });"));
    CArgumentArray arguments;
    auto* pMap = new CArgumentMap();
    pMap->Set("x", static_cast<CArgument*>(new CArgumentInteger(40)));
    pMap->Set("y", static_cast<CArgument*>(new CArgumentInteger(2)));
    arguments.AddAndOwn(pMap);
    ASSERT_TRUE(m_pStored->Call(arguments, nullptr));
    EXPECT_EQ(Global("fromMap"), "42");
}

TEST_F(SqScriptingTest, NamespaceAndInstanceProperties)
{
    ASSERT_TRUE(Run(R"(
        test.counter = 5;
        ::counter <- test.counter;
        try { test.fixed = 2; } catch (e) { ::readonly <- e; }
        try { test.foo = 1; } catch (e) { ::unknown <- e; }
        try { ::x <- test.foo; } catch (e) { ::unknownRead <- e; }
        local thing = test.thing();
        thing.health = 30;
        ::health <- thing.health;
        ::healed <- thing.heal(5);
        try { thing.bar = 1; } catch (e) { ::field <- e; }
        try { thing.heal.call(null, 5); } catch (e) { ::nullThis <- e; }
        try { thing.heal.call({}, 5); } catch (e) { ::wrongThis <- e; }
    )"));
    EXPECT_EQ(m_iCounter, 5);
    EXPECT_EQ(Global("counter"), "5");
    EXPECT_EQ(Global("readonly"), "the index 'fixed' does not exist");
    EXPECT_EQ(Global("unknown"), "the index 'foo' does not exist");
    EXPECT_EQ(Global("unknownRead"), "the index 'foo' does not exist");
    EXPECT_EQ(Global("health"), "30");
    EXPECT_EQ(Global("healed"), "35");
    EXPECT_EQ(m_pThing->m_iHealth, 35);
    EXPECT_EQ(Global("field"), "the index 'bar' does not exist");
    EXPECT_EQ(Global("nullThis"), "'this' is null");
    EXPECT_EQ(Global("wrongThis"), "the object is not a class instance");
}

TEST_F(SqScriptingTest, EngineObjectsKeepTheirIdentityClassAndHooks)
{
    ASSERT_TRUE(Run(R"(
        local a = test.thing(), b = test.thing();
        ::same <- a == b;
        ::kind <- typeof a;
        ::isThing <- a instanceof Thing;
        ::isElement <- a instanceof Element;
        ::isVec <- a instanceof Vec3;
        try { local c = clone a; } catch (e) { ::cloneError <- e; }
        local v = Vec3(1, 2, 3);
        local w = clone v;
        w.x = 9;
        ::cloned <- v.x + "," + w.x;
        ::text <- v.tostring();
    )"));
    EXPECT_EQ(Global("same"), "true");
    EXPECT_EQ(Global("kind"), "Thing");
    EXPECT_EQ(Global("isThing"), "true");
    EXPECT_EQ(Global("isElement"), "true");
    EXPECT_EQ(Global("isVec"), "false");
    EXPECT_EQ(Global("cloneError"), "instances of this class cannot be cloned");
    EXPECT_EQ(Global("cloned"), "1,9");
    EXPECT_EQ(Global("text"), "X: 1.000 Y: 2.000 Z: 3.000");
    EXPECT_FALSE(Run("class Mine extends Thing {}"));
    ASSERT_TRUE(Run("try { class Mine extends Vec3 {} } catch (e) { ::inherit <- e; }"));
    EXPECT_EQ(Global("inherit"), "this class cannot be inherited");

    // Squirrel holds one reference while the instance lives, and drops it when the instance goes.
    EXPECT_EQ(m_pThing->GetRefCount(), 1);
    ASSERT_TRUE(Run("::kept <- test.thing();"));
    EXPECT_EQ(m_pThing->GetRefCount(), 2);
    ASSERT_TRUE(Run("::kept <- null;"));
    EXPECT_EQ(m_pThing->GetRefCount(), 1);
}

TEST_F(SqScriptingTest, AnObjectThatDiesUnderSquirrelLeavesAnInstanceWithoutObject)
{
    size_t uiRecords = CSqScriptReference::GetLiveCount();
    ASSERT_TRUE(Run("::held <- test.thing();"));
    EXPECT_EQ(CSqScriptReference::GetLiveCount(), uiRecords + 1);
    m_pThing.Detach()->Obliterate();
    EXPECT_EQ(CSqScriptReference::GetLiveCount(), uiRecords);
    ASSERT_TRUE(Run(R"(
        try { ::health <- held.health; } catch (e) { ::message <- e; }
        ::kind <- test.kind(held);
        ::held <- null;
    )"));
    EXPECT_EQ(Global("message"), "'this' is null");
    EXPECT_EQ(Global("kind"), "ARGUMENT_NIL");
}

TEST_F(SqScriptingTest, EngineCallsSquirrelFunctionsThroughCFunction)
{
    ASSERT_TRUE(Run(R"(
        test.store(function(a, b, t) {
            ::calls <- ("calls" in getroottable() ? ::calls : 0) + 1;
            ::product <- a * b + t.x;
            return 5;
        });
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
    EXPECT_EQ(iResult, 5);
    EXPECT_EQ(Global("product"), "142");
    EXPECT_EQ(Global("calls"), "1");

    ASSERT_TRUE(Run("test.store(function() { throw \"boom\"; });"));
    EXPECT_FALSE(m_pStored->Call(CArgumentArray(), nullptr));

    // A function value from the engine is callable from Squirrel.
    ASSERT_TRUE(Run(R"(
        local f = reflection.createFunction(function(x) { ::doubled <- x * 2; });
        reflection.call(f, 21);
    )"));
    EXPECT_EQ(Global("doubled"), "42");
}

TEST_F(SqScriptingTest, ThreadsWaitThroughSetTimeout)
{
    ASSERT_TRUE(Run(R"(
        thread.create(function() {
            ::step <- 1;
            thread.wait(250);
            ::step = 2;
        });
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

TEST_F(SqScriptingTest, EnvironmentsAreIsolated)
{
    CSqScriptEnvironment* pSecond = NewEnvironment("second");
    ASSERT_TRUE(Run(R"(
        ::shared <- "first";
        const LIMIT = 3;
        ::limit <- LIMIT;
        try { Vec3.hack <- 1; } catch (e) { ::added <- e; }
        try { Thing.heal <- null; } catch (e) { ::replaced <- e; }
        try { Thing.heal = null; } catch (e) { ::assigned <- e; }
    )"));
    EXPECT_EQ(Global("added"), "class 'Vec3' is read-only");
    EXPECT_EQ(Global("replaced"), "class 'Thing' is read-only");
    EXPECT_EQ(Global("assigned"), "trying to set 'class'");
    ASSERT_TRUE(Run(R"(
        ::shared <- "shared" in getroottable();
        ::limit <- "LIMIT" in getconsttable();
        ::heal <- typeof Thing.heal;
        ::hack <- "hack" in Vec3;
    )",
                    pSecond));
    EXPECT_EQ(Global("shared", pSecond), "false");
    EXPECT_EQ(Global("limit", pSecond), "false");
    EXPECT_EQ(Global("heal", pSecond), "function");
    EXPECT_EQ(Global("hack", pSecond), "false");
    EXPECT_EQ(Global("shared"), "first");
    EXPECT_EQ(Global("limit"), "3");
    // The constant stays with its environment across later runs.
    ASSERT_TRUE(Run("::again <- LIMIT;"));
    EXPECT_EQ(Global("again"), "3");
}

TEST_F(SqScriptingTest, EnvironmentsHoldOnlyTheSafeLibrary)
{
    for (const char* szName :
         {"file", "dofile", "loadfile", "writeclosuretofile", "system", "getenv", "remove", "rename", "stdin"})
    {
        SCOPED_TRACE(szName);
        ASSERT_TRUE(Run(std::string("::present <- \"") + szName + "\" in getroottable();"));
        EXPECT_EQ(Global("present"), "false");
    }
    ASSERT_TRUE(Run(R"(
        ::clockType <- typeof clock();
        ::formatted <- format("%d-%s", 4, "x");
        ::constants <- RAND_MAX + " " + typeof PI;
    )"));
    EXPECT_EQ(Global("clockType"), "float");
    EXPECT_EQ(Global("formatted"), "4-x");
    EXPECT_EQ(Global("constants"), "2147483647 float");
    // The file class has no constructor: an instance made from it has no file behind it.
    EXPECT_FALSE(Run("stdout.getclass()().writen(1, 'b');"));
}

TEST_F(SqScriptingTest, DefinitionsAreIntegerConstants)
{
    ASSERT_TRUE(Run("::signed <- TEST_SIGNED; ::unsigned <- TEST_UNSIGNED;"));
    EXPECT_EQ(Global("signed"), "-5");
    EXPECT_EQ(Global("unsigned"), "4294967295");
}

TEST_F(SqScriptingTest, ErrorsAreLoggedInTheirFormats)
{
    std::string strCompile = RunLogged("local x = ;", false);
    EXPECT_NE(strCompile.find("sqvm: 'test' (Ln:1 Col:"), std::string::npos) << strCompile;

    std::string strRuntime = RunLogged("function inner() { throw \"bad thing\"; }\ninner();", false);
    EXPECT_NE(strRuntime.find("sqvm: bad thing."), std::string::npos) << strRuntime;
    EXPECT_NE(strRuntime.find("Stack Dump:"), std::string::npos) << strRuntime;
    EXPECT_NE(strRuntime.find("[1]: function [inner()] test line [1]"), std::string::npos) << strRuntime;

    // A caught error is not logged; one raised in a handler that the engine calls is, even under a script's try.
    EXPECT_EQ(RunLogged("try { throw \"quiet\"; } catch (e) {}").find("sqvm"), std::string::npos);
    ASSERT_TRUE(Run("test.store(function() { throw \"inner\"; });"));
    std::string strNested = RunLogged("try { reflection.call(reflection.createFunction(function() { throw \"deep\"; "
                                      "})); } catch (e) { ::caught <- e; }");
    EXPECT_NE(strNested.find("sqvm: deep."), std::string::npos) << strNested;
    EXPECT_EQ(Global("caught"), "(absent)");

    std::string strPrint = RunLogged("print(\"plain line\");");
    EXPECT_NE(strPrint.find("plain line"), std::string::npos) << strPrint;
}

TEST_F(SqScriptingTest, DoFileDecodesTheStream)
{
    const char szScript[] = "\xEF\xBB\xBF::fromFile <- \"caf\xC3\xA9\".len();";
    Strong<CMemoryStream> pText(new CMemoryStream(szScript, sizeof(szScript) - 1));
    EXPECT_TRUE(m_pEnvironment->DoFile(pText, "script.nut"));
    EXPECT_EQ(Global("fromFile"), "5");
}

TEST_F(SqScriptingTest, FunctionsOfADestroyedEnvironmentFailCleanly)
{
    auto* pShortLived = static_cast<CSqScriptEnvironment*>(m_pVM->CreateEnvironment("short"));
    ASSERT_TRUE(
        pShortLived->DoString("local offset = 40; test.store(function(x) { ::seen <- offset + x; });", "short"));
    pShortLived->Destroy();
    CArgumentArray arguments;
    arguments.AddNumber(2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_pStored->Call(arguments, nullptr));
    std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_NE(strOutput.find("environment of this function is gone"), std::string::npos) << strOutput;
}

} // namespace
