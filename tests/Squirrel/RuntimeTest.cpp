// The runtime seen from the host: calls, errors with their stack, limits, collection, natives and instances.
#include "SqLib.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each test gets its own CState with a root table and one VM on it, with the base library
// registered.
class SquirrelRuntime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Print and error output both go into m_sOutput, so tests read everything the script
        // emitted from one string.
        m_State.m_fnPrint = [this](std::string_view s) { m_sOutput.append(s); };
        m_State.m_fnError = [this](std::string_view s) { m_sOutput.append(s); };
        // The root table is made first because the VM is constructed with it.
        m_Root = Sq::Value(new Sq::CTable(&m_State));
        m_Thread = Sq::Value(new Sq::CVM(&m_State, m_Root));
        Sq::RegisterBaseLib(Vm());
    }
    void TearDown() override
    {
        // Releases the thread before the root, the reverse of how SetUp made them.
        m_Thread.SetNull();
        m_Root.SetNull();
    }
    Sq::CVM& Vm() { return *m_Thread.Thr(); }
    // Compiles and runs source; returns false with the error text in m_sError on failure.
    bool Run(std::string_view source, Sq::Value* pResult = nullptr)
    {
        Sq::Value closure;
        // A compile error is written into m_sError through the out parameter; the closure is
        // called with the root as 'this' and no arguments.
        if (!Vm().Compile(source, "test.nut", closure, &m_sError))
        {
            return false;
        }
        if (!Vm().Call(closure, m_Root, nullptr, 0, pResult))
        {
            // A runtime error is read from the VM's m_LastError and turned into text.
            m_sError = Vm().ToStdString(Vm().m_LastError);
            return false;
        }
        return true;
    }
    // Looks a name up in the root table, as scripts see it through '::'.
    Sq::Value Global(std::string_view name)
    {
        Sq::Value v;
        m_Root.Tab()->Get(m_State.NewString(name), v);
        return v;
    }

    // Declared first, so m_State is destroyed after the values below that point into it.
    Sq::CState m_State;
    Sq::Value m_Root;
    Sq::Value m_Thread;
    std::string m_sOutput;
    std::string m_sError;
};

TEST_F(SquirrelRuntime, HostCallsScriptFunctionWithArgumentsAndResult)
{
    // The script defines mul as a root global, which Global then reads back.
    ASSERT_TRUE(Run("function mul(a, b) { return a * b; }"));
    Sq::Value args[2] = {Sq::Value::FromInt(6), Sq::Value::FromFloat(1.5f)};
    Sq::Value result;
    // An integer times a float gives the float 9.0. Top() of 0 afterwards shows the host call left
    // the VM stack balanced.
    ASSERT_TRUE(Vm().Call(Global("mul"), m_Root, args, 2, &result));
    EXPECT_EQ(result.m_eType, Sq::EType::Float);
    EXPECT_FLOAT_EQ(result.m_f, 9.0f);
    EXPECT_EQ(Vm().Top(), 0);
}

TEST_F(SquirrelRuntime, CompileErrorsCarrySourceLineAndColumn)
{
    std::string seen;
    int iLine = 0, iColumn = 0;
    // The callback gets the message already prefixed with "source:line:column" and, separately,
    // the source name and position.
    m_State.m_fnCompileError = [&](std::string_view message, std::string_view source, int line, int column)
    {
        seen = std::string(source) + "|" + std::string(message);
        iLine = line;
        iColumn = column;
    };
    // Column 16 is the ';' in "local b = (a + ;", counting from 1, where an operand was expected.
    EXPECT_FALSE(Run("local a = 1;\nlocal b = (a + ;\n"));
    EXPECT_EQ(m_sError, "test.nut:2:16: expression expected");
    EXPECT_EQ(iLine, 2);
    EXPECT_EQ(iColumn, 16);
    EXPECT_EQ(seen, "test.nut|test.nut:2:16: expression expected");
    EXPECT_FALSE(Run("while (1) { \"unterminated }"));
    EXPECT_NE(m_sError.find("test.nut:1:"), std::string::npos);
}

TEST_F(SquirrelRuntime, RuntimeErrorKeepsCallStackForTheHost)
{
    EXPECT_FALSE(Run("function inner() {\n  local x = null;\n  return x.field;\n}\nfunction outer() { local v = "
                     "inner(); return v; }\nouter();"));
    EXPECT_EQ(m_sError, "the index 'field' does not exist");
    const auto& stack = Vm().m_vLastStack;
    ASSERT_GE(stack.size(), 3u);
    EXPECT_EQ(stack[0].m_sFunction, "inner");
    EXPECT_EQ(stack[0].m_iLine, 3);
    EXPECT_EQ(stack[1].m_sFunction, "outer");
    EXPECT_EQ(stack[2].m_sFunction, "main");
    EXPECT_EQ(stack[2].m_sSource, "test.nut");
}

