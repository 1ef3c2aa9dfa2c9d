// The embedding interface as a host binding uses it: environments, stack calls, native classes and closures,
// threads driven from the host, error reporting and handles across collections.
#include "SqStdLib.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each test gets a fresh state with one root table and one thread that has the base and standard
// libraries registered. Printed text and error text both land in m_sOutput, so a test can compare
// what scripts wrote.
class SquirrelApi : public ::testing::Test
{
protected:
    // The print and error callbacks are set before the libraries are registered. The root table is
    // created before the thread because the thread is constructed with it.
    void SetUp() override
    {
        m_State.m_fnPrint = [this](std::string_view s) { m_sOutput.append(s); };
        m_State.m_fnError = [this](std::string_view s) { m_sOutput.append(s); };
        m_Root = Sq::Value(new Sq::CTable(&m_State));
        m_Thread = Sq::Value(new Sq::CVM(&m_State, m_Root));
        Sq::RegisterBaseLib(Vm());
        Sq::RegisterStdLib(Vm());
    }
    // The reference stays valid only while m_Thread holds the thread.
    Sq::CVM& Vm() { return *m_Thread.Thr(); }
    // Compiles and runs source with the root table as 'this'; with bPushResult the result is left on the stack.
    bool Run(Sq::CVM& vm, std::string_view source, bool bPushResult = false)
    {
        // A failed compile leaves nothing on the stack, so the function returns without popping
        // anything.
        if (!Sq::CompileBuffer(vm, source, "api.nut", true))
        {
            m_sError = vm.ToStdString(vm.m_LastError);
            return false;
        }
        // The root table is the single argument, the call's 'this', which is why CallTop is given
        // a count of 1.
        Sq::PushRootTable(vm);
        bool bOk = Sq::CallTop(vm, 1, bPushResult, true);
        // The compiled closure is still on the stack after the call. With a result the stack is
        // [closure, result], and removing -2 leaves only the result. Otherwise the closure is at
        // -1.
        Sq::Remove(vm, bOk && bPushResult ? -2 : -1);
        if (!bOk)
        {
            // Scripts can throw any value, so an error that is not a string gets a placeholder
            // text.
            m_sError = vm.m_LastError.IsString() ? std::string(vm.m_LastError.Str()->View()) : "(non-string)";
        }
        return bOk;
    }
    bool Run(std::string_view source, bool bPushResult = false) { return Run(Vm(), source, bPushResult); }
    // Stores the value on top (popped) in the root table under name.
    static void SetGlobal(Sq::CVM& vm, std::string_view name)
    {
        // Trace with the value v on top: push root gives [v, root]. Push name gives [v, root,
        // name]. PushCopy(-3) gives [v, root, name, v]. NewSlot on root takes the key and value,
        // which leaves [v, root] for Pop(2).
        Sq::PushRootTable(vm);
        vm.Push(vm.NewString(name));
        Sq::PushCopy(vm, -3);
        // A failed ASSERT here returns only from SetGlobal, not from the calling test.
        ASSERT_TRUE(Sq::NewSlot(vm, -3, false));
        vm.Pop(2);
    }
    Sq::Value PopResult(std::string_view source)
    {
        EXPECT_TRUE(Run(source, true)) << m_sError;
        // After a failed run the stack may be empty, so a null value is returned instead of
        // popping.
        return Sq::GetTop(Vm()) > 0 ? Sq::PopValue(Vm()) : Sq::Value();
    }

    // Members are destroyed in reverse order, so the root and the thread are released while the
    // state still exists.
    Sq::CState m_State;
    Sq::Value m_Root;
    Sq::Value m_Thread;
    std::string m_sOutput;
    std::string m_sError;
};

// ---- a native class as the binding defines one ----

struct Widget
{
    int m_iValue = 0;
    // This points at a counter owned by the test, which ReleaseWidget increments.
    int* m_pReleased = nullptr;
};
// The same tag is given when the class is created and when an instance's pointer is read back.
const char kWidgetTag[] = "Widget";

