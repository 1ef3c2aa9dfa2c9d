#include "Engine/ScriptGuard.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"

#include <gtest/gtest.h>

#include <js/GCAPI.h>

#include <memory>
#include <string>
#include <utility>

using namespace Orvane3D;

namespace
{
// A JavaScript VM under a short time budget and a small heap cap.
class JSScriptGuardTest : public ::testing::Test
{
protected:
    // Small: near the cap every allocation collects, so filling a large heap takes long.
    static constexpr size_t HEAP_CAP = size_t{8} << 20;

    JSScriptGuardTest()
    {
        m_Scripting.RegisterFunctions();
        m_Scripting.GetGuard().SetTimeout(200);
        m_Scripting.GetGuard().SetMemoryLimit(HEAP_CAP);
        m_pVM = std::make_unique<CJSScripting>(&m_Scripting);
        m_Scripting.DefineAllClasses();
        m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment("guarded"));
    }

    ~JSScriptGuardTest() override
    {
        m_pEnvironment->Destroy();
        m_pVM.reset();
    }

    // Runs the code; its result and what it logged.
    std::pair<bool, std::string> Run(const std::string& strCode)
    {
        testing::internal::CaptureStdout();
        bool bResult = m_pEnvironment->DoString(strCode, "test");
        return {bResult, testing::internal::GetCapturedStdout()};
    }

    size_t HeapBytes() const { return JS_GetGCParameter(m_pVM->GetContext(), JSGC_BYTES); }

    CScripting m_Scripting;
    std::unique_ptr<CJSScripting> m_pVM;
    CJSScriptEnvironment* m_pEnvironment = nullptr;
};

TEST_F(JSScriptGuardTest, RunawayCodeIsAbortedWhereverItHidesAndTheVMGoesOn)
{
    const char* rgRunaways[] = {
        "while (true) {}",
        // Catching or finishing does not buy more time: the abort runs no catch or finally block.
        "while (true) { try { while (true) {} } catch (e) {} }",
        "try { while (true) {} } finally { globalThis.escaped = true; }",
        "[1, 2, 3].forEach(() => { while (true) {} })",
        "function* spin() { while (true) yield 1; } for (const x of spin()) {}",
        // A call through the engine into another function of the script ends the caller too.
        "try { reflection.call(reflection.createFunction(() => { while (true) {} })); } catch (e) {} "
        "globalThis.escaped = true;",
    };
    for (const char* szCode : rgRunaways)
    {
        auto [bResult, strLog] = Run(szCode);
        EXPECT_FALSE(bResult) << szCode;
        EXPECT_NE(strLog.find("?: test:1: script took too long ("), std::string::npos) << szCode << "\n" << strLog;
        auto [bAfter, strAfterLog] = Run("{ let n = 0; for (let i = 0; i < 100000; ++i) n += i; } "
                                         "if (globalThis.escaped) throw new Error('escaped');");
        EXPECT_TRUE(bAfter) << szCode << "\n" << strAfterLog;
        EXPECT_FALSE(m_Scripting.GetGuard().IsRunning());
    }
    // A promise job is an entry of its own, with a budget of its own.
    auto [bResult, strLog] = Run("Promise.resolve().then(() => { while (true) {} }); globalThis.queued = true;");
    EXPECT_TRUE(bResult) << strLog;
    EXPECT_NE(strLog.find("script took too long ("), std::string::npos) << strLog;
    EXPECT_FALSE(CScriptGuard::IsAnyScriptRunning());
}

TEST_F(JSScriptGuardTest, WithoutABudgetLongCallsRun)
{
    m_Scripting.GetGuard().SetTimeout(0);
    auto [bResult, strLog] = Run("const t = Date.now(); while (Date.now() - t < 400) {}");
    EXPECT_TRUE(bResult) << strLog;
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
        auto [bResult, strLog] = Run(szCode);
        EXPECT_TRUE(!bResult || strLog.empty()) << szCode << "\n" << strLog;
        EXPECT_LT(HeapBytes(), HEAP_CAP / 4) << szCode;
    }
    auto [bResult, strLog] = Run("if (!/out of memory/.test(globalThis.message)) throw new Error(globalThis.message);");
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
        auto [bResult, strLog] = Run(szCode);
        EXPECT_FALSE(bResult) << szCode;
        EXPECT_NE(strLog.find("?: test:1: out of memory"), std::string::npos) << szCode << "\n" << strLog;
        EXPECT_LT(CScriptGuard::GetAllocatedBytes(), uiBefore + 4 * HEAP_CAP) << szCode;
        auto [bAfter, strAfterLog] =
            Run("if (globalThis.escaped) throw new Error('escaped'); { const a = [1, 2, 3]; }");
        EXPECT_TRUE(bAfter) << szCode << "\n" << strAfterLog;
    }
}
} // namespace
