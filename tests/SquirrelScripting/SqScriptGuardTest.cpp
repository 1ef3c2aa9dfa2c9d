#include "support/ScriptGuardHarness.h"
#include "support/SqLanguage.h"

#include "SqAlloc.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{
// The Squirrel VM under a short time budget and a small heap cap; the cases every language shares are in
// tests/Bindings.
using SqScriptGuardTest = TInLanguage<ScriptGuardHarness, g_SqLanguage>;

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
        auto [bResult, strLog] = RunLogged(bomb.m_szCode);
        EXPECT_EQ(bResult, bomb.m_bCaught) << bomb.m_szCode << "\n" << strLog;
        if (!bomb.m_bCaught)
        {
            EXPECT_NE(strLog.find("sqvm: out of memory."), std::string::npos) << bomb.m_szCode << "\n" << strLog;
        }
        EXPECT_LT(Sq::MemoryBudget::s_uUsed, uiBefore + (size_t{2} << 20)) << bomb.m_szCode;
        EXPECT_EQ(Sq::MemoryBudget::s_uLimit, 0u) << "the cap holds only while scripts run";
        auto [bAfter, strAfterLog] = RunLogged("local a = array(100000, 1); ::done <- a.len();");
        EXPECT_TRUE(bAfter) << bomb.m_szCode << "\n" << strAfterLog;
    }
    EXPECT_EQ(Global("caught"), "out of memory");
}

} // namespace