// The hook ignores its second argument and counts one release per call.
Sq::Int ReleaseWidget(void* pUser, Sq::Int)
{
    auto* p = static_cast<Widget*>(pUser);
    ++*p->m_pReleased;
    return 1;
}

// Stack slot 1 is 'this'.
Sq::Int WidgetValue(Sq::CVM& vm)
{
    void* pUser = nullptr;
    // Two cases fail here: a 'this' whose class has another tag, and an instance made by script,
    // which has a null pointer. Both report the same message.
    if (!Sq::GetInstanceUp(vm, 1, &pUser, kWidgetTag) || !pUser)
    {
        return Sq::ThrowError(vm, "the object is not a class instance");
    }
    return vm.Return(Sq::Value::FromInt(static_cast<Widget*>(pUser)->m_iValue));
}

TEST_F(SquirrelApi, NativeClassInstancesCarryTaggedPointersAndReleaseHooks)
{
    // The class stays at -3 while a key and a native closure are pushed above it, so NewSlot(-3)
    // adds the method to the class.
    ASSERT_TRUE(Sq::NewClassTop(Vm(), false));
    ASSERT_TRUE(Sq::SetTypeTag(Vm(), -1, kWidgetTag));
    Vm().Push(Vm().NewString("value"));
    Sq::NewNativeClosureTop(Vm(), WidgetValue, 0);
    ASSERT_TRUE(Sq::SetNativeClosureName(Vm(), -1, "value"));
    // This check still lets a blob through as 'this', as the call further down shows. That is why
    // WidgetValue checks the tag itself.
    ASSERT_TRUE(Sq::SetParamsCheck(Vm(), -1, 1, "x"));
    ASSERT_TRUE(Sq::NewSlot(Vm(), -3, false));
    SetGlobal(Vm(), "Widget");

    int iReleased = 0;
    Widget widget{7, &iReleased};
    // The class is read back through the script so the host holds its own reference, used to
    // create the instance and to compare class identity.
    Sq::Value cls = PopResult("return Widget;");
    Vm().Push(cls);
    // Stack is now [cls, instance].
    ASSERT_TRUE(Sq::CreateInstanceTop(Vm(), -1));
    ASSERT_TRUE(Sq::SetInstanceUp(Vm(), -1, &widget));
    ASSERT_TRUE(Sq::SetReleaseHook(Vm(), -1, ReleaseWidget));
    void* pSeen = nullptr;
    EXPECT_FALSE(Sq::GetInstanceUp(Vm(), -1, &pSeen, Sq::kBlobTypeTag)) << "another class's tag is refused";
    ASSERT_TRUE(Sq::GetInstanceUp(Vm(), -1, &pSeen, kWidgetTag));
    EXPECT_EQ(pSeen, &widget);
    // PushClassOf gives [cls, inst, class]. InstanceOfTop leaves all three in place, so the class,
    // the instance and cls are then removed one after another.
    ASSERT_TRUE(Sq::PushClassOf(Vm(), -1));
    EXPECT_TRUE(Sq::InstanceOfTop(Vm()));
    EXPECT_TRUE(Sq::RawSame(Sq::PopValue(Vm()), cls));
    // inst is the host's reference to the instance.
    Sq::Value inst = Sq::PopValue(Vm());
    Vm().Pop(1);

    // The same instance goes to the script twice: identity holds, and the constructor never ran.
    Vm().Push(inst);
    SetGlobal(Vm(), "a");
    Vm().Push(inst);
    SetGlobal(Vm(), "b");
    Sq::Value same = PopResult("return [a == b, a.value(), typeof a, a instanceof Widget];");
    ASSERT_EQ(same.m_eType, Sq::EType::Array);
    // Element 2, the typeof result, is not checked.
    EXPECT_TRUE(same.Arr()->m_vValues[0].m_b);
    EXPECT_EQ(same.Arr()->m_vValues[1].m_i, 7);
    EXPECT_TRUE(same.Arr()->m_vValues[3].m_b);

    // A script-made instance has no native object, and a method called on a foreign 'this' is refused.
    EXPECT_FALSE(Run("Widget().value();"));
    EXPECT_EQ(m_sError, "the object is not a class instance");
    EXPECT_FALSE(Run("Widget.value.call(blob(1));"));
    EXPECT_EQ(m_sError, "the object is not a class instance");

    // No collection is requested. The hook runs once the host reference and both globals are
    // dropped, exactly once.
    inst.SetNull();
    ASSERT_TRUE(Run("a = null; b = null;"));
    EXPECT_EQ(iReleased, 1);
}

