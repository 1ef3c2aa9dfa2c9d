#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{
// A Lua VM under a short time budget and a small heap cap.
class ScriptGuardTest : public ::testing::Test
{
protected:
    static constexpr size_t HEAP_CAP = size_t{32} << 20;

    ScriptGuardTest()
    {
        m_Scripting.RegisterFunctions();
        m_Scripting.GetGuard().SetTimeout(200);
        m_Scripting.GetGuard().SetMemoryLimit(HEAP_CAP);
        m_pVM = std::make_unique<CLuaScripting>(&m_Scripting);
        m_Scripting.DefineAllClasses();
        m_pEnvironment = static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment("guarded"));
    }

    ~ScriptGuardTest() override
    {
        m_pEnvironment->Destroy();
        m_pVM.reset();
    }

    // Runs the chunk; its result and what it logged.
    std::pair<bool, std::string> Run(const std::string& strCode)
    {
        testing::internal::CaptureStdout();
        bool bResult = m_pEnvironment->DoString(strCode.c_str(), "test");
        return {bResult, testing::internal::GetCapturedStdout()};
    }

    CScripting m_Scripting;
    std::unique_ptr<CLuaScripting> m_pVM;
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
};

TEST_F(ScriptGuardTest, RunawayCodeIsAbortedWhereverItHidesAndTheVMGoesOn)
{
    const char* rgRunaways[] = {
        "while true do end",
        // Catching the abort does not buy more time.
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
        "local function f() return f() end f()",
        "string.gsub(string.rep('a', 100), '.', function() while true do end end)",
    };
    for (const char* szCode : rgRunaways)
    {
        auto [bResult, strLog] = Run(szCode);
        EXPECT_FALSE(bResult) << szCode;
        EXPECT_NE(strLog.find("SCRIPT ERROR: ?: test:1: script took too long ("), std::string::npos) << szCode << "\n"
                                                                                                     << strLog;
        auto [bAfter, strAfterLog] = Run("local n = 0 for i = 1, 100000 do n = n + i end done = n");
        EXPECT_TRUE(bAfter) << szCode << "\n" << strAfterLog;
        EXPECT_FALSE(m_Scripting.GetGuard().IsRunning());
    }
    EXPECT_FALSE(CScriptGuard::IsAnyScriptRunning());
}

TEST_F(ScriptGuardTest, WithoutABudgetLongCallsRun)
{
    m_Scripting.GetGuard().SetTimeout(0);
    auto [bResult, strLog] = Run("local t = os.clock() while os.clock() - t < 0.4 do end");
    EXPECT_TRUE(bResult) << strLog;
}

TEST_F(ScriptGuardTest, TheHeapIsCappedAndCollectedAfterAMemoryError)
{
    // Filling the heap may take longer than the budget in a slow build.
    m_Scripting.GetGuard().SetTimeout(0);
    size_t uiBaseline = m_pVM->GetHeapBytes();
    const char* rgBombs[] = {
        "local t = {} for i = 1, 1e8 do t[i] = string.rep('x', 100) .. i end",
        "local s = 'x' while true do s = s .. s end",
        // Caught by the script: the heap is collected when the call from the server ends all the same.
        "ok, message = pcall(function() local hoard = {} for i = 1, 1e8 do hoard[i] = {i} end end)",
    };
    for (const char* szCode : rgBombs)
    {
        Run(szCode);
        EXPECT_LE(m_pVM->GetHeapBytes(), HEAP_CAP);
        // What is left is the string table, which shrinks by halves over later collections.
        EXPECT_LT(m_pVM->GetHeapBytes(), uiBaseline + HEAP_CAP / 4) << szCode;
    }
    auto [bResult, strLog] = Run("assert(message:find('not enough memory'))");
    EXPECT_TRUE(bResult) << strLog;
}
} // namespace
