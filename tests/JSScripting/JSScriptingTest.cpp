/*
 * Tests the JavaScript VM through a fixture that starts it, evaluates script text in an
 * environment and calls script functions from native code. A test first has a script hand a
 * function to test.store, then calls it through CallStored or GiveToStored and reads the first
 * return value. The cases cover the lengths of natives, class construction and vector indexing,
 * constants, console output, error reports and wrapper identity and lifetime across garbage
 * collections. Further cases cover the order of promise jobs between entries and calls to a stored
 * function after the VM stops.
 */
#include "JSScripting/JSScripting.h"
#include "Engine/ArgumentObject.h"
#include "JSScripting/JSReferenceable.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "support/JSLanguage.h"
#include "support/ScriptVMHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

// The JavaScript VM over the test API; the cases every language shares are in tests/Bindings.
class JSScriptingTest : public TInLanguage<ScriptVMHarness, g_JSLanguage>
{
protected:
    // Starting in the constructor means every test body runs against a live VM and m_pEnvironment.
    JSScriptingTest() { Start(); }

    // The completion value of the code as text.
    std::string Eval(const std::string& strCode, CScriptEnvironment* pEnvironment = nullptr)
    {
        std::string strResult;
        // A test passes another environment, such as one from NewEnvironment, to check behaviour
        // shared across environments; the cast requires it to be a JavaScript one.
        auto* pTarget = static_cast<CJSScriptEnvironment*>(pEnvironment != nullptr ? pEnvironment : m_pEnvironment);
        // A failed DoString is recorded as a test failure, but the text is still returned so the
        // test goes on to its later checks.
        EXPECT_TRUE(pTarget->DoString(strCode, "test", &strResult)) << strCode;
        return strResult;
    }

    // Runs the code with stdout captured and returns what it logged.
    std::string Logged(const std::string& strCode, bool bExpected = true)
    {
        auto [bResult, strLog] = RunLogged(strCode);
        // Error tests pass bExpected false, so a script that fails on purpose does not fail the
        // test.
        EXPECT_EQ(bResult, bExpected) << strCode;
        return strLog;
    }

    // The stored function called with the arguments; its result as an argument.
    Strong<CArgument> CallStored(CArgumentArray& arguments, bool bExpected = true)
    {
        CReturnValue result;
        EXPECT_NE(m_pStored, nullptr);
        // With no stored function the failure is recorded and nullptr comes back, which is why
        // callers assert on the result before reading it.
        if (m_pStored == nullptr)
            return nullptr;
        EXPECT_EQ(m_pStored->Call(arguments, &result), bExpected);
        // Only the first return value is handed back, as a Strong that callers test for null.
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
        // The thing gets the fixture's thing class like those from test.thing(); the returned
        // Strong is its only native owner.
        pThing->m_pClass = m_pThingClass;
        return pThing;
    }
};

TEST_F(JSScriptingTest, NativesDeclareTheLengthsOfTheirArgumentMasks)
{
    // Each length comes from the native's argument mask: 2 for test.add, which takes two numbers
    // as test.add(1, 1) shows, and 0 for test.thing.
    EXPECT_EQ(Eval("test.add.length + ':' + test.thing.length + ':' + console.assert.length"), "2:0:2");
}

TEST_F(JSScriptingTest, ClassesConstructorsAndVectorIndexing)
{
    // The expected text shows Vec3 called without new throws, and Element and a subclass of Vec3
    // cannot be constructed. Indexing reads and writes components (v[2] = 9 reads back as v.z),
    // and a Vec3 is not a Thing.
    EXPECT_EQ(Eval(R"(
        const results = [];
        const attempt = (f) => { try { f(); results.push('ok'); } catch (e) { results.push(e.message); } };
        attempt(() => Vec3(1, 2, 3));
        attempt(() => new Element());
        attempt(() => { class Derived extends Vec3 {} new Derived(1, 2, 3); });
        const v = new Vec3(4, 5, 6);
        results.push(v[0], v[1], v[2], new Vec2(7, 8)[1]);
        v[2] = 9;
        results.push(v.z, String(new Vec2(1.5, 2)));
        const thing = test.thing();
        results.push(v instanceof Thing);
        // Errors of class methods belong to the caller's realm.
        try { thing.heal('x'); } catch (e) { results.push(e instanceof Error); }
        results.join(';')
    )"),
              "Constructor Vec3 requires 'new';Illegal constructor.;Illegal constructor.;4;5;6;8;9;X: 1.500 Y: 2.000;"
              "false;true");
}

TEST_F(JSScriptingTest, ConstantsAndConsole)
{
    // Under strict mode the assignment throws, so the exposed constants are read-only.
    EXPECT_EQ(Eval("'use strict'; try { TEST_SIGNED = 1; } catch (e) { e.name }"), "TypeError");
    std::string strLog = Logged(R"(
        console.log('first', 'second');
        console.info(42);
        console.warn('careful');
        console.error({toString() { return 'broken'; }});
        console.assert(true, 'not shown');
        console.assert(0, 'assertion failed');
    )");
    EXPECT_NE(strLog.find("first"), std::string::npos);
    // console.log is expected to print only its first argument, so "second" must not appear.
    EXPECT_EQ(strLog.find("second"), std::string::npos);
    for (const char* szText : {"42", "careful", "broken", "assertion failed"})
        EXPECT_NE(strLog.find(szText), std::string::npos) << szText << "\n" << strLog;
    // A console.assert whose condition holds prints nothing.
    EXPECT_EQ(strLog.find("not shown"), std::string::npos);
}

