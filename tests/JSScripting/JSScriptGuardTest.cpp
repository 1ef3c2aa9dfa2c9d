#include "Engine/ScriptGuard.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSScripting.h"
#include "support/JSLanguage.h"
#include "support/ScriptGuardHarness.h"

#include <gtest/gtest.h>

#include <js/GCAPI.h>

#include <string>
#include <utility>

using namespace Orvane3D;

namespace
{
// The JavaScript VM under a short time budget and a small heap cap; the cases every language shares are in
// tests/Bindings.
class JSScriptGuardTest : public TInLanguage<ScriptGuardHarness, g_JSLanguage>
{
protected:
    size_t HeapBytes() const { return JS_GetGCParameter(VM<CJSScripting>()->GetContext(), JSGC_BYTES); }
};

// A promise job is an entry of its own, with a budget of its own: the entry that queued it succeeds.
TEST_F(JSScriptGuardTest, APromiseJobHasABudgetOfItsOwn)
{
    auto [bResult, strLog] = RunLogged("Promise.resolve().then(() => { while (true) {} }); globalThis.queued = true;");
    EXPECT_TRUE(bResult) << strLog;
    EXPECT_NE(strLog.find("script took too long ("), std::string::npos) << strLog;
    EXPECT_FALSE(CScriptGuard::IsAnyScriptRunning());
}

TEST_F(JSScriptGuardTest, TheHeapIsCappedAndCollectedAfterAMemoryError)
{
    // Filling the heap may take longer than the budget in a slow build.
    m_Scripting.GetGuard().SetTimeout(0);
    const char* rgBombs[] = {
        "{ const hoard = []; while (true) hoard.push({n: hoard.length}); }",
        // Caught by the script: the heap is collected when the call from the server ends all the same.
        "try { const hoard = []; while (true) hoard.push([hoard.length]); } catch (e) { globalThis.message = "
        "String(e); }",
    };
    for (const char* szCode : rgBombs)
    {
        auto [bResult, strLog] = RunLogged(szCode);
        EXPECT_TRUE(!bResult || strLog.empty()) << szCode << "\n" << strLog;
        EXPECT_LT(HeapBytes(), HeapCap() / 4) << szCode;
    }
    auto [bResult, strLog] =
        RunLogged("if (!/out of memory/.test(globalThis.message)) throw new Error(globalThis.message);");
    EXPECT_TRUE(bResult) << strLog;
}

// Array buffers, array contents and long strings live outside the engine's heap, which its own limit does not see:
// the growth of the process during the call counts against the same cap.
TEST_F(JSScriptGuardTest, MemoryOutsideTheEngineHeapIsCappedToo)
{
    m_Scripting.GetGuard().SetTimeout(0);
    const char* rgBombs[] = {
        "{ const hoard = []; while (true) hoard.push(new ArrayBuffer(1 << 20)); }",
        "{ const hoard = []; while (true) hoard.push('x'.repeat(1 << 20).split('').join('')); }",
        "try { const hoard = []; while (true) hoard.push(new Array(1 << 17).fill(hoard.length)); } catch (e) {} "
        "globalThis.escaped = true;",
    };
    for (const char* szCode : rgBombs)
    {
        const size_t uiBefore = CScriptGuard::GetAllocatedBytes();
        auto [bResult, strLog] = RunLogged(szCode);
        EXPECT_FALSE(bResult) << szCode;
        EXPECT_NE(strLog.find("?: test:1: out of memory"), std::string::npos) << szCode << "\n" << strLog;
        EXPECT_LT(CScriptGuard::GetAllocatedBytes(), uiBefore + 4 * HeapCap()) << szCode;
        auto [bAfter, strAfterLog] =
            RunLogged("if (globalThis.escaped) throw new Error('escaped'); { const a = [1, 2, 3]; }");
        EXPECT_TRUE(bAfter) << szCode << "\n" << strAfterLog;
    }
}
} // namespace
