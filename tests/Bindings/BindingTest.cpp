/*
 * Checks the native binding layer the same way in each supported scripting language: every case is
 * parameterized over the languages, takes that language's script text through Pick, runs it in the
 * harness and compares globals read back as text. The scripts call fixture natives such as
 * test.add, test.keep, test.store and test.thing, and the tests read what those natives kept
 * through fixture members such as m_pKept, m_pStored, m_pThing, m_iCounter and m_uiDelay, then
 * inspect or call it. In the kind table a null entry skips that language. The instantiation at the
 * end runs each case once per language.
 */
#include "Bindings/Languages.h"
#include "Engine/Function.h"
#include "Engine/OrvaneArguments.h"
#include "support/ScriptVMHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

// The native API as every language sees it: each case runs the same steps in each language, with the script text
// of each language side by side.
class BindingTest : public TInEveryLanguage<ScriptVMHarness>
{
protected:
    // Starting in the constructor means every test body already has a running harness to Run
    // scripts against.
    BindingTest() { Start(); }

    // The stored function called with the arguments; its first result as an integer (-1 without one).
    int CallStored(const CArgumentArray& arguments)
    {
        CReturnValue result;
        int iResult = -1;
        EXPECT_NE(m_pStored, nullptr);
        // Short-circuiting keeps GetAt(0) from running when nothing was stored, the call failed or
        // it returned no values; each of those yields -1.
        if (m_pStored == nullptr || !m_pStored->Call(arguments, &result) || result.GetArrayCount() == 0)
            return iResult;
        // A first result that does not convert to a number fails the test here.
        EXPECT_TRUE(result.GetAt(0)->ToNumber(iResult));
        return iResult;
    }
};

TEST_P(BindingTest, NativesReceiveConvertedArgumentsAndRaiseTheirMessages)
{
    // Each language catches the two bad calls its own way, pcall or try/catch, so the messages
    // land in globals; a string where an integer is wanted and a missing second argument both name
    // argument 2.
    ASSERT_TRUE(Run(Pick({
        R"(
            sum = test.add(40, 2)
            ok, message = pcall(test.add, 1, "x")
            ok2, missing = pcall(test.add, 1)
        )",
        R"(
            var sum = test.add(40, 2), ok = true, message, missing;
            try { test.add(1, 'x'); } catch (e) { ok = false; message = e.message; }
            try { test.add(1); } catch (e) { missing = e.message; }
        )",
        R"(
            ::sum <- test.add(40, 2);
            ::ok <- true;
            try { test.add(1, "x"); } catch (e) { ::ok = false; ::message <- e; }
            try { test.add(1); } catch (e) { ::missing <- e; }
        )",
    })));
    // 40 and 2 reach the native as integers and the sum comes back as 42.
    EXPECT_EQ(Global("sum"), "42");
    EXPECT_EQ(Global("ok"), "false");
    EXPECT_EQ(Global("message"), "Expected integer for argument 2");
    EXPECT_EQ(Global("missing"), "Expected integer for argument 2");
    // Uncaught, the native's error ends the run.
    EXPECT_FALSE(Run("test.add(1, {})"));
}