TEST_F(JSScriptingTest, ErrorsAreReportedWithFileLineAndColumnAndLeaveTheEnvironmentUsable)
{
    std::string strLog = Logged("const x = 1;\n  null.y;", false);
    EXPECT_NE(strLog.find("TypeError: null has no properties"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("File: test Line: 2 Column: "), std::string::npos) << strLog;
    strLog = Logged("function (", false);
    EXPECT_NE(strLog.find("SyntaxError"), std::string::npos) << strLog;
    strLog = Logged("function f() { return f(); } f();", false);
    EXPECT_NE(strLog.find("too much recursion"), std::string::npos) << strLog;
    strLog = Logged("throw 'plain';", false);
    EXPECT_NE(strLog.find("plain"), std::string::npos) << strLog;
    // After four failed runs the same environment still evaluates code.
    EXPECT_EQ(Eval("test.add(1, 1)"), "2");
}

// One wrapper per object, whichever environment asks.
TEST_F(JSScriptingTest, EnvironmentsShareTheWrapperOfAnObject)
{
    CScriptEnvironment* pSecond = NewEnvironment("second");
    Eval("test.store(() => test.thing()); 0");
    CArgumentArray none;
    Strong<CArgument> pFromFirst = CallStored(none);
    ASSERT_NE(pFromFirst, nullptr);
    EXPECT_EQ(pFromFirst->ToObject(), m_pThing.Get());
    // The second environment heals the thing the first one returned, so the result 101 shows both
    // act on the one object.
    EXPECT_EQ(Eval("test.thing().heal(1)", pSecond), "101");
}

// The object's last native reference goes while a script holds its wrapper: it lives until the wrapper is collected.
TEST_F(JSScriptingTest, WrapperKeepsItsObjectUntilCollected)
{
    // The record count before the test; it must come back to this value once the wrapper is
    // collected.
    size_t uiRecords = CJSReferenceable::GetLiveCount();
    Eval("var held = null; test.store((t) => { held = t; return t === held; }); 0");
    Strong<CThing> pThing = NewThing();
    Weak<CThing> pWatch(pThing);
    GiveToStored(pThing);
    // From here the script's held wrapper is the object's last owner, and the collection below
    // must not free it.
    pThing = nullptr;
    m_pVM->CollectGarbage();
    ASSERT_NE(pWatch, nullptr);
    // A collection from the script side too leaves held usable: heal(5) gives 105.
    EXPECT_EQ(Eval("collectGarbage(); held.heal(5)"), "105");
    Eval("held = null;");
    m_pVM->CollectGarbage();
    EXPECT_EQ(pWatch, nullptr);
    // With held cleared, the collection frees both the object and its referenceable record.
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
    // test.keep gives the object a native owner again before the script drops its wrapper.
    Eval("test.keep(held); held = null; 0");
    m_pVM->CollectGarbage();
    ASSERT_NE(pWatch, nullptr);
    // The wrapper is collected while m_pKept still owns the object, so the object's link to its
    // record is cleared.
    EXPECT_EQ(pWatch->m_pJSUserData, nullptr);
    Eval("test.store((t) => t.heal(1)); 0");
    CArgumentArray arguments;
    arguments.AddAndOwn(m_pKept->Clone());
    // The clone hands the object to a new function; heal(1) giving 101 shows a fresh wrapper
    // works.
    Strong<CArgument> pResult = CallStored(arguments);
    int iHealth = 0;
    ASSERT_NE(pResult, nullptr);
    EXPECT_TRUE(pResult->ToNumber(iHealth));
    EXPECT_EQ(iHealth, 101);
    arguments.Clear();
    pResult = nullptr;
    m_pKept = nullptr;
    m_pVM->CollectGarbage();
    // Only after the arguments, the result and m_pKept are all released does the collection free
    // the object.
    EXPECT_EQ(pWatch, nullptr);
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
    // Both jobs of call a run before call b starts, each call's in the order they were queued.
    EXPECT_EQ(Eval("log.join(',')"), "a:sync,a:then,a:resolved,b:sync,b:then,b:resolved");
    std::string strLog = Logged("Promise.reject(new Error('nobody listens')); Promise.reject(1).catch(() => {});");
    EXPECT_NE(strLog.find("Error: nobody listens"), std::string::npos) << strLog;
    // An unhandled rejection is logged; one caught by catch is not.
    EXPECT_EQ(strLog.find("uncaught exception: 1"), std::string::npos) << strLog;
}

TEST_F(JSScriptingTest, FunctionsOutlivingTheVMFailCleanly)
{
    Eval("test.store((a, b) => a + b); 0");
    // This copy keeps the function object alive after the VM it came from stops.
    Strong<CFunction> pFunction = m_pStored;
    CArgumentArray arguments;
    arguments.AddAndOwn(new CArgumentInteger(40));
    arguments.AddAndOwn(new CArgumentInteger(2));
    Strong<CArgument> pResult = CallStored(arguments);
    int iSum = 0;
    ASSERT_NE(pResult, nullptr);
    EXPECT_TRUE(pResult->ToNumber(iSum));
    EXPECT_EQ(iSum, 42);
    StopVM();
    CReturnValue result;
    // Once StopVM has run, calling the function fails and returns false.
    EXPECT_FALSE(pFunction->Call(arguments, &result));
}

} // namespace