// ---- native closures: free variables, names, parameter checks ----

Sq::Int Describe(Sq::CVM& vm)
{
    // Free variables: a prefix and a counter the closure keeps between calls.
    Sq::Value& count = vm.Outer(1);
    // count refers to the stored free variable, so the increment persists between calls.
    count.SetInt(count.m_i + 1);
    // Outer(0) is the prefix, pushed first. Arg(2) is the first script argument after 'this'.
    // describe("a") makes "item a#1", then describe(5) makes "item 5#2".
    std::string text = vm.ToStdString(vm.Outer(0)) + vm.ToStdString(vm.Arg(2)) + "#" + std::to_string(count.m_i);
    return vm.Return(vm.NewString(text));
}

TEST_F(SquirrelApi, NativeClosuresKeepFreeVariablesAndCheckTheirParameters)
{
    Vm().Push(Vm().NewString("item "));
    Vm().Push(Sq::Value::FromInt(0));
    Sq::NewNativeClosureTop(Vm(), Describe, 2);
    EXPECT_EQ(Sq::GetTop(Vm()), 1) << "the free variables were popped";
    ASSERT_TRUE(Sq::SetNativeClosureName(Vm(), -1, "describe"));
    // The count of 2 includes 'this', which '.' accepts as any type. The argument must be a string
    // or an integer. The messages below report counts without 'this'.
    ASSERT_TRUE(Sq::SetParamsCheck(Vm(), -1, 2, ".s|i"));
    // An invalid mask makes the call return false.
    EXPECT_FALSE(Sq::SetParamsCheck(Vm(), -1, 2, ".q")) << "unknown mask letter";
    SetGlobal(Vm(), "describe");

    Sq::Value result = PopResult("describe(\"a\"); return describe(5);");
    EXPECT_EQ(result.Str()->View(), "item 5#2");
    struct Case
    {
        const char* m_szSource;
        const char* m_szError;
    };
    const Case cases[] = {
        {"describe();", "wrong number of parameters (0 passed, 1 required)"},
        {"describe(1, 2);", "wrong number of parameters (2 passed, 1 required)"},
        {"describe(1.5);", "parameter 1 has an invalid type 'float' ; expected: 'integer|string'"},
        {"describe(null);", "parameter 1 has an invalid type 'null' ; expected: 'integer|string'"},
    };
    // Each case runs in its own Run call, and m_sError is overwritten by each failure.
    for (const Case& c : cases)
    {
        EXPECT_FALSE(Run(c.m_szSource)) << c.m_szSource;
        EXPECT_EQ(m_sError, c.m_szError) << c.m_szSource;
    }
    // The error names the native in the call stack.
    ASSERT_FALSE(Vm().m_vLastStack.empty());
    // The stack is listed innermost first, so the last entry is the script's top-level function.
    EXPECT_EQ(Vm().m_vLastStack.back().m_sFunction, "main");
}

// ---- environments: threads of one state with their own root and constant tables ----