TEST_P(BindingTest, ArgumentsANativeKeptAreNotReusedByLaterCalls)
{
    // Only the last keep's argument, 7, is expected in m_pKept, so each keep replaces what the
    // fixture holds.
    ASSERT_TRUE(Run("test.keep(5); test.add(1, 2); test.keep(6); test.keep(7);"));
    int iKept = 0;
    ASSERT_NE(m_pKept, nullptr);
    EXPECT_TRUE(m_pKept->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    // Holding the kept argument through pFirst: if argument storage were reused by later calls,
    // the add and keep calls below would overwrite its 7.
    Strong<CArgument> pFirst = m_pKept;
    // keep(8) replaces m_pKept while pFirst must still read 7; the assigned sum shows add still
    // works, 10 + 20 = 30.
    ASSERT_TRUE(Run("test.keep(8); test.add(3, 4);\n" + Assign("sum", "test.add(10, 20)")));
    EXPECT_TRUE(pFirst->ToNumber(iKept));
    EXPECT_EQ(iKept, 7);
    EXPECT_EQ(Global("sum"), "30");
}

TEST_P(BindingTest, ScriptValuesBecomeTheDocumentedKinds)
{
    // One script expression per language and the kind name test.kind should report for it.
    struct SCase
    {
        SPerLanguage m_Expression;
        const char* m_szKind;
    };
    // Integer boundaries are the sharp cases: -2147483648 stays a plain integer everywhere,
    // 2147483647 is a long integer in Lua and Squirrel, and 2147483648 is a double in JavaScript.
    const SCase rgCases[] = {
        {{"nil", "null", "null"}, "ARGUMENT_NIL"},
        {{nullptr, "undefined", nullptr}, "ARGUMENT_UNDEFINED"},
        {{"true", "true", "true"}, "ARGUMENT_BOOLEAN"},
        {{"7", "7", "7"}, "ARGUMENT_INTEGER"},
        {{"-2147483648", "-2147483648", "-2147483648"}, "ARGUMENT_INTEGER"},
        {{"2147483647", nullptr, "2147483647"}, "ARGUMENT_LONGINTEGER"},
        {{nullptr, "2147483648", nullptr}, "ARGUMENT_DOUBLE"},
        {{"1.5", "1.5", nullptr}, "ARGUMENT_DOUBLE"},
        // Squirrel's floats are 32 bits wide.
        {{nullptr, nullptr, "1.5"}, "ARGUMENT_FLOAT"},
        {{"'a\\0b'", "'a'", "\"a\""}, "ARGUMENT_STRING"},
        {{"{1, 2}", "[1, 2]", "[1, 2]"}, "ARGUMENT_ARRAY"},
        {{nullptr, "[]", "[]"}, "ARGUMENT_ARRAY"},
        {{"{a = 1}", nullptr, nullptr}, "ARGUMENT_MAP"},
        {{"{}", nullptr, nullptr}, "ARGUMENT_MAP"},
        {{"print", "test.add", "print"}, "ARGUMENT_FUNCTION"},
        {{nullptr, "function() {}", "function() {}"}, "ARGUMENT_FUNCTION"},
        {{nullptr, "() => 1", nullptr}, "ARGUMENT_FUNCTION"},
        {{nullptr, "new ArrayBuffer(3)", "blob(3)"}, "ARGUMENT_BYTES"},
        {{"Vec3(1, 2, 3)", "new Vec3(1, 2, 3)", "Vec3(1, 2, 3)"}, "ARGUMENT_VECTOR3D"},
        {{"Vec2(1, 2)", "new Vec2(1, 2)", "Vec2(1, 2)"}, "ARGUMENT_VECTOR2D"},
        {{"Matrix4x4()", "new Matrix4x4()", "Matrix4x4()"}, "ARGUMENT_MATRIX4X4"},
        {{"test.thing()", "test.thing()", "test.thing()"}, "ARGUMENT_OBJECT"},
        // What the engine has no kind for stays a reference into its language, or nothing.
        {{"coroutine.create(print)", nullptr, nullptr}, "ARGUMENT_LUAREF"},
        {{"io.stdout", nullptr, nullptr}, "ARGUMENT_LUAREF"},
        {{nullptr, "({a: 1})", nullptr}, "ARGUMENT_JSVALUE"},
        {{nullptr, "new Map()", nullptr}, "ARGUMENT_JSVALUE"},
        {{nullptr, nullptr, "{a = 1}"}, "ARGUMENT_SQREF"},
        {{nullptr, nullptr, "newthread(print)"}, "ARGUMENT_SQREF"},
        {{nullptr, nullptr, "(class { x = 1 })()"}, "ARGUMENT_SQREF"},
        {{nullptr, "Symbol('s')", nullptr}, "ARGUMENT_UNDEFINED"},
        {{nullptr, "Thing.prototype", nullptr}, "ARGUMENT_UNDEFINED"},
    };
    for (const SCase& testCase : rgCases)
    {
        // A null entry means the expression has no counterpart in this language, so the case is
        // skipped.
        const char* szExpression = Pick(testCase.m_Expression);
        if (szExpression == nullptr)
            continue;
        SCOPED_TRACE(szExpression);
        // The kind is assigned to a global so it can be read back as text and compared with the
        // expected name.
        ASSERT_TRUE(Run(Assign("kind", std::string("test.kind(") + szExpression + ")")));
        EXPECT_EQ(Global("kind"), testCase.m_szKind);
    }
}

TEST_P(BindingTest, ValuesRoundTripThroughNatives)
{
    // Each script sends values through test.echo and back: containers, a string with an embedded
    // zero, functions, a number at the 32-bit limit, bytes, vectors and a container that holds
    // itself.
    ASSERT_TRUE(Run(Pick({
        R"(
            local t = test.echo({1, "two", {x = 3}, true})
            text = t[2] .. t[3].x .. tostring(t[4]) .. #t
            length = #test.echo("a\0b")
            local f = function() end
            sameFunction = test.echo(f) == f
            big = test.echo(2147483647) + 1
            local cyclic = {}
            cyclic.self = cyclic
            test.echo(cyclic)
        )",
        R"(
            var a = test.echo([1, 'two', [3], true, null]);
            var text = a[1] + a[2][0] + a[3] + a[4] + a.length;
            var o = {x: 3}, f = () => 1, s = 'é\0x';
            var sameTable = test.echo(o) === o, sameFunction = test.echo(f) === f, sameText = test.echo(s) === s;
            var big = test.echo(2147483647) + 1, huge = test.echo(2 ** 40) === 2 ** 40;
            var bytes = new Uint8Array(test.echo(new Uint8Array([1, 2, 255]).buffer)).join('.');
            var v = test.echo(new Vec3(1, 2, 3)), isVector = v instanceof Vec3, vector = v.z;
            var isMatrix = test.echo(new Matrix4x4()) instanceof Matrix4x4;
            var c = [];
            c.push(c);
            var cyclic = test.kind(test.echo(c));
        )",
        R"(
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
        )",
    })));
    // Worked values: Lua's table gives "two" .. 3 .. "true" .. 4, JavaScript's five elements add
    // null and length 5, and 2147483647 + 1 reaches 2147483648 without wrapping; the Squirrel blob
    // comes back as a blob of length 2 that is not the original.
    ExpectGlobals({
        {"text", {"two3true4", "two3truenull5", "two3true4"}},
        {"sameFunction", {"true", "true", "true"}},
        {"big", {"2147483648", "2147483648", "2147483648"}},
        {"length", {"3", nullptr, nullptr}},
        {"sameTable", {nullptr, "true", "true"}},
        {"sameText", {nullptr, "true", nullptr}},
        {"huge", {nullptr, "true", nullptr}},
        {"bytes", {nullptr, "1.2.255", "blob2true"}},
        {"vector", {nullptr, "3", "3"}},
        {"isVector", {nullptr, "true", nullptr}},
        {"isMatrix", {nullptr, "true", nullptr}},
        // A cyclic array is cut at the nesting limit instead of looping.
        {"cyclic", {nullptr, "ARGUMENT_ARRAY", nullptr}},
    });
}