TEST_F(SquirrelRuntime, LimitsEndRunawayScripts)
{
    struct Case
    {
        const char* m_szSource;
        const char* m_szError;
    };
    // Plain script recursion exhausts the script stack, while recursion through a _get delegate
    // and through nested thread calls runs out of native depth, each with its own message.
    const Case cases[] = {
        {"function f(n) { return f(n + 1) + 1; } f(0);", "stack overflow"},
        {"local t = {}; t.setdelegate({ _get = function(k) { return this[k + \"x\"]; } }); t.a;",
         "native stack overflow"},
        {"function f() { newthread(f).call(); } f();", "native stack overflow"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Run(c.m_szSource)) << c.m_szSource;
        EXPECT_EQ(m_sError, c.m_szError) << c.m_szSource;
    }
}

TEST_F(SquirrelRuntime, CallDepthStopsAtItsLimit)
{
    // Small frames, so that the call depth runs out before the value stack does: the error comes with exactly the
    // deepest nesting allowed, however the frame storage grew on the way.
    EXPECT_FALSE(Run("function g() { return 1 + g(); } g();"));
    EXPECT_EQ(m_sError, "stack overflow");
    // The recorded stack has exactly kMaxCallDepth frames.
    EXPECT_EQ(Vm().m_vLastStack.size(), Sq::CVM::kMaxCallDepth);
}

TEST_F(SquirrelRuntime, AReturningFrameReleasesWhatOnlyItHeld)
{
    // Creates ::w in the root so the '=' inside f can assign it.
    ASSERT_TRUE(Run("::w <- null;"));
    // Frames of sizes around the rounds the release pass takes (eight, four, two, one slots), the only reference to a
    // table in the first, a middle or the last local; and 'this' held by the frame alone, dying or kept by others.
    for (int iLocals : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17})
    {
        for (int iAt : {0, iLocals / 2, iLocals - 1})
        {
            std::string source = "function f() {";
            for (int n = 0; n < iLocals; ++n)
            {
                // For 3 locals with the table at 1 this builds "local a0 = 0; local a1 = {}; local
                // a2 = 2;"; the script's result is whether the weak reference went null once f
                // returned.
                source += " local a" + std::to_string(n) + " = " + (n == iAt ? "{}" : std::to_string(n)) + ";";
            }
            // The locals declared last take over the registers the weakref call used, so the table is left the
            // only counted value in the frame besides 'this'.
            source += " ::w = a" + std::to_string(iAt) +
                      ".weakref(); local t0 = 0; local t1 = 0; local t2 = 0; local t3 = 0; return 0; } f();"
                      " return ::w == null;";
            Sq::Value result;
            ASSERT_TRUE(Run(source, &result)) << m_sError;
            EXPECT_TRUE(result.m_eType == Sq::EType::Bool && result.m_b) << iLocals << " locals, table in " << iAt;
        }
    }
    // A 'this' held only by the call dies once f returns; one also held by ::keep must stay alive.
    const struct
    {
        const char* m_szSource;
        bool m_bDies;
    } cases[] = {
        {"class C { function f() { ::w = this.weakref(); local a = 1; return a; } } C().f(); return ::w == null;",
         true},
        {"class C { function f() { ::w = this.weakref(); return 1; } } ::keep <- C(); ::keep.f(); return ::w == null;",
         false},
    };
    for (const auto& c : cases)
    {
        Sq::Value result;
        ASSERT_TRUE(Run(c.m_szSource, &result)) << m_sError;
        EXPECT_TRUE(result.m_eType == Sq::EType::Bool && result.m_b == c.m_bDies) << c.m_szSource;
    }
}

TEST_F(SquirrelRuntime, InstructionBudgetCannotBeCaughtByScripts)
{
    // The budget error must escape the script's own try/catch, which would otherwise swallow it
    // and loop forever.
    m_State.SetInstructionBudget(10000);
    EXPECT_FALSE(Run("while (true) { try { while (true) {} } catch (e) {} }"));
    EXPECT_EQ(m_sError, "instruction limit exceeded");
}