TEST_F(SquirrelApi, EnvironmentsHaveTheirOwnRootAndConstantTables)
{
    // Each environment is a thread of the same state with a stack of at least the requested size.
    Sq::Value envA = Sq::NewEnvironmentThread(Vm(), 1024);
    Sq::Value envB = Sq::NewEnvironmentThread(Vm(), 1024);
    Sq::CVM& a = *envA.Thr();
    Sq::CVM& b = *envB.Thr();
    EXPECT_GE(a.m_vStack.size(), 1024u);

    // Each environment's root table gets a copy of chosen shared slots.
    for (const char* szName : {"print", "format", "getroottable"})
    {
        Sq::PushRootTable(Vm());
        Vm().Push(Vm().NewString(szName));
        // RawGet replaces the key with the value, giving [root, fn]. The function is popped, then
        // the root.
        ASSERT_TRUE(Sq::RawGet(Vm(), -2));
        Sq::Value fn = Sq::PopValue(Vm());
        Vm().Pop(1);
        for (Sq::CVM* pEnv : {&a, &b})
        {
            Sq::PushRootTable(*pEnv);
            pEnv->Push(pEnv->NewString(szName));
            pEnv->Push(fn);
            ASSERT_TRUE(Sq::NewSlot(*pEnv, -3, false));
            // NewSlot took the key and value, so only the environment's root remains to pop.
            pEnv->Pop(1);
        }
    }

    // Constant tables: each environment clones the shared one and installs it while it runs.
    Sq::PushConstTable(Vm());
    // The shared constant table stays at -1 while it is cloned twice, and each clone is popped
    // into its own handle.
    ASSERT_TRUE(Sq::PushClone(Vm(), -1));
    Sq::Value constA = Sq::PopValue(Vm());
    ASSERT_TRUE(Sq::PushClone(Vm(), -1));
    Sq::Value constB = Sq::PopValue(Vm());
    Vm().Pop(1);
    // The slot is added on the table object directly, without the stack.
    constA.Tab()->NewSlot(m_State.NewString("LIMIT"), Sq::Value::FromInt(10));
    constB.Tab()->NewSlot(m_State.NewString("LIMIT"), Sq::Value::FromInt(20));

    a.Push(constA);
    ASSERT_TRUE(Sq::SetConstTable(a));
    ASSERT_TRUE(Run(a, "shared <- \"a\"; print(format(\"%d \", LIMIT));"));
    b.Push(constB);
    ASSERT_TRUE(Sq::SetConstTable(b));
    ASSERT_TRUE(Run(b, "print(format(\"%d \", LIMIT)); print(\"shared\" in getroottable());"));
    // "10 " comes from a and "20 " from b. "false" follows because 'shared' was created in a's
    // root table, not b's.
    EXPECT_EQ(m_sOutput, "10 20 false");
    EXPECT_FALSE(Run(b, "blob(1);")) << "only the copied slots are there";
    EXPECT_EQ(m_sError, "the index 'blob' does not exist");
}

// ---- compiling ----

TEST_F(SquirrelApi, CompilesFromAReaderAndReportsErrorsOnlyWhenAsked)
{
    // The reader hands out one code point per call. The compiled string comes back as their UTF-8
    // bytes.
    std::u32string text = U"return \"\u00e9\u20ac\";";
    size_t uPos = 0;
    // Returning 0 marks the end of the input.
    auto reader = [&]() -> int { return uPos < text.size() ? static_cast<int>(text[uPos++]) : 0; };
    ASSERT_TRUE(Sq::CompileReader(Vm(), reader, "reader.nut", true));
    Sq::PushRootTable(Vm());
    // The stack is [closure, result]: the result is popped, then the closure.
    ASSERT_TRUE(Sq::CallTop(Vm(), 1, true, true));
    EXPECT_EQ(Sq::PopValue(Vm()).Str()->View(), "\xC3\xA9\xE2\x82\xAC");
    Vm().Pop(1);

    int iReported = 0;
    std::string message;
    // The callback only runs when the last argument of CompileBuffer is true, as the quiet and
    // loud compiles show.
    m_State.m_fnCompileError = [&](std::string_view text, std::string_view source, int line, int column)
    {
        ++iReported;
        message =
            std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column) + " " + std::string(text);
    };
    EXPECT_FALSE(Sq::CompileBuffer(Vm(), "local x = ;", "quiet.nut", false));
    EXPECT_EQ(iReported, 0);
    EXPECT_FALSE(Sq::CompileBuffer(Vm(), "local x = ;", "loud.nut", true));
    EXPECT_EQ(iReported, 1);
    // The text passed in already carries source:line:column, so the prefix appears twice. Column
    // 11 is the ';' in "local x = ;".
    EXPECT_EQ(message, "loud.nut:1:11 loud.nut:1:11: expression expected");
    EXPECT_EQ(Sq::GetTop(Vm()), 0) << "nothing is pushed on failure";
}