TEST_P(BindingTest, EngineMapsArraysAndBytesBecomeScriptValues)
{
    // The stored function adds the map's two fields to the lengths of the array and the bytes, so
    // each engine value must arrive in its script form.
    ASSERT_TRUE(Run(Pick({
        "test.store(function(m, a, b) return m.x + m.y + #a + #b end)",
        "test.store((m, a, b) => m.x + m.y + a.length + b.byteLength);",
        "test.store(function(m, a, b) { return m.x + m.y + a.len() + b.len(); });",
    })));
    CArgumentArray arguments;
    auto* pMap = new CArgumentMap();
    pMap->Set("x", static_cast<CArgument*>(new CArgumentInteger(40)));
    pMap->Set("y", static_cast<CArgument*>(new CArgumentInteger(2)));
    arguments.AddAndOwn(pMap);
    auto* pArray = new CArgumentArray();
    pArray->AddAndOwn(new CArgumentInteger(1));
    arguments.AddAndOwn(pArray);
    arguments.AddAndOwn(new CArgumentBytes("abc", 3));
    // 40 + 2 + one array element + three bytes = 46.
    EXPECT_EQ(CallStored(arguments), 46);
}

TEST_P(BindingTest, NamespaceAndInstanceProperties)
{
    // Lua collects errors through pcall, the others through try/catch; only Squirrel also checks
    // reading an unknown namespace property.
    ASSERT_TRUE(Run(Pick({
        R"(
            test.counter = 5
            counter = test.counter
            ok1, readonly = pcall(function() test.fixed = 2 end)
            ok2, unknown = pcall(function() test.foo = 1 end)
            myGlobal = "kept"
            local thing = test.thing()
            thing.health = 30
            health = thing.health
            healed = thing:heal(5)
            after = thing.health
            ok3, field = pcall(function() thing.bar = 1 end)
            ok4, nullThis = pcall(thing.heal, 5)
        )",
        R"(
            test.counter = 5;
            var counter = test.counter, readonly, field, nullThis, wrongThis;
            try { test.fixed = 2; } catch (e) { readonly = e.message; }
            var thing = test.thing();
            thing.health = 30;
            var health = thing.health, healed = thing.heal(5), after = thing.health;
            try { thing.bar = 1; } catch (e) { field = e.message; }
            try { Thing.prototype.heal.call(Thing.prototype, 1); } catch (e) { nullThis = e.message; }
            try { Thing.prototype.heal.call({}, 1); } catch (e) { wrongThis = e.message; }
            var getter = Object.getOwnPropertyDescriptor(test, 'counter').get.name;
        )",
        R"(
            test.counter = 5;
            ::counter <- test.counter;
            try { test.fixed = 2; } catch (e) { ::readonly <- e; }
            try { test.foo = 1; } catch (e) { ::unknown <- e; }
            try { ::x <- test.foo; } catch (e) { ::unknownRead <- e; }
            ::myGlobal <- "kept";
            local thing = test.thing();
            thing.health = 30;
            ::health <- thing.health;
            ::healed <- thing.heal(5);
            ::after <- thing.health;
            try { thing.bar = 1; } catch (e) { ::field <- e; }
            try { thing.heal.call(null, 5); } catch (e) { ::nullThis <- e; }
            try { thing.heal.call({}, 5); } catch (e) { ::wrongThis <- e; }
        )",
    })));
    // The scripts' writes reach native state: the counter set to 5, and health set to 30 then
    // healed by 5 to 35.
    EXPECT_EQ(m_iCounter, 5);
    EXPECT_EQ(m_pThing->m_iHealth, 35);
    // Squirrel reports read-only and unknown properties alike as a missing index, where Lua and
    // JavaScript name the cause.
    ExpectGlobals({
        {"counter", {"5", "5", "5"}},
        {"health", {"30", "30", "30"}},
        {"healed", {"35", "35", "35"}},
        {"after", {"35", "35", "35"}},
        {"myGlobal", {"kept", nullptr, "kept"}},
        {"readonly", {"property 'fixed' readonly", "property 'fixed' readonly", "the index 'fixed' does not exist"}},
        {"unknown", {"property 'foo' not found", nullptr, "the index 'foo' does not exist"}},
        {"unknownRead", {nullptr, nullptr, "the index 'foo' does not exist"}},
        {"field",
         {"property 'bar' not found", "can't define property \"bar\": Object is not extensible",
          "the index 'bar' does not exist"}},
        {"nullThis", {"'this' is null", "'this' is null", "'this' is null"}},
        {"wrongThis",
         {nullptr, "'heal' called on an object that does not implement interface Thing.",
          "the object is not a class instance"}},
        // Properties are accessors named after the property.
        {"getter", {nullptr, "get counter", nullptr}},
    });
}

