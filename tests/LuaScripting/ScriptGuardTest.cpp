#include "LuaScripting/LuaScripting.h"
#include "support/LuaLanguage.h"
#include "support/ScriptGuardHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{
// The Lua VM under a short time budget and a small heap cap; the cases every language shares are in tests/Bindings.
using ScriptGuardTest = TInLanguage<ScriptGuardHarness, g_LuaLanguage>;

TEST_F(ScriptGuardTest, TheHeapIsCappedAndCollectedAfterAMemoryError)
{
    // Filling the heap may take longer than the budget in a slow build.
    m_Scripting.GetGuard().SetTimeout(0);
    CLuaScripting* pVM = VM<CLuaScripting>();
    size_t uiBaseline = pVM->GetHeapBytes();
    const char* rgBombs[] = {
        "local t = {} for i = 1, 1e8 do t[i] = string.rep('x', 100) .. i end",
        "local s = 'x' while true do s = s .. s end",
        // Caught by the script: the heap is collected when the call from the server ends all the same.
        "ok, message = pcall(function() local hoard = {} for i = 1, 1e8 do hoard[i] = {i} end end)",
    };
    for (const char* szCode : rgBombs)
    {
        RunLogged(szCode);
        EXPECT_LE(pVM->GetHeapBytes(), HeapCap());
        // What is left is the string table, which shrinks by halves over later collections.
        EXPECT_LT(pVM->GetHeapBytes(), uiBaseline + HeapCap() / 4) << szCode;
    }
    auto [bResult, strLog] = RunLogged("assert(message:find('not enough memory'))");
    EXPECT_TRUE(bResult) << strLog;
}
} // namespace
