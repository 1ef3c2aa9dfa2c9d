// Saving compiled functions and loading them back: a round trip runs as the source does, and a damaged file is
// refused with an error or, when the damage still makes a well-formed function, runs without harm.
#include "SqBytecode.h"
#include "SqOpcodes.h"
#include "SqStdLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A standalone state per test. Printed text is kept in output, and error text is discarded because
// tests read failures from return values.
struct Env
{
    Sq::CState state;
    Sq::Value root;
    Sq::Value thread;
    std::string output;
    Env()
    {
        state.m_fnPrint = [this](std::string_view s) { output.append(s); };
        state.m_fnError = [](std::string_view) {};
        root = Sq::Value(new Sq::CTable(&state));
        thread = Sq::Value(new Sq::CVM(&state, root));
        Sq::RegisterBaseLib(Vm());
        Sq::RegisterStdLib(Vm());
    }
    Sq::CVM& Vm() { return *thread.Thr(); }
    // On a failed compile the test fails and a null closure is returned.
    Sq::Value Compile(const std::string& source)
    {
        Sq::Value closure;
        std::string error;
        EXPECT_TRUE(Vm().Compile(source, "test", closure, &error)) << error;
        return closure;
    }
    std::string Save(const std::string& source)
    {
        std::string data, error;
        EXPECT_TRUE(Sq::SaveClosure(Compile(source), data, error)) << error;
        return data;
    }
    // The result as text, "error: ..." on a failed load or run.
    std::string LoadAndRun(std::string_view data)
    {
        // A load failure keeps its message, and a run failure is only "error: run". This lets
        // tests tell refused files from runs that failed.
        Sq::Value closure, result;
        std::string error;
        if (!Sq::LoadClosure(&state, data, closure, error))
        {
            return "error: " + error;
        }
        if (!Vm().Call(closure, root, nullptr, 0, &result))
        {
            return "error: run";
        }
        return Vm().ToStdString(result);
    }
};

// The program covers recursion, a class, a generator, foreach, a table, try/catch, while/break,
// switch, default arguments and varargs. fact(10) is 3628800, s is 0 + 1 + 2 = 3, f(1) is 1 + 2 +
// 0 and f(1, 1, 9) is 1 + 1 + 1. After the first " ", each later value is appended as text.
const char* const kProgram = R"(
local function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
class P { x = 0; constructor(v) { x = v; } function twice() { return x * 2; } }
local gen = function() { for (local i = 0; i < 3; i++) yield i; };
local s = 0; foreach (v in gen()) s += v;
local t = {a = 1.5, b = "str", c = [true, null]};
try { throw "caught"; } catch (e) { t.e <- e; }
local w = 0; while (w < 5) { if (w == 3) break; w++; }
local sw = 0; switch (w) { case 3: sw = 30; break; default: sw = -1; }
local f = @(a, b = 2, ...) a + b + vargv.len();
return fact(10) + " " + P(21).twice() + " " + s + " " + t.a + t.b + t.c.len() + t.e + " " + w + sw + f(1) + f(1, 1, 9);
)";

TEST(SquirrelBytecode, RoundTripRunsLikeTheSource)
{
    Env env;
    Sq::Value result;
    // The expected text comes from running the compiled source directly.
    ASSERT_TRUE(env.Vm().Call(env.Compile(kProgram), env.root, nullptr, 0, &result));
    std::string expected = env.Vm().ToStdString(result);
    EXPECT_EQ(env.LoadAndRun(env.Save(kProgram)), expected);
}

TEST(SquirrelBytecode, RefusesWhatCannotBeSaved)
{
    Env env;
    std::string data, error;
    EXPECT_FALSE(Sq::SaveClosure(Sq::Value::FromInt(1), data, error));
    Sq::Value outer;
    ASSERT_TRUE(
        env.Vm().Call(env.Compile("local n = 1; return function() { return n; };"), env.root, nullptr, 0, &outer));
    EXPECT_FALSE(Sq::SaveClosure(outer, data, error));
    EXPECT_EQ(error, "a closure that holds captured variables cannot be saved");
}