TEST_F(SquirrelRuntime, MemoryBudgetTurnsIntoScriptError)
{
    // Allows 8 MiB above current use; the string doubles until it crosses that.
    Sq::MemoryBudget::s_uLimit = Sq::MemoryBudget::s_uUsed + 8 * 1024 * 1024;
    bool bOk = Run("local s = \"0123456789\"; while (true) s += s;");
    // Puts the limit back to 0 straight after the run, before any check can end the test.
    Sq::MemoryBudget::s_uLimit = 0;
    EXPECT_FALSE(bOk);
    EXPECT_EQ(m_sError, "out of memory");
    // After the out-of-memory error the same VM still runs scripts and prints.
    EXPECT_TRUE(Run("print(\"still usable\");"));
    EXPECT_EQ(m_sOutput, "still usable");
    // Requests far too large to allocate report "out of memory" on their own, with the limit back
    // at 0.
    EXPECT_FALSE(Run("array(1 << 62);"));
    EXPECT_EQ(m_sError, "out of memory");
    EXPECT_FALSE(Run("[].resize(0x7FFFFFFFFFFFFFFF);"));
    EXPECT_EQ(m_sError, "out of memory");
}

TEST_F(SquirrelRuntime, CollectorFreesCyclesButNotHostHeldObjects)
{
    // ::keep refers to itself and stays reachable from the root; the local table 'a' refers to
    // itself and becomes unreachable once a is nulled.
    ASSERT_TRUE(Run("::keep <- {}; ::keep.me <- ::keep; local a = {}; a.me <- a; a = null;"));
    Sq::Value held = Global("keep");
    ASSERT_TRUE(Run("delete ::keep;"));
    // The state's own reference is taken before the host's Value is dropped, so the table removed
    // from the root stays alive.
    m_State.AddRef(held);
    held.SetNull();
    // One object is freed, the unreachable local cycle; the host-held table survives.
    EXPECT_EQ(m_State.CollectGarbage(nullptr), 1);
    Sq::Value again;
    ASSERT_TRUE(Run("return 0;", &again));
    // A second collection finds nothing new.
    EXPECT_EQ(m_State.CollectGarbage(nullptr), 0);
}

TEST_F(SquirrelRuntime, ClosuresShareCapturedVariablesAndTheirCyclesAreFreed)
{
    // Two closures and a bound copy of one see the same variable, open or closed.
    ASSERT_TRUE(Run("local a = 1, b = 10;\n"
                    "local inc = function() { a++; b++; }, get = function() { return a * 100 + b; };\n"
                    "local bound = get.bindenv({});\n"
                    "inc(); print(get() + \" \" + bound() + \"\\n\");\n"
                    "function pair() { local n = 0; return [function() { return ++n; }, function() { return n; }]; }\n"
                    "local p = pair(), q = p[1].bindenv({});\n"
                    "p[0](); p[0](); print(p[1]() + \" \" + q() + \"\\n\");"));
    // inc turns a into 2 and b into 11, so get gives 211 and the bound copy agrees; two calls to
    // p[0] make n 2 for both readers.
    EXPECT_EQ(m_sOutput, "211 211\n2 2\n");
    // Returning a captured variable leaves its value to the closures that hold it.
    m_sOutput.clear();
    ASSERT_TRUE(Run("function keep() { local t = { v = 5 }; ::later <- function() { return t; }; return t; }\n"
                    "local n = keep().v; print(n + \" \" + later().v + \"\\n\");"));
    EXPECT_EQ(m_sOutput, "5 5\n");
    // A closure that captures the variable holding it forms a cycle with that variable: the collector frees both,
    // and the memory the captured variables took is given back.
    ASSERT_TRUE(Run("function knot() { local f; f = function() { return f; }; }"));
    Sq::Value knot = Global("knot");
    // Memory use is recorded before the calls.
    size_t uBefore = Sq::MemoryBudget::s_uUsed;
    for (int n = 0; n < 100; ++n)
    {
        ASSERT_TRUE(Vm().Call(knot, m_Root, nullptr, 0, nullptr));
    }
    // Each call leaves at least one Value of captured storage behind.
    EXPECT_GE(Sq::MemoryBudget::s_uUsed, uBefore + 100 * sizeof(Sq::Value));
    // 200 objects are freed, a closure and its captured variable for each of the 100 calls, and
    // memory use returns exactly to where it started.
    EXPECT_EQ(m_State.CollectGarbage(nullptr), 200);
    EXPECT_EQ(Sq::MemoryBudget::s_uUsed, uBefore);
}

