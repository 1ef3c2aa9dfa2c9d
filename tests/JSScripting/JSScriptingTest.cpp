#include "JSScripting/JSScripting.h"
#include "Engine/ArgumentObject.h"
#include "JSScripting/JSReferenceable.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "support/BindingTestFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

class JSScriptingTest : public BindingTestFixture<CJSScripting, CJSScriptEnvironment>
{
protected:
    // The completion value of the code as text.
    std::string Eval(const std::string& strCode, CJSScriptEnvironment* pEnvironment = nullptr)
    {
        std::string strResult;
        EXPECT_TRUE((pEnvironment != nullptr ? pEnvironment : m_pEnvironment)->DoString(strCode, "test", &strResult))
            << strCode;
        return strResult;
    }

    // Runs the code with stdout captured and returns what it logged.
    std::string RunLogged(const std::string& strCode, bool bExpected = true)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(m_pEnvironment->DoString(strCode, "test"), bExpected) << strCode;
        return testing::internal::GetCapturedStdout();
    }

    // The stored function called with the arguments; its result as an argument.
    Strong<CArgument> CallStored(CArgumentArray& arguments, bool bExpected = true)
    {
        CReturnValue result;
        EXPECT_NE(m_pStored, nullptr);
        if (m_pStored == nullptr)
            return nullptr;
        EXPECT_EQ(m_pStored->Call(arguments, &result), bExpected);
        return Strong<CArgument>::Share(result.GetAt(0));
    }

    // Calls the stored function with the object as its one argument.
    void GiveToStored(CBaseObject* pObject)
    {
        CArgumentArray arguments;
        arguments.AddAndOwn(new CArgumentObject(pObject));
        CallStored(arguments);
    }

    // A thing the script can hold, with no owner but the test.
    Strong<CThing> NewThing()
    {
        Strong<CThing> pThing(new CThing());
        pThing->m_pClass = m_pThingClass;
        return pThing;
    }
};

TEST_F(JSScriptingTest, NativesReceiveConvertedArgumentsAndThrowTheirMessages)
{
    EXPECT_EQ(Eval("test.add(40, 2)"), "42");
    EXPECT_EQ(Eval("try { test.add(1, 'x'); } catch (e) { e.message }"), "Expected integer for argument 2");
    EXPECT_EQ(Eval("try { test.add(1); } catch (e) { e.message }"), "Expected integer for argument 2");
    // Declared lengths come from the argument masks.
    EXPECT_EQ(Eval("test.add.length + ':' + test.thing.length + ':' + console.assert.length"), "2:0:2");
}