TEST(SquirrelBytecode, RefusesMalformedFiles)
{
    Env env;
    std::string good = env.Save("local a = [1, 2]; return a.len();");
    EXPECT_EQ(env.LoadAndRun(good), "2");
    EXPECT_EQ(env.LoadAndRun(""), "error: not a bytecode file");
    EXPECT_EQ(env.LoadAndRun("return 1;"), "error: not a bytecode file");
    EXPECT_EQ(env.LoadAndRun(good.substr(0, Sq::kBytecodeMagicSize)),
              "error: invalid bytecode: the file ends too early");
    std::string version = good;
    // The byte right after the magic is read as the version.
    version[Sq::kBytecodeMagicSize] = 9;
    EXPECT_EQ(env.LoadAndRun(version), "error: invalid bytecode: unsupported bytecode version");
    EXPECT_EQ(env.LoadAndRun(good + "x"), "error: invalid bytecode: extra bytes after the function");
    // Every proper prefix of a good file, the empty one included, must fail.
    for (size_t u = 0; u < good.size(); ++u)
    {
        EXPECT_NE(env.LoadAndRun(good.substr(0, u)).find("error: "), std::string::npos) << u;
    }
}

// Every byte of a saved program changed to a few values: each load is refused or runs (within a budget) without
// reading or writing out of bounds, which the sanitizers of the test build watch.
TEST(SquirrelBytecode, DamagedBytesNeverCrash)
{
    Env env;
    std::string good = env.Save(kProgram);
    env.state.SetInstructionBudget(20000);
    int iRefused = 0;
    const unsigned char kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    // The magic and the four bytes after it are left intact.
    for (size_t u = Sq::kBytecodeMagicSize + 4; u < good.size(); ++u)
    {
        for (unsigned char c : kValues)
        {
            std::string bad = good;
            // Writing the byte's existing value would not change the file, so that case is
            // skipped.
            if (static_cast<unsigned char>(bad[u]) == c)
            {
                continue;
            }
            bad[u] = static_cast<char>(c);
            // rfind at position 0 is a prefix test. Only load refusals count, not run failures or
            // results.
            if (env.LoadAndRun(bad).rfind("error: invalid", 0) == 0)
            {
                ++iRefused;
            }
            // Without resetting, earlier runs would use up the budget of later ones.
            env.state.ResetTicks();
            env.state.SetInstructionBudget(20000);
        }
    }
    // At least one damaged file must be refused at load.
    EXPECT_GT(iRefused, 0);
}

// Operands the checks must catch, each written into one instruction of a small function that is saved again.
TEST(SquirrelBytecode, ChecksOperands)
{
    Env env;
    std::string good = env.Save("local a = 1; local b = a + 2; return b;");
    struct Case
    {
        bool m_bLast; // change the last instruction instead of the first
        uint8_t m_uOp;
        uint16_t m_uA;
        uint32_t m_uBx;
        const char* szError;
    };
    const Case kCases[] = {
        {false, Sq::OP_LOADINT, 0x7000, 0, "register out of range"},
        {false, 0xEE, 0, 0, "unknown opcode"},
        {false, Sq::OP_JMP, 0, 1000, "jump out of the function"},
        {false, Sq::OP_JMP, 0, static_cast<uint32_t>(-2), "jump out of the function"},
        {false, Sq::OP_PUSHTRAP, 0, static_cast<uint32_t>(-1), "jump out of the function"},
        {false, Sq::OP_LOADK, 0, 999, "constant out of range"},
        {false, Sq::OP_GETNAME, 0, 999, "constant out of range"},
        {false, Sq::OP_GETOUTER, 0, 0, "outer out of range"},
        {false, Sq::OP_CLOSURE, 0, 0, "function out of range"},
        {false, Sq::OP_CALL, 0, 0, "a call without 'this'"},
        {false, Sq::OP_CMPJMP, 0, 0, "without its jump"},
        {false, Sq::OP_FOREACH, 0x7FF0, 0, "register out of range"},
        {true, Sq::OP_LOADNULL, 0, 0, "runs past its end"},
    };
    for (const Case& c : kCases)
    {
        Sq::Value copy;
        std::string error, data;
        ASSERT_TRUE(Sq::LoadClosure(&env.state, good, copy, error)) << error;
        auto& code = copy.Clo()->Proto()->m_vCode;
        // Replacing the last instruction with LOADNULL means the function no longer ends properly.
        Sq::Instr& instr = c.m_bLast ? code.back() : code.front();
        instr.m_uOp = c.m_uOp;
        instr.m_uA = c.m_uA;
        instr.m_uBx = c.m_uBx;
        // Saving accepts the changed code. It is the load that has to reject it.
        ASSERT_TRUE(Sq::SaveClosure(copy, data, error)) << error;
        // Load errors carry a prefix, so only a substring of the message is compared.
        EXPECT_NE(env.LoadAndRun(data).find(c.szError), std::string::npos) << c.szError;
    }
}
} // namespace