// ---- errors: handler with the stack, thrown values, calls without raising ----

std::string g_sHandled;

// Arg(2) is the error value. Levels count up from 1, the innermost script function, until
// GetStackInfo fails. Returning 0 pushes nothing.
Sq::Int ErrorHandler(Sq::CVM& vm)
{
    g_sHandled = "sqvm: " + vm.ToStdString(vm.Arg(2)) + ".\n";
    Sq::StackInfo info;
    for (size_t uLevel = 1; Sq::GetStackInfo(vm, uLevel, info); ++uLevel)
    {
        g_sHandled += "[" + std::to_string(uLevel) + "]: function [" + info.m_sFunction + "()] " + info.m_sSource +
                      " line [" + std::to_string(info.m_iLine) + "]\n";
    }
    return 0;
}

TEST_F(SquirrelApi, ErrorHandlerReceivesTheStackOfAnUncaughtError)
{
    Sq::NewNativeClosureTop(Vm(), ErrorHandler, 0);
    // The handler is popped off the stack into the thread's handler slot.
    Vm().m_ErrorHandler = Sq::PopValue(Vm());
    g_sHandled.clear();
    EXPECT_FALSE(Run("function inner() {\n  throw \"broken\";\n}\nfunction outer() { inner(); }\nouter();"));
    EXPECT_EQ(g_sHandled, "sqvm: broken.\n"
                          "[1]: function [inner()] api.nut line [2]\n"
                          "[2]: function [outer()] api.nut line [4]\n"
                          "[3]: function [main()] api.nut line [5]\n");

    // Without raising, the handler stays quiet but the caller still sees the error.
    g_sHandled.clear();
    ASSERT_TRUE(Sq::CompileBuffer(Vm(), "throw \"quiet\";", "api.nut", true));
    Sq::PushRootTable(Vm());
    // The last argument false means the error is not raised, so the handler is skipped. The
    // closure stays on the stack.
    EXPECT_FALSE(Sq::CallTop(Vm(), 1, false, false));
    EXPECT_EQ(g_sHandled, "");
    Sq::PushLastError(Vm());
    EXPECT_EQ(Sq::PopValue(Vm()).Str()->View(), "quiet");
    Sq::ResetLastError(Vm());
    EXPECT_TRUE(Vm().m_LastError.IsNull());
    // This removes the closure that the failed call left.
    Vm().Pop(1);
    EXPECT_EQ(Sq::GetTop(Vm()), 0);
}

Sq::Int MissingProperty(Sq::CVM& vm)
{
    // Throwing null from _get is what turns a lookup into the "does not exist" error below.
    vm.Push(Sq::Value());
    return Sq::ThrowTop(vm);
}

TEST_F(SquirrelApi, NullThrownFromGetReadsAsAMissingIndex)
{
    // Stack: [ns, delegate]. SetDelegate takes the delegate off, leaving ns for SetGlobal.
    Sq::NewTable(Vm(), 4);
    Sq::NewTable(Vm());
    Vm().Push(Vm().NewString("_get"));
    Sq::NewNativeClosureTop(Vm(), MissingProperty, 0);
    ASSERT_TRUE(Sq::NewSlot(Vm(), -3, false));
    ASSERT_TRUE(Sq::SetDelegate(Vm(), -2));
    SetGlobal(Vm(), "ns");
    EXPECT_FALSE(Run("return ns.nothing;"));
    EXPECT_EQ(m_sError, "the index 'nothing' does not exist");
}

// ---- tables, arrays and blobs through the stack ----

