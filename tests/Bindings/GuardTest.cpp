/*
 * Runs each runaway script from a per-language table through the harness of the language under
 * test and expects it to fail with the guard's "script took too long" message in the log. After
 * each abort, a bounded loop must still succeed in the same VM and the guard must report that it
 * is not running, so one abort leaves neither stuck. A second test sets the timeout to 0 and
 * expects a script that busy-waits about 0.4 seconds to finish.
 */
#include "Bindings/Languages.h"
#include "Engine/ScriptGuard.h"
#include "support/ScriptGuardHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

using GuardTest = TInEveryLanguage<ScriptGuardHarness>;

TEST_P(GuardTest, RunawayCodeIsAbortedWhereverItHidesAndTheVMGoesOn)
{
    // Each entry holds the Lua, JavaScript and Squirrel form of one case. A nullptr marks a case
    // that language does not take, and the loop skips it.
    const SPerLanguage rgRunaways[] = {
        {"while true do end", "while (true) {}", "while (true) {}"},
        // Catching the abort does not buy more time, nor does a block that runs when the abort passes.
        {"while true do pcall(function() while true do end end) end",
         "while (true) { try { while (true) {} } catch (e) {} }",
         "while (true) { try { while (true) {} } catch (e) {} }"},
        {"while true do xpcall(function() while true do end end, function() while true do end end) end",
         "try { while (true) {} } finally { globalThis.escaped = true; }", nullptr},
        // Coroutines, generators and threads.
        {"local co = coroutine.wrap(function() while true do end end) co()",
         "function* spin() { while (true) yield 1; } for (const x of spin()) {}",
         "function gen() { while (true) yield 1; } local g = gen(); while (true) resume g;"},
        {"local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
         nullptr,
         "local t = newthread(function() { while (true) {} }); while (true) { try { t.call(); } catch (e) {} }"},
        {"local function f() return f() end f()", nullptr, "function f(n) { return f(n + 1); } f(0);"},
        // Script functions called back by the language's own library.
        {"string.gsub(string.rep('a', 100), '.', function() while true do end end)",
         "[1, 2, 3].forEach(() => { while (true) {} })",
         "[3, 1, 2].sort(function(a, b) { while (true) {} return 0; });"},
        {nullptr, nullptr, "array(10).apply(function(v) { for (;;) {} });"},
        {nullptr, nullptr,
         "local d = { _get = function(k) { while (true) {} } }; local t = {}.setdelegate(d); t.missing;"},
        // A call through the engine into another function of the script ends the caller too.
        {nullptr,
         "try { reflection.call(reflection.createFunction(() => { while (true) {} })); } catch (e) {} "
         "globalThis.escaped = true;",
         nullptr},
    };
    // Only the text up to the opening parenthesis is matched, so whatever follows in the message
    // may vary. The prefix before "?: test:1:" differs per language and is empty for JavaScript.
    const std::string strAbort =
        std::string(Pick({"SCRIPT ERROR: ", "", "sqvm: "})) + "?: test:1: script took too long (";
    // The JavaScript form throws if any runaway's finally block set globalThis.escaped. Code that
    // ran after the abort therefore fails this follow-up script instead of going unnoticed.
    const char* szAfter = Pick({
        "local n = 0 for i = 1, 100000 do n = n + i end done = n",
        "{ let n = 0; for (let i = 0; i < 100000; ++i) n += i; } if (globalThis.escaped) throw new Error('escaped');",
        "local n = 0; for (local i = 0; i < 100000; i++) n += i; ::done <- n;",
    });
    for (const SPerLanguage& runaway : rgRunaways)
    {
        const char* szCode = Pick(runaway);
        if (szCode == nullptr)
            continue;
        auto [bResult, strLog] = RunLogged(szCode);
        EXPECT_FALSE(bResult) << szCode;
        EXPECT_NE(strLog.find(strAbort), std::string::npos) << szCode << "\n" << strLog;
        auto [bAfter, strAfterLog] = RunLogged(szAfter);
        EXPECT_TRUE(bAfter) << szCode << "\n" << strAfterLog;
        // The guard must be reset after every abort, not only after the last case.
        EXPECT_FALSE(m_Scripting.GetGuard().IsRunning());
    }
    EXPECT_FALSE(CScriptGuard::IsAnyScriptRunning());
}

TEST_P(GuardTest, WithoutABudgetLongCallsRun)
{
    // With a timeout of 0 the test expects no budget at all, so the 0.4 second wait below (400 ms
    // through Date.now in JavaScript) must not be aborted.
    m_Scripting.GetGuard().SetTimeout(0);
    auto [bResult, strLog] = RunLogged(Pick({
        "local t = os.clock() while os.clock() - t < 0.4 do end",
        "const t = Date.now(); while (Date.now() - t < 400) {}",
        "local t = clock(); while (clock() - t < 0.4) {}",
    }));
    EXPECT_TRUE(bResult) << strLog;
}

INSTANTIATE_TEST_SUITE_P(Languages, GuardTest, AllLanguages(), LanguageName);

} // namespace