TEST_P(BindingTest, EngineObjectsKeepTheirIdentityAndClass)
{
    // Two calls to test.thing are expected to give the same script value, compared by rawequal,
    // === or ==.
    ASSERT_TRUE(Run(Pick({
        R"(
            local a, b = test.thing(), test.thing()
            same = rawequal(a, b)
            isThing = a:is_a(Thing)
            isElement = a:is_a(Element)
            isVec = a:is_a(Vec3)
            hidden = getmetatable(a)
            ok, classWrite = pcall(function() Thing.heal = nil end)
            view = type(Thing.heal)
        )",
        R"(
            var a = test.thing(), b = test.thing();
            var same = a === b, isThing = a instanceof Thing, isElement = a instanceof Element;
            var isVec = a instanceof Vec3, isReferenceable = a instanceof Referenceable;
        )",
        R"(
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
        )",
    })));
    // Thing counts as an Element but not a Vec3 in every language; Squirrel refuses to clone a
    // Thing but clones a Vec3 by value, so setting w.x to 9 leaves v.x at 1.
    ExpectGlobals({
        {"same", {"true", "true", "true"}},
        {"isThing", {"true", "true", "true"}},
        {"isElement", {"true", "true", "true"}},
        {"isVec", {"false", "false", "false"}},
        {"isReferenceable", {nullptr, "true", nullptr}},
        {"hidden", {"false", nullptr, nullptr}},
        {"classWrite", {"class 'Thing' is read-only", nullptr, nullptr}},
        {"view", {"function", nullptr, nullptr}},
        {"kind", {nullptr, nullptr, "Thing"}},
        {"cloneError", {nullptr, nullptr, "instances of this class cannot be cloned"}},
        {"cloned", {nullptr, nullptr, "1,9"}},
        {"text", {nullptr, nullptr, "X: 1.000 Y: 2.000 Z: 3.000"}},
    });
}