TEST_F(SquirrelApi, TablesArraysAndBlobsThroughTheStack)
{
    Sq::NewTable(Vm(), 8);
    for (int i = 0; i < 3; ++i)
    {
        Vm().Push(Vm().NewString("k" + std::to_string(i)));
        Vm().Push(Sq::Value::FromInt(i * 10));
        // RawSet takes the key and value, which keeps the table at -3 for the next pair.
        ASSERT_TRUE(Sq::RawSet(Vm(), -3));
    }
    Vm().Push(Vm().NewString("k1"));
    // With true, the removed value is pushed. It is 10, the value stored for k1 (1 * 10).
    ASSERT_TRUE(Sq::DeleteSlot(Vm(), -2, true));
    EXPECT_EQ(Sq::PopValue(Vm()).m_i, 10);
    Vm().Push(Vm().NewString("k1"));
    // A failed RawGet still takes the key, which leaves the table at -1.
    EXPECT_FALSE(Sq::RawGet(Vm(), -2));
    EXPECT_EQ(Sq::SizeOf(Vm(), -1), 2);

    Sq::Int iSum = 0;
    int iEntries = 0;
    // Iteration starts from a null iterator. Each Next pushes a key and a value, Pop(2) removes
    // them, and the iterator is popped at the end. The sum is 0 + 20.
    Vm().Push(Sq::Value());
    while (Sq::Next(Vm(), -2))
    {
        iSum += Sq::StackAt(Vm(), -1).m_i;
        ++iEntries;
        Vm().Pop(2);
    }
    Vm().Pop(1);
    EXPECT_EQ(iEntries, 2);
    EXPECT_EQ(iSum, 20);

    // Get goes through the delegate, RawGet does not.
    Sq::NewTable(Vm());
    Vm().Push(Vm().NewString("inherited"));
    Vm().Push(Sq::Value::FromBool(true));
    ASSERT_TRUE(Sq::NewSlot(Vm(), -3, false));
    // SetDelegate takes the delegate off, leaving only the table for the lookups below.
    ASSERT_TRUE(Sq::SetDelegate(Vm(), -2));
    Vm().Push(Vm().NewString("inherited"));
    EXPECT_FALSE(Sq::RawGet(Vm(), -2));
    Vm().Push(Vm().NewString("inherited"));
    ASSERT_TRUE(Sq::Get(Vm(), -2));
    EXPECT_TRUE(Sq::PopValue(Vm()).m_b);
    Sq::PushDelegate(Vm(), -1);
    EXPECT_EQ(Sq::PopValue(Vm()).m_eType, Sq::EType::Table);
    // This removes the table itself, keeping the stack empty for the final check.
    Vm().Pop(1);

    Sq::NewArray(Vm());
    Vm().Push(Sq::Value::FromInt(5));
    ASSERT_TRUE(Sq::ArrayAppend(Vm(), -2));
    EXPECT_EQ(Sq::SizeOf(Vm(), -1), 1);
    EXPECT_FALSE(Sq::IsBlob(Vm(), -1));
    Vm().Pop(1);

    uint8_t* pData = nullptr;
    // CreateBlob pushes a 4-byte blob, and pData points into its storage.
    ASSERT_TRUE(Sq::CreateBlob(Vm(), 4, &pData));
    pData[0] = 0x2A;
    ASSERT_TRUE(Sq::IsBlob(Vm(), -1));
    SetGlobal(Vm(), "bytes");
    // The low byte of 0x0102, 0x02, lands at stream position 0 over the host's 0x2A, and the size
    // stays 4.
    Sq::Value result = PopResult("bytes.writen(0x0102, 'w'); return bytes;");
    Vm().Push(result);
    size_t uSize = 0;
    ASSERT_TRUE(Sq::GetBlob(Vm(), -1, &pData, &uSize));
    EXPECT_EQ(uSize, 4u);
    EXPECT_EQ(pData[0], 0x02) << "the script wrote over the host's byte at the stream position";
    Vm().Pop(1);
    EXPECT_EQ(Sq::GetTop(Vm()), 0);
}

// ---- threads suspended and woken from the host ----

Sq::Int Wait(Sq::CVM& vm)
{
    // The value given to SuspendThread goes out to whoever started or woke the thread. The value
    // passed when waking becomes wait's return.
    return Sq::SuspendThread(vm, vm.Arg(2));
}