TEST_F(JSScriptingTest, ArgumentsANativeKeptAreNotReusedByLaterCalls)
{
    Eval("test.keep(5); test.add(1, 2); test.keep(6); test.keep(7); 0");
    int iKept = 0;
    ASSERT_NE(m_pKept, nullptr);
    EXPECT_TRUE(m_pKept->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    Strong<CArgument> pFirst = m_pKept;
    EXPECT_EQ(Eval("test.keep(8); test.add(3, 4); test.add(10, 20)"), "30");
    EXPECT_TRUE(pFirst->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
}

TEST_F(JSScriptingTest, JavaScriptValuesBecomeTheDocumentedKinds)
{
    struct SCase
    {
        const char* m_szExpression;
        const char* m_szKind;
    };
    const SCase rgCases[] = {
        {"undefined", "ARGUMENT_UNDEFINED"},
        {"null", "ARGUMENT_NIL"},
        {"true", "ARGUMENT_BOOLEAN"},
        {"7", "ARGUMENT_INTEGER"},
        {"-2147483648", "ARGUMENT_INTEGER"},
        {"2147483648", "ARGUMENT_DOUBLE"},
        {"1.5", "ARGUMENT_DOUBLE"},
        {"'a'", "ARGUMENT_STRING"},
        {"[1, 2]", "ARGUMENT_ARRAY"},
        {"[]", "ARGUMENT_ARRAY"},
        {"({a: 1})", "ARGUMENT_JSVALUE"},
        {"new Map()", "ARGUMENT_JSVALUE"},
        {"function() {}", "ARGUMENT_FUNCTION"},
        {"() => 1", "ARGUMENT_FUNCTION"},
        {"test.add", "ARGUMENT_FUNCTION"},
        {"new ArrayBuffer(3)", "ARGUMENT_BYTES"},
        {"new Vec3(1, 2, 3)", "ARGUMENT_VECTOR3D"},
        {"new Vec2(1, 2)", "ARGUMENT_VECTOR2D"},
        {"new Matrix4x4()", "ARGUMENT_MATRIX4X4"},
        {"test.thing()", "ARGUMENT_OBJECT"},
        {"Symbol('s')", "ARGUMENT_UNDEFINED"},
        {"Thing.prototype", "ARGUMENT_UNDEFINED"},
    };
    for (const SCase& testCase : rgCases)
    {
        SCOPED_TRACE(testCase.m_szExpression);
        EXPECT_EQ(Eval(std::string("test.kind(") + testCase.m_szExpression + ")"), testCase.m_szKind);
    }
}

TEST_F(JSScriptingTest, ValuesRoundTripThroughNatives)
{
    EXPECT_EQ(Eval(R"(
        const a = test.echo([1, 'two', [3], true, null]);
        const o = {x: 3};
        const f = () => 1;
        const text = 'é\0x';
        const bytes = new Uint8Array(test.echo(new Uint8Array([1, 2, 255]).buffer));
        const v = test.echo(new Vec3(1, 2, 3));
        [a[1] + a[2][0] + a[3] + a[4] + a.length, test.echo(o) === o, test.echo(f) === f,
         test.echo(text) === text, test.echo(2 ** 40) === 2 ** 40, bytes.join('.'), v instanceof Vec3, v.z,
         test.echo(new Matrix4x4()) instanceof Matrix4x4].join(';')
    )"),
              "two3truenull5;true;true;true;true;1.2.255;true;3;true");
    // A cyclic array is cut at the nesting limit instead of looping.
    EXPECT_EQ(Eval("const c = []; c.push(c); test.kind(test.echo(c))"), "ARGUMENT_ARRAY");

    // Maps from the engine become plain objects, arrays Arrays, bytes ArrayBuffers.
    ASSERT_EQ(Eval("test.store((m, a, b) => m.x + m.y + a.length + b.byteLength); 0"), "0");
    CArgumentArray arguments;
    auto* pMap = new CArgumentMap();
    pMap->Set("x", static_cast<CArgument*>(new CArgumentInteger(40)));
    pMap->Set("y", static_cast<CArgument*>(new CArgumentInteger(2)));
    arguments.AddAndOwn(pMap);
    auto* pArray = new CArgumentArray();
    pArray->AddAndOwn(new CArgumentInteger(1));
    arguments.AddAndOwn(pArray);
    arguments.AddAndOwn(new CArgumentBytes("abc", 3));
    Strong<CArgument> pResult = CallStored(arguments);
    int iResult = 0;
    ASSERT_NE(pResult, nullptr);
    EXPECT_TRUE(pResult->ToNumber(iResult));
    EXPECT_EQ(iResult, 46);
}

TEST_F(JSScriptingTest, NamespaceAndInstancePropertiesAreAccessors)
{
    EXPECT_EQ(Eval(R"(
        test.counter = 5;
        const results = [test.counter];
        try { test.fixed = 2; } catch (e) { results.push(e.message); }
        const thing = test.thing();
        thing.health = 30;
        results.push(thing.health, thing.heal(12), thing.health);
        try { thing.foo = 1; } catch (e) { results.push(e.message); }
        results.push(Object.getOwnPropertyDescriptor(test, 'counter').get.name);
        results.join(';')
    )"),
              "5;property 'fixed' readonly;30;42;42;can't define property \"foo\": Object is not extensible;get "
              "counter");
    EXPECT_EQ(m_iCounter, 5);
    EXPECT_EQ(m_pThing->m_iHealth, 42);
}

TEST_F(JSScriptingTest, ClassesConstructorsAndVectorIndexing)
{
    EXPECT_EQ(Eval(R"(
        const results = [];
        const attempt = (f) => { try { f(); results.push('ok'); } catch (e) { results.push(e.message); } };
        attempt(() => Vec3(1, 2, 3));
        attempt(() => new Element());
        attempt(() => { class Derived extends Vec3 {} new Derived(1, 2, 3); });
        attempt(() => Thing.prototype.heal.call({}, 1));
        attempt(() => Thing.prototype.heal.call(Thing.prototype, 1));
        const v = new Vec3(4, 5, 6);
        results.push(v[0], v[1], v[2], new Vec2(7, 8)[1]);
        v[2] = 9;
        results.push(v.z, String(new Vec2(1.5, 2)));
        const thing = test.thing();
        results.push(thing instanceof Thing, thing instanceof Element, thing instanceof Referenceable,
                     v instanceof Thing, thing === test.thing());
        // Errors of class methods belong to the caller's realm.
        try { thing.heal('x'); } catch (e) { results.push(e instanceof Error); }
        results.join(';')
    )"),
              "Constructor Vec3 requires 'new';Illegal constructor.;Illegal constructor.;'heal' called on an object "
              "that does not implement interface Thing.;'this' is null;4;5;6;8;9;X: 1.500 Y: 2.000;true;true;true;"
              "false;true;true");
}

TEST_F(JSScriptingTest, ConstantsAndConsole)
{
    EXPECT_EQ(Eval("[TEST_SIGNED, TEST_UNSIGNED].join(';')"), "-5;4294967295");
    EXPECT_EQ(Eval("'use strict'; try { TEST_SIGNED = 1; } catch (e) { e.name }"), "TypeError");
    std::string strLog = RunLogged(R"(
        console.log('first', 'second');
        console.info(42);
        console.warn('careful');
        console.error({toString() { return 'broken'; }});
        console.assert(true, 'not shown');
        console.assert(0, 'assertion failed');
    )");
    EXPECT_NE(strLog.find("first"), std::string::npos);
    EXPECT_EQ(strLog.find("second"), std::string::npos);
    for (const char* szText : {"42", "careful", "broken", "assertion failed"})
        EXPECT_NE(strLog.find(szText), std::string::npos) << szText << "\n" << strLog;
    EXPECT_EQ(strLog.find("not shown"), std::string::npos);
}

TEST_F(JSScriptingTest, ErrorsAreReportedWithFileLineAndColumnAndLeaveTheEnvironmentUsable)
{
    std::string strLog = RunLogged("const x = 1;\n  null.y;", false);
    EXPECT_NE(strLog.find("TypeError: null has no properties"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("File: test Line: 2 Column: "), std::string::npos) << strLog;
    strLog = RunLogged("function (", false);
    EXPECT_NE(strLog.find("SyntaxError"), std::string::npos) << strLog;
    strLog = RunLogged("function f() { return f(); } f();", false);
    EXPECT_NE(strLog.find("too much recursion"), std::string::npos) << strLog;
    strLog = RunLogged("throw 'plain';", false);
    EXPECT_NE(strLog.find("plain"), std::string::npos) << strLog;
    EXPECT_EQ(Eval("test.add(1, 1)"), "2");
}

TEST_F(JSScriptingTest, EnvironmentsHaveTheirOwnGlobalsAndShareTheClasses)
{
    CJSScriptEnvironment* pSecond = NewEnvironment("second");
    Eval("var mine = 1; Vec3.extra = 2;");
    EXPECT_EQ(Eval("typeof mine", pSecond), "undefined");
    EXPECT_EQ(Eval("global === this && typeof Reflect.parse", pSecond), "function");
    EXPECT_EQ(Eval("new Vec3(1, 2, 3).length.toFixed(3)", pSecond), "3.742");
    // One wrapper per object, whichever environment asks.
    Eval("test.store(() => test.thing()); 0");
    CArgumentArray none;
    Strong<CArgument> pFromFirst = CallStored(none);
    ASSERT_NE(pFromFirst, nullptr);
    EXPECT_EQ(pFromFirst->ToObject(), m_pThing.Get());
    EXPECT_EQ(Eval("test.thing().heal(1)", pSecond), "101");
}

// The object's last native reference goes while a script holds its wrapper: it lives until the wrapper is collected.
TEST_F(JSScriptingTest, WrapperKeepsItsObjectUntilCollected)
{
    size_t uiRecords = CJSReferenceable::GetLiveCount();
    Eval("var held = null; test.store((t) => { held = t; return t === held; }); 0");
    Strong<CThing> pThing = NewThing();
    Weak<CThing> pWatch(pThing);
    GiveToStored(pThing);
    pThing = nullptr;
    m_pVM->CollectGarbage();
    ASSERT_NE(pWatch, nullptr);
    EXPECT_EQ(Eval("collectGarbage(); held.heal(5)"), "105");
    Eval("held = null;");
    m_pVM->CollectGarbage();
    EXPECT_EQ(pWatch, nullptr);
    EXPECT_EQ(CJSReferenceable::GetLiveCount(), uiRecords);
}

// While natives own the object its wrapper stays the same one, collections or not. Once the script drops a wrapper
// whose object regained owners, the object forgets the record and gets a new wrapper next time.
TEST_F(JSScriptingTest, WrapperIdentityAndRegainedOwners)
{
    EXPECT_EQ(Eval("var first = test.thing(); collectGarbage(); first === test.thing()"), "true");
    Eval("var held = null; test.store((t) => { held = t; }); 0");
    Strong<CThing> pThing = NewThing();
    Weak<CThing> pWatch(pThing);
    GiveToStored(pThing);
    pThing = nullptr;
    Eval("test.keep(held); held = null; 0");
    m_pVM->CollectGarbage();
    ASSERT_NE(pWatch, nullptr);
    EXPECT_EQ(pWatch->m_pJSUserData, nullptr);
    Eval("test.store((t) => t.heal(1)); 0");
    CArgumentArray arguments;
    arguments.AddAndOwn(m_pKept->Clone());
    Strong<CArgument> pResult = CallStored(arguments);
    int iHealth = 0;
    ASSERT_NE(pResult, nullptr);
    EXPECT_TRUE(pResult->ToNumber(iHealth));
    EXPECT_EQ(iHealth, 101);
    arguments.Clear();
    pResult = nullptr;
    m_pKept = nullptr;
    m_pVM->CollectGarbage();
    EXPECT_EQ(pWatch, nullptr);
}

TEST_F(JSScriptingTest, DestroyedObjectLeavesAWrapperThatSaysSo)
{
    Eval("var held = null; test.store((t) => { held = t; }); 0");
    Strong<CThing> pThing = NewThing();
    GiveToStored(pThing);
    CThing* pRaw = pThing.Detach();
    pRaw->Obliterate();
    EXPECT_EQ(Eval("try { held.heal(1); } catch (e) { e.message }"), "'this' is null");
    EXPECT_EQ(Eval("try { held.health; } catch (e) { e.message }"), "'this' is null");
    EXPECT_EQ(Eval("test.kind(held)"), "ARGUMENT_UNDEFINED");
    Eval("held = null;");
    m_pVM->CollectGarbage();
}

TEST_F(JSScriptingTest, PromiseJobsRunAfterTheEntryAndBeforeTheNext)
{
    Eval(R"(
        var log = [];
        test.store((name) => {
            Promise.resolve().then(() => log.push(name + ':then'));
            let resolve;
            new Promise((r) => { resolve = r; }).then(() => log.push(name + ':resolved'));
            resolve();
            log.push(name + ':sync');
        });
        0
    )");
    for (const char* szName : {"a", "b"})
    {
        CArgumentArray arguments;
        arguments.AddAndOwn(new CArgumentString(szName));
        CallStored(arguments);
    }
    EXPECT_EQ(Eval("log.join(',')"), "a:sync,a:then,a:resolved,b:sync,b:then,b:resolved");
    std::string strLog = RunLogged("Promise.reject(new Error('nobody listens')); Promise.reject(1).catch(() => {});");
    EXPECT_NE(strLog.find("Error: nobody listens"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("uncaught exception: 1"), std::string::npos) << strLog;
}

TEST_F(JSScriptingTest, ThreadsStepGeneratorsThroughSetTimeout)
{
    Eval(R"(
        var steps = [];
        thread.create(function* () {
            steps.push('start');
            yield* thread.wait(250);
            steps.push('done');
        });
        0
    )");
    EXPECT_EQ(Eval("steps.join()"), "start");
    EXPECT_EQ(m_uiDelay, 250u);
    CArgumentArray none;
    CallStored(none);
    EXPECT_EQ(Eval("steps.join()"), "start,done");
}

TEST_F(JSScriptingTest, FunctionsOutlivingTheVMFailCleanly)
{
    Eval("test.store((a, b) => a + b); 0");
    Strong<CFunction> pFunction = m_pStored;
    CArgumentArray arguments;
    arguments.AddAndOwn(new CArgumentInteger(40));
    arguments.AddAndOwn(new CArgumentInteger(2));
    Strong<CArgument> pResult = CallStored(arguments);
    int iSum = 0;
    ASSERT_NE(pResult, nullptr);
    EXPECT_TRUE(pResult->ToNumber(iSum));
    EXPECT_EQ(iSum, 42);
    ReleaseTestAPI();
    for (CJSScriptEnvironment* pEnvironment : m_Environments)
        pEnvironment->Destroy();
    m_Environments.clear();
    m_pVM.reset();
    CReturnValue result;
    EXPECT_FALSE(pFunction->Call(arguments, &result));
}

} // namespace
