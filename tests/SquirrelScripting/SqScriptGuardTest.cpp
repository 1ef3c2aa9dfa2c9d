#include "SqTestSupport.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScripting.h"
#include "support/BindingTestFixture.h"

#include "SqAlloc.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Orvane3D;

namespace
{
// The Squirrel VM under a short time budget and a small heap cap.
class SqScriptGuardTest : public BindingTestFixture<CSqScripting, CSqScriptEnvironment>
{
protected:
    static constexpr size_t HEAP_CAP = size_t{32} << 20;

    SqScriptGuardTest()
    {
        m_Scripting.GetGuard().SetTimeout(200);
        m_Scripting.GetGuard().SetMemoryLimit(HEAP_CAP);
    }

    // Runs the code; its result and what it logged.
    std::pair<bool, std::string> Run(const std::string& strCode)
    {
        testing::internal::CaptureStdout();
        bool bResult = m_pEnvironment->DoString(strCode, "test");
        return {bResult, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(SqScriptGuardTest, RunawayCodeIsAbortedWhereverItHidesAndTheVMGoesOn)
{
    const char* rgRunaways[] = {
        "while (true) {}",
        // Catching the abort does not buy more time.
        "while (true) { try { while (true) {} } catch (e) {} }",
        "local t = newthread(function() { while (true) {} }); while (true) { try { t.call(); } catch (e) {} }",
        "function gen() { while (true) yield 1; } local g = gen(); while (true) resume g;",
        "function f(n) { return f(n + 1); } f(0);",
        "[3, 1, 2].sort(function(a, b) { while (true) {} return 0; });",
        "array(10).apply(function(v) { for (;;) {} });",
        "local d = { _get = function(k) { while (true) {} } }; local t = {}.setdelegate(d); t.missing;",
    };
    for (const char* szCode : rgRunaways)
    {
        auto [bResult, strLog] = Run(szCode);
        EXPECT_FALSE(bResult) << szCode;
        EXPECT_NE(strLog.find("sqvm: ?: test:1: script took too long ("), std::string::npos) << szCode << "\n"
                                                                                             << strLog;
        auto [bAfter, strAfterLog] = Run("local n = 0; for (local i = 0; i < 100000; i++) n += i; ::done <- n;");
        EXPECT_TRUE(bAfter) << szCode << "\n" << strAfterLog;
        EXPECT_FALSE(m_Scripting.GetGuard().IsRunning());
    }
    EXPECT_FALSE(CScriptGuard::IsAnyScriptRunning());
}

TEST_F(SqScriptGuardTest, WithoutABudgetLongCallsRun)
{
    m_Scripting.GetGuard().SetTimeout(0);
    auto [bResult, strLog] = Run("local t = clock(); while (clock() - t < 0.4) {}");
    EXPECT_TRUE(bResult) << strLog;
}

TEST_F(SqScriptGuardTest, TheHeapIsCappedAndWhatABombLeftIsCollected)
{
    m_Scripting.GetGuard().SetTimeout(0);
    size_t uiBefore = Sq::MemoryBudget::s_uUsed;
    struct SBomb
    {
        const char* m_szCode;
        bool m_bCaught;
    };
    const SBomb rgBombs[] = {
        {"local s = \"0123456789\"; while (true) s += s;", false},
        // A cycle outlives the call until the collector runs.
        {"local t = {}; t.self <- t; t.list <- []; while (true) t.list.append(array(1000));", false},
        // Caught by the script: the call succeeds, the memory still comes back.
        {"try { local t = {}; t.self <- t; t.list <- []; while (true) t.list.append(\"x\" + t.list.len()); } "
         "catch (e) { ::caught <- e; }",
         true},
    };
    for (const SBomb& bomb : rgBombs)
    {
        auto [bResult, strLog] = Run(bomb.m_szCode);
        EXPECT_EQ(bResult, bomb.m_bCaught) << bomb.m_szCode << "\n" << strLog;
        if (!bomb.m_bCaught)
            EXPECT_NE(strLog.find("sqvm: out of memory."), std::string::npos) << bomb.m_szCode << "\n" << strLog;
        EXPECT_LT(Sq::MemoryBudget::s_uUsed, uiBefore + (size_t{2} << 20)) << bomb.m_szCode;
        EXPECT_EQ(Sq::MemoryBudget::s_uLimit, 0u) << "the cap holds only while scripts run";
        auto [bAfter, strAfterLog] = Run("local a = array(100000, 1); ::done <- a.len();");
        EXPECT_TRUE(bAfter) << bomb.m_szCode << "\n" << strAfterLog;
    }
    EXPECT_EQ(SqGlobal(m_pEnvironment, "caught"), "out of memory");
}

} // namespace