TEST_F(SquirrelApi, HostWakesAThreadThatANativeSuspended)
{
    Sq::NewNativeClosureTop(Vm(), Wait, 0);
    SetGlobal(Vm(), "wait");
    ASSERT_TRUE(Run("::log <- []; ::t <- newthread(function(n) { for (local i = 0; i < n; ++i) ::log.append(wait(i "
                    "* 100)); return \"done\"; });"));
    Sq::Value t = PopResult("return ::t;");
    Sq::CVM& thread = *t.Thr();
    Sq::Value arg = Sq::Value::FromInt(3), out;
    // With n = 3, the thread runs to wait(0) and suspends, so out is 0.
    ASSERT_TRUE(Sq::StartThread(thread, &arg, 1, &out));
    EXPECT_EQ(out.m_i, 0);
    // Each wake with i makes wait return i, which is appended to the log. The next wait(i * 100)
    // then hands out 100, then 200.
    for (int i = 1; i <= 2; ++i)
    {
        ASSERT_EQ(thread.m_eThreadState, Sq::EThreadState::Suspended);
        ASSERT_TRUE(Sq::WakeUpThread(thread, Sq::Value::FromInt(i), &out));
        EXPECT_EQ(out.m_i, i * 100);
    }
    // Waking with 3 appends it, ends the loop at n, and returns "done". The log is then [1, 2, 3].
    ASSERT_TRUE(Sq::WakeUpThread(thread, Sq::Value::FromInt(3), &out));
    EXPECT_EQ(out.Str()->View(), "done");
    EXPECT_EQ(thread.m_eThreadState, Sq::EThreadState::Idle);
    EXPECT_FALSE(Sq::WakeUpThread(thread, Sq::Value(), &out)) << "an idle thread cannot be woken";
    Sq::Value log = PopResult("return ::log;");
    ASSERT_EQ(log.Arr()->m_vValues.size(), 3u);
    EXPECT_EQ(log.Arr()->m_vValues[2].m_i, 3);

    // Suspending where there is no thread to suspend is an error, not a hang.
    EXPECT_FALSE(Run("wait(1);"));
    EXPECT_EQ(m_sError, "cannot suspend the main thread");
    // An error inside the woken thread comes back as false with the error.
    ASSERT_TRUE(Run("::u <- newthread(function() { wait(0); throw \"inside\"; });"));
    Sq::Value u = PopResult("return ::u;");
    // u suspends at wait(0). Waking it runs the throw, and the error is stored on u's thread
    // rather than the main one.
    ASSERT_TRUE(Sq::StartThread(*u.Thr(), nullptr, 0, &out));
    EXPECT_FALSE(Sq::WakeUpThread(*u.Thr(), Sq::Value(), &out));
    EXPECT_EQ(u.Thr()->m_LastError.Str()->View(), "inside");
}

// ---- handles across collections ----

TEST_F(SquirrelApi, HandlesKeepObjectsAliveAcrossCollections)
{
    int iReleased = 0;
    Widget widget{1, &iReleased};
    ASSERT_TRUE(Run("class Node { next = null; }"));
    // n.next = n forms a cycle, so dropping every outside reference leaves it to the collector.
    Sq::Value node = PopResult("local n = Node(); n.next = n; return n;");
    node.Inst()->m_pUserPointer = &widget;
    node.Inst()->m_pHook = ReleaseWidget;
    // The raw pointer lets the test name the object again after node is nulled.
    Sq::CObject* pRaw = node.m_o;
    // Each AddRef adds one handle, and each ReleaseRef takes one away.
    m_State.AddRef(node);
    m_State.AddRef(node);
    // From here only the two handles and the object's own cycle hold it.
    node.SetNull();
    EXPECT_EQ(Sq::CollectGarbage(Vm()), 0);
    EXPECT_TRUE(m_State.ReleaseRef(Sq::Value(pRaw)));
    EXPECT_EQ(Sq::CollectGarbage(Vm()), 0) << "one handle is left";
    EXPECT_EQ(iReleased, 0);
    EXPECT_TRUE(m_State.ReleaseRef(Sq::Value(pRaw)));
    // The count returned by the collector goes from 0 to 1 only once no handle remains.
    EXPECT_EQ(Sq::CollectGarbage(Vm()), 1);
    EXPECT_EQ(iReleased, 1);
    // A value that was never given a handle is refused.
    EXPECT_FALSE(m_State.ReleaseRef(Sq::Value::FromInt(1)));
}
} // namespace
