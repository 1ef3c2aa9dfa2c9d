#include "SquirrelScripting/SqScripting.h"
#include "Engine/MemoryStream.h"
#include "support/ScriptVMHarness.h"
#include "support/SqLanguage.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

// The Squirrel VM over the test API; the cases every language shares are in tests/Bindings.
class SqScriptingTest : public TInLanguage<ScriptVMHarness, g_SqLanguage>
{
protected:
    SqScriptingTest() { Start(); }

    // Runs the code with stdout captured and returns what it logged.
    std::string Logged(const std::string& strCode, bool bExpected = true)
    {
        auto [bResult, strLog] = RunLogged(strCode);
        EXPECT_EQ(bResult, bExpected) << strCode;
        return strLog;
    }
};

TEST_F(SqScriptingTest, EngineClassesCannotBeInherited)
{
    EXPECT_FALSE(Run("class Mine extends Thing {}"));
    ASSERT_TRUE(Run("try { class Mine extends Vec3 {} } catch (e) { ::inherit <- e; }"));
    EXPECT_EQ(Global("inherit"), "this class cannot be inherited");
}

// Squirrel holds one reference while the instance lives, and drops it when the instance goes.
TEST_F(SqScriptingTest, AnInstanceHoldsItsObjectWhileItLives)
{
    ASSERT_TRUE(Run("local a = test.thing();"));
    EXPECT_EQ(m_pThing->GetRefCount(), 1);
    ASSERT_TRUE(Run("::kept <- test.thing();"));
    EXPECT_EQ(m_pThing->GetRefCount(), 2);
    ASSERT_TRUE(Run("::kept <- null;"));
    EXPECT_EQ(m_pThing->GetRefCount(), 1);
}

// A constant belongs to the environment that declared it, across later runs there.
TEST_F(SqScriptingTest, AConstantStaysWithItsEnvironment)
{
    ASSERT_TRUE(Run("const LIMIT = 3;"));
    ASSERT_TRUE(Run("::again <- LIMIT;"));
    EXPECT_EQ(Global("again"), "3");
}

TEST_F(SqScriptingTest, EnvironmentsHoldOnlyTheSafeLibrary)
{
    for (const char* szName :
         {"file", "dofile", "loadfile", "writeclosuretofile", "system", "getenv", "remove", "rename", "stdin"})
    {
        SCOPED_TRACE(szName);
        ASSERT_TRUE(Run(std::string("::present <- \"") + szName + "\" in getroottable();"));
        EXPECT_EQ(Global("present"), "false");
    }
    ASSERT_TRUE(Run(R"(
        ::clockType <- typeof clock();
        ::formatted <- format("%d-%s", 4, "x");
        ::constants <- RAND_MAX + " " + typeof PI;
    )"));
    EXPECT_EQ(Global("clockType"), "float");
    EXPECT_EQ(Global("formatted"), "4-x");
    EXPECT_EQ(Global("constants"), "2147483647 float");
    // The file class has no constructor: an instance made from it has no file behind it.
    EXPECT_FALSE(Run("stdout.getclass()().writen(1, 'b');"));
}

TEST_F(SqScriptingTest, ErrorsAreLoggedInTheirFormats)
{
    std::string strCompile = Logged("local x = ;", false);
    EXPECT_NE(strCompile.find("sqvm: 'test' (Ln:1 Col:"), std::string::npos) << strCompile;

    std::string strRuntime = Logged("function inner() { throw \"bad thing\"; }\ninner();", false);
    EXPECT_NE(strRuntime.find("sqvm: bad thing."), std::string::npos) << strRuntime;
    EXPECT_NE(strRuntime.find("Stack Dump:"), std::string::npos) << strRuntime;
    EXPECT_NE(strRuntime.find("[1]: function [inner()] test line [1]"), std::string::npos) << strRuntime;

    // A caught error is not logged; one raised in a handler that the engine calls is, even under a script's try.
    EXPECT_EQ(Logged("try { throw \"quiet\"; } catch (e) {}").find("sqvm"), std::string::npos);
    ASSERT_TRUE(Run("test.store(function() { throw \"inner\"; });"));
    std::string strNested = Logged("try { reflection.call(reflection.createFunction(function() { throw \"deep\"; "
                                   "})); } catch (e) { ::caught <- e; }");
    EXPECT_NE(strNested.find("sqvm: deep."), std::string::npos) << strNested;
    EXPECT_EQ(Global("caught"), "(absent)");

    std::string strPrint = Logged("print(\"plain line\");");
    EXPECT_NE(strPrint.find("plain line"), std::string::npos) << strPrint;
}

TEST_F(SqScriptingTest, DoFileDecodesTheStream)
{
    const char szScript[] = "\xEF\xBB\xBF::fromFile <- \"caf\xC3\xA9\".len();";
    Strong<CMemoryStream> pText(new CMemoryStream(szScript, sizeof(szScript) - 1));
    EXPECT_TRUE(m_pEnvironment->DoFile(pText, "script.nut"));
    EXPECT_EQ(Global("fromFile"), "5");
}

} // namespace