// The object goes while a script holds it: the script's value stays and says so when used.
TEST_P(BindingTest, AnObjectThatDiesUnderAScriptLeavesAValueWithoutObject)
{
    // The live record count before the script runs, so holding test.thing() must show as exactly
    // one more.
    size_t uiRecords = m_Language.m_pfnLiveRecords();
    ASSERT_TRUE(Run(Assign("held", "test.thing()")));
    EXPECT_EQ(m_Language.m_pfnLiveRecords(), uiRecords + 1);
    // Once the object is obliterated the count must fall back by one, although the script still
    // holds held.
    m_pThing.Detach()->Obliterate();
    EXPECT_EQ(m_Language.m_pfnLiveRecords(), uiRecords);
    ASSERT_TRUE(Run(Pick({
        R"(
            ok, message = pcall(function() return held.health end)
            ok2, healMessage = pcall(function() return held:heal(1) end)
            held = nil
        )",
        R"(
            var message, healMessage, kind = test.kind(held);
            try { held.health; } catch (e) { message = e.message; }
            try { held.heal(1); } catch (e) { healMessage = e.message; }
            held = null;
        )",
        R"(
            try { ::health <- held.health; } catch (e) { ::message <- e; }
            try { held.heal(1); } catch (e) { ::healMessage <- e; }
            ::kind <- test.kind(held);
            ::held <- null;
        )",
    })));
    // Every use of the dead object reports a null 'this'; test.kind sees the value as undefined in
    // JavaScript and nil in Squirrel.
    ExpectGlobals({
        {"message", {"'this' is null", "'this' is null", "'this' is null"}},
        {"healMessage", {"'this' is null", "'this' is null", "'this' is null"}},
        {"kind", {nullptr, "ARGUMENT_UNDEFINED", "ARGUMENT_NIL"}},
    });
    // held was cleared by each script, so this collection runs with no script reference left to
    // the value.
    m_pVM->CollectGarbage();
}