TEST_F(SquirrelRuntime, NativeClosureReadsItsFreeVariablesAndTypeMask)
{
    // The native adds its first free variable to Arg(2), the first argument a script passes.
    auto fn = [](Sq::CVM& vm) -> Sq::Int { return vm.Return(Sq::Value::FromInt(vm.Outer(0).m_i + vm.Arg(2).m_i)); };
    // A count of 2 and the mask ".i" cover 'this' and one integer; the messages below count only
    // the script's own arguments.
    Sq::Value native = Sq::NewNativeClosure(&m_State, fn, "addOuter", 2, ".i");
    // The free variable is added after creation and read back as Outer(0).
    native.NClo()->m_vOuters.push_back(Sq::Value::FromInt(100));
    m_Root.Tab()->NewSlot(m_State.NewString("addOuter"), native);
    Sq::Value result;
    ASSERT_TRUE(Run("return addOuter(5);", &result));
    EXPECT_EQ(result.m_i, 105);
    EXPECT_FALSE(Run("addOuter(\"x\");"));
    EXPECT_EQ(m_sError, "parameter 1 has an invalid type 'string' ; expected: 'integer'");
    EXPECT_FALSE(Run("addOuter();"));
    EXPECT_EQ(m_sError, "wrong number of parameters (0 passed, 1 required)");
}

// Counts how often the release hook ran; the hook reaches it through the instance's user pointer.
int g_iReleased = 0;

TEST_F(SquirrelRuntime, InstanceReleaseHookRunsWhenTheLastReferenceGoes)
{
    ASSERT_TRUE(Run("class Thing { value = 1; constructor() { value = 2; } }"));
    Sq::Value cls = Global("Thing");
    // Static, so the address used as the class's type tag stays valid for the whole run.
    static int s_iTag;
    cls.Cls()->m_pTypeTag = &s_iTag;
    g_iReleased = 0;
    // The instance is created without running the constructor, so the field keeps its declared
    // value 1.
    Sq::Value inst = Vm().CreateInstance(cls.Cls());
    inst.Inst()->m_pUserPointer = &g_iReleased;
    // A lambda with no captures, so it converts to the plain function pointer the hook needs; it
    // gets its state only through p.
    inst.Inst()->m_pHook = [](void* p, Sq::Int) -> Sq::Int
    {
        ++*static_cast<int*>(p);
        return 0;
    };
    Sq::Value field;
    ASSERT_TRUE(Vm().Get(inst, m_State.NewString("value"), field, false, false));
    EXPECT_EQ(field.m_i, 1) << "created without running the constructor";
    m_Root.Tab()->NewSlot(m_State.NewString("held"), inst);
    inst.SetNull();
    // The root still holds the instance, so dropping the host's Value must not run the hook.
    EXPECT_EQ(g_iReleased, 0);
    ASSERT_TRUE(Run("held = null;"));
    // Clearing the last reference from script runs the hook exactly once.
    EXPECT_EQ(g_iReleased, 1);
}

TEST_F(SquirrelRuntime, ThreadSuspendsAndWakesFromTheHost)
{
    ASSERT_TRUE(Run("::t <- newthread(function(a) { local b = suspend(a * 2); return a + b; });"));
    Sq::Value t = Global("t");
    Sq::Value arg = Sq::Value::FromInt(20), out;
    // suspend hands a * 2 = 40 back to the host, and the thread stays suspended.
    ASSERT_TRUE(t.Thr()->StartThread(&arg, 1, out));
    EXPECT_EQ(out.m_i, 40);
    EXPECT_EQ(t.Thr()->m_eThreadState, Sq::EThreadState::Suspended);
    // WakeUp makes suspend return 1, so the thread returns 20 + 1 and ends idle.
    ASSERT_TRUE(t.Thr()->WakeUp(Sq::Value::FromInt(1), false, out));
    EXPECT_EQ(out.m_i, 21);
    EXPECT_EQ(t.Thr()->m_eThreadState, Sq::EThreadState::Idle);
}

TEST_F(SquirrelRuntime, ErrorHandlerSeesUncaughtErrorsOnly)
{
    // The handler records every error it receives into ::seen.
    ASSERT_TRUE(Run("::seen <- []; seterrorhandler(function(e) { ::seen.append(e); });"));
    EXPECT_TRUE(Run("try { throw \"caught\"; } catch (e) {}"));
    EXPECT_FALSE(Run("throw \"uncaught\";"));
    Sq::Value seen = Global("seen");
    // Only the uncaught throw reached the handler, since the caught one was handled inside the
    // script.
    ASSERT_EQ(seen.Arr()->m_vValues.size(), 1u);
    EXPECT_EQ(seen.Arr()->m_vValues[0].Str()->View(), "uncaught");
}
} // namespace