TEST_P(BindingTest, EngineCallsScriptFunctionsThroughCFunction)
{
    // The stored function counts its calls in a global and returns a * b + t.x.
    ASSERT_TRUE(Run(Pick({
        R"(
            test.store(function(a, b, t)
                calls = (calls or 0) + 1
                return a * b + t.x
            end)
        )",
        "test.store(function(a, b, t) { globalThis.calls = (globalThis.calls || 0) + 1; return a * b + t.x; });",
        R"(
            test.store(function(a, b, t) {
                ::calls <- ("calls" in getroottable() ? ::calls : 0) + 1;
                return a * b + t.x;
            });
        )",
    })));
    ASSERT_NE(m_pStored, nullptr);
    // A stored script function is expected to carry the scripting layer's function class.
    EXPECT_EQ(m_pStored->GetReflectedClass(), m_Scripting.GetFunctionClass());
    CArgumentArray arguments;
    arguments.AddNumber(6);
    arguments.AddNumber(7);
    auto* pMap = new CArgumentMap();
    pMap->Set("x", static_cast<CArgument*>(new CArgumentInteger(100)));
    arguments.AddAndOwn(pMap);
    // 6 * 7 + 100 = 142, and calls shows the script ran exactly once.
    EXPECT_EQ(CallStored(arguments), 142);
    EXPECT_EQ(Global("calls"), "1");

    ASSERT_TRUE(Run(Pick({
        "test.store(function() error('boom') end)",
        "test.store(() => { throw new Error('boom'); });",
        "test.store(function() { throw \"boom\"; });",
    })));
    // A function that raises makes Call return false to the native caller.
    EXPECT_FALSE(m_pStored->Call(CArgumentArray(), nullptr));

    // A function value that came from the engine is callable from the script.
    ASSERT_TRUE(Run(Pick({
        R"(
            local f = reflection.createFunction(function(x) return x * 2 end)
            doubled = reflection.call(f, 21)
        )",
        "var doubled = reflection.call(reflection.createFunction((x) => x * 2), 21);",
        R"(
            local f = reflection.createFunction(function(x) { ::doubled <- x * 2; });
            reflection.call(f, 21);
        )",
    })));
    // 21 * 2 = 42; Squirrel's function sets doubled itself, as its script does not assign
    // reflection.call's result.
    EXPECT_EQ(Global("doubled"), "42");
}

TEST_P(BindingTest, ThreadsWaitThroughSetTimeout)
{
    // Each script starts a thread that sets step, waits 250, then sets step again; the wait is
    // expected to leave a resume function in m_pStored and the delay in m_uiDelay.
    ASSERT_TRUE(Run(Pick({
        R"(
            thread.create(function()
                step = 1
                thread.wait(250)
                step = 2
            end)
        )",
        R"(
            thread.create(function* () {
                globalThis.step = 1;
                yield* thread.wait(250);
                globalThis.step = 2;
            });
        )",
        R"(
            thread.create(function() {
                ::step <- 1;
                thread.wait(250);
                ::step = 2;
            });
        )",
    })));
    // Only the part before the wait has run.
    EXPECT_EQ(Global("step"), "1");
    EXPECT_EQ(m_uiDelay, 250u);
    ASSERT_NE(m_pStored, nullptr);
    // Taking the resume function and clearing m_pStored lets the last check show that finishing
    // the thread stores nothing new.
    Strong<CFunction> pResume = m_pStored;
    m_pStored = nullptr;
    // Calling it resumes the thread past the wait.
    ASSERT_TRUE(pResume->Call(CArgumentArray(), nullptr));
    EXPECT_EQ(Global("step"), "2");
    EXPECT_EQ(m_pStored, nullptr);
}

// A second environment sees none of the first one's globals, nor what it tried to change in the shared classes and
// libraries.
TEST_P(BindingTest, EnvironmentsAreIsolated)
{
    CScriptEnvironment* pSecond = NewEnvironment("second");
    // Lua patches the string library and rawsets on Thing, JavaScript adds to Vec3, and Squirrel
    // defines a constant and tries new slots and assignments on classes.
    const SPerLanguage first = {
        R"(
            shared = "first"
            string.foo = 1
            pcall(function() Vec3.hack = 1 end)
            rawset(Thing, "heal", 1)
        )",
        "var shared = 'first'; Vec3.extra = 2;",
        R"(
            ::shared <- "first";
            const LIMIT = 3;
            ::limit <- LIMIT;
            try { Vec3.hack <- 1; } catch (e) { ::added <- e; }
            try { Thing.heal <- null; } catch (e) { ::replaced <- e; }
            try { Thing.heal = null; } catch (e) { ::assigned <- e; }
        )",
    };
    const SPerLanguage second = {
        R"(
            foo = tostring(string.foo)
            hack = tostring(Vec3.hack)
            heal = type(Thing.heal)
            upper = ("x"):upper()
        )",
        R"(
            var parse = global === this && typeof Reflect.parse;
            var length = new Vec3(1, 2, 3).length.toFixed(3);
        )",
        R"(
            ::limit <- "LIMIT" in getconsttable();
            ::heal <- typeof Thing.heal;
            ::hack <- "hack" in Vec3;
        )",
    };
    ASSERT_TRUE(Run(Pick(first)));
    ASSERT_TRUE(Run(Pick(second), pSecond));
    EXPECT_EQ(Global("shared"), "first");
    // Each language's text for a global that is not there.
    EXPECT_EQ(Global("shared", pSecond), Pick({"nil", "undefined", "(absent)"}));
    // In the first environment Squirrel's class writes fail with read-only errors, while its
    // constant LIMIT is still readable.
    ExpectGlobals({
        {"limit", {nullptr, nullptr, "3"}},
        {"added", {nullptr, nullptr, "class 'Vec3' is read-only"}},
        {"replaced", {nullptr, nullptr, "class 'Thing' is read-only"}},
        {"assigned", {nullptr, nullptr, "trying to set 'class'"}},
    });
    // Read from the second environment: foo and hack are absent, Thing.heal is still a function,
    // Lua's upper still works, and Vec3 still computes its length, sqrt(1 + 4 + 9) = 3.742.
    ExpectGlobals(
        {
            {"foo", {"nil", nullptr, nullptr}},
            {"hack", {"nil", nullptr, "false"}},
            {"heal", {"function", nullptr, "function"}},
            {"upper", {"X", nullptr, nullptr}},
            {"limit", {nullptr, nullptr, "false"}},
            {"parse", {nullptr, "function", nullptr}},
            {"length", {nullptr, "3.742", nullptr}},
        },
        pSecond);
}

// A Lua function keeps what it closed over and runs on; the other languages refuse the call and say why.
TEST_P(BindingTest, AFunctionOfADestroyedEnvironment)
{
    CScriptEnvironment* pShortLived = m_pVM->CreateEnvironment("short");
    ASSERT_TRUE(Run(Pick({
                        "local offset = 40 test.store(function(x) return offset + x end)",
                        "const offset = 40; test.store((x) => offset + x);",
                        "local offset = 40; test.store(function(x) { return offset + x; });",
                    }),
                    pShortLived));
    // The stored function now belongs to an environment that has been destroyed.
    pShortLived->Destroy();
    // A null refusal stands for Lua, whose closure still runs: 40 + 2 = 42.
    const char* szRefusal = Pick({
        nullptr,
        "The script environment of this JavaScript function is gone.",
        "sqvm: the script environment of this function is gone.",
    });
    CArgumentArray arguments;
    arguments.AddNumber(2);
    // The refusal goes to stdout, so output is captured around the call and searched afterwards.
    testing::internal::CaptureStdout();
    int iResult = CallStored(arguments);
    std::string strLog = testing::internal::GetCapturedStdout();
    if (szRefusal == nullptr)
    {
        EXPECT_EQ(iResult, 42);
        return;
    }
    // -1 is CallStored's result when the call fails.
    EXPECT_EQ(iResult, -1);
    EXPECT_NE(strLog.find(szRefusal), std::string::npos) << strLog;
}

TEST_P(BindingTest, DefinitionsAreIntegerConstants)
{
    // TEST_UNSIGNED reading 4294967295 shows unsigned definitions are not turned negative.
    ASSERT_TRUE(Run(Assign("signed", "TEST_SIGNED") + "\n" + Assign("unsigned", "TEST_UNSIGNED")));
    EXPECT_EQ(Global("signed"), "-5");
    EXPECT_EQ(Global("unsigned"), "4294967295");
}

// LanguageName supplies each instance's name suffix, so a failure names the language it ran in.
INSTANTIATE_TEST_SUITE_P(Languages, BindingTest, AllLanguages(), LanguageName);

} // namespace
