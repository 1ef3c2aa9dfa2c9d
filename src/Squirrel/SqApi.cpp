/*
 * Exposes the runtime to a host program through a stack-based interface: values are pushed onto
 * and popped from the current native frame of a CVM, with positive indices counting from the
 * frame's base and negative ones from the top. Operations that can raise run inside Guarded, which
 * turns the error into a false return, so the host checks the boolean and then reads the error
 * through PushLastError. Native classes carry an opaque type tag compared by address along the
 * base chain, and their instances carry a user pointer and a release hook. Thread helpers create
 * threads with their own root table, start them and wake them after a suspend request.
 */
#include "SqApi.h"

#include "Blob.h"
#include "SqStdLib.h"

#include <exception>

namespace Sq
{

namespace
{
// Runs a VM operation that may raise; a raised error stays in the thread's last error and gives false.
template <class F> bool Guarded(CVM& vm, F&& fn)
{
    try
    {
        fn();
        return true;
    }
    catch (const ScriptError&)
    {
    }
    catch (const std::exception&)
    {
        // A non-script exception, such as the std::bad_alloc that MemoryBudget::Take throws when a
        // cap refuses, is reported with a string the state already holds, so reporting it needs no
        // new allocation.
        vm.m_LastError = vm.m_pState->m_StrOutOfMemory;
    }
    vm.m_bErrorFresh = false;
    // The abort flag is cleared only when no native call is active (depth 0); inside a nested
    // native call it stays set for the outer frames.
    if (vm.m_pState->m_iNativeDepth == 0)
    {
        vm.m_pState->m_bAborting = false;
    }
    return false;
}

size_t AbsoluteIndex(const CVM& vm, int iIndex)
{
    // Positive indices are 1-based from m_iNativeBase and negative ones count back from m_iTop:
    // with base 10 and top 15, index 1 is slot 10, 3 is slot 12 and -1 is slot 14. iIndex must
    // name a slot of the current frame.
    return static_cast<size_t>(iIndex > 0 ? vm.m_iNativeBase + iIndex - 1 : vm.m_iTop + iIndex);
}

// Pops the key on top, runs fn(object, key) and pushes what it produced.
template <class F> bool WithKey(CVM& vm, int iIndex, F&& fn)
{
    // The object is copied before the key is popped, because a negative index names a different
    // slot once the top moves.
    Value obj = StackAt(vm, iIndex);
    Value key = PopValue(vm);
    Value out;
    bool bFound = false;
    // A raised error and a missing key both give false; in either case the key has already been
    // popped and nothing is pushed.
    if (!Guarded(vm, [&] { bFound = fn(obj, key, out); }) || !bFound)
    {
        return false;
    }
    vm.Push(out);
    return true;
}
} // namespace

// ---- values of native classes ----

Value NewNativeClass(CState* pState, const Value& base, const void* pTypeTag)
{
    // A base that is not a class (null or any other type) gives a class with no base.
    Value cls(new CClass(pState, base.m_eType == EType::Class ? base.Cls() : nullptr));
    if (pTypeTag)
    {
        // The tag is only compared by address in HasTypeTag, so the cast does not change what it
        // points to here.
        cls.Cls()->m_pTypeTag = const_cast<void*>(pTypeTag);
    }
    return cls;
}

void AddMethod(const Value& cls, NativeFn fn, std::string_view name, int iParamsCheck, std::string_view typeMask,
               bool bStatic)
{
    CState* pState = cls.m_o->m_pState;
    cls.Cls()->AddMember(pState->NewString(name), NewNativeClosure(pState, fn, name, iParamsCheck, typeMask), Value(),
                         bStatic);
}

bool HasTypeTag(const CClass* pClass, const void* pTypeTag)
{
    // Walks the class and then each base until m_Base is null, so an instance of a derived class
    // passes a check for any ancestor's tag.
    for (const CClass* c = pClass; c; c = c->m_Base.IsNull() ? nullptr : c->m_Base.Cls())
    {
        if (c->m_pTypeTag == pTypeTag)
        {
            return true;
        }
    }
    return false;
}

void* InstanceUserPointer(const Value& inst, const void* pTypeTag)
{
    if (inst.m_eType != EType::Instance)
    {
        return nullptr;
    }
    // A null tag skips the class check, so any instance's user pointer is returned.
    if (pTypeTag && !HasTypeTag(inst.Inst()->Class(), pTypeTag))
    {
        return nullptr;
    }
    return inst.Inst()->m_pUserPointer;
}

bool IsBareInstanceOf(const Value& inst, const void* pTypeTag)
{
    // True only for an instance of a tagged class that has no user pointer attached yet.
    return inst.m_eType == EType::Instance && HasTypeTag(inst.Inst()->Class(), pTypeTag) &&
           !inst.Inst()->m_pUserPointer;
}

void SetInstanceUserPointer(const Value& inst, void* pUser, ReleaseHook hook)
{
    // Replaces any earlier pointer and hook; the old hook is not run here.
    inst.Inst()->m_pUserPointer = pUser;
    inst.Inst()->m_pHook = hook;
}

void LockClass(const Value& cls)
{
    cls.Cls()->m_bLocked = true;
}

void AddMember(const Value& cls, std::string_view name, const Value& value, bool bStatic)
{
    cls.Cls()->AddMember(cls.m_o->m_pState->NewString(name), value, Value(), bStatic);
}

// ---- the host ----

void SetHostPointer(CState* pState, void* pHost)
{
    pState->m_pHost = pHost;
}

// ---- threads and environments ----

Value NewEnvironmentThread(CVM& vm, size_t uInitialStack)
{
    // The new thread gets a fresh root table, so its globals are separate from those of vm while
    // the state is shared.
    Value root(new CTable(vm.m_pState));
    Value thread(new CVM(vm.m_pState, root));
    CVM* pThread = thread.Thr();
    // The stack is only grown to the requested size, never shrunk.
    if (uInitialStack > pThread->m_vStack.size())
    {
        pThread->m_vStack.resize(uInitialStack);
    }
    pThread->m_ErrorHandler = vm.m_ErrorHandler;
    return thread;
}

Int SuspendThread(CVM& vm, const Value& value)
{
    if (vm.m_eThreadState != EThreadState::Running)
    {
        // Any state other than Running is refused with this message.
        return vm.Error("cannot suspend the main thread");
    }
    // Depth must be exactly 1: a native call between the script and this call raises the depth and
    // is refused.
    if (vm.m_iExecDepth != 1)
    {
        return vm.Error("cannot suspend through native calls");
    }
    // Only records the value and the request flag and returns 0; no frame is changed here.
    vm.m_SuspendValue = value;
    vm.m_bSuspendRequested = true;
    return 0;
}

namespace
{
// Runs one step of a thread from the host and hands out what it produced.
template <class F> bool ThreadStep(CVM& thread, Value* pResult, F&& step)
{
    Value out;
    // On failure *pResult is left untouched; it is written only after the step succeeds.
    if (!Guarded(thread, [&] { step(out); }))
    {
        return false;
    }
    if (pResult)
    {
        *pResult = std::move(out);
    }
    return true;
}
} // namespace

bool WakeUpThread(CVM& thread, const Value& value, Value* pResult)
{
    if (thread.m_eThreadState != EThreadState::Suspended)
    {
        thread.m_LastError = thread.NewString("the thread is not suspended");
        return false;
    }
    return ThreadStep(thread, pResult, [&](Value& out) { thread.WakeUp(value, false, out); });
}

bool StartThread(CVM& thread, const Value* pArgs, size_t uArgs, Value* pResult)
{
    // Starting needs an idle thread with at least one value on its stack.
    if (thread.m_eThreadState != EThreadState::Idle || thread.m_iTop < 1)
    {
        thread.m_LastError = thread.NewString("wrong status");
        return false;
    }
    return ThreadStep(thread, pResult, [&](Value& out) { thread.StartThread(pArgs, uArgs, out); });
}

bool GetStackInfo(const CVM& vm, size_t uLevel, StackInfo& out)
{
    // The whole call stack is built on every call; level 0 is its first entry.
    std::vector<StackInfo> stack = vm.CallStack();
    if (uLevel >= stack.size())
    {
        return false;
    }
    out = stack[uLevel];
    return true;
}

// ---- stack ----

Value& StackAt(CVM& vm, int iIndex)
{
    return vm.m_vStack[AbsoluteIndex(vm, iIndex)];
}

int GetTop(const CVM& vm)
{
    return vm.m_iTop - vm.m_iNativeBase;
}

void SetTop(CVM& vm, int iTop)
{
    // A negative target is clamped to 0. With base 10 and top 12, SetTop(5) pushes three nulls to
    // reach top 15, and SetTop(1) then pops down to 11.
    int iTarget = vm.m_iNativeBase + (iTop < 0 ? 0 : iTop);
    while (vm.m_iTop < iTarget)
    {
        vm.Push(Value());
    }
    vm.Pop(vm.m_iTop - iTarget);
}

void PushCopy(CVM& vm, int iIndex)
{
    vm.Push(StackAt(vm, iIndex));
}

void Remove(CVM& vm, int iIndex)
{
    // Each later slot moves down by one and the now-duplicate last slot is popped, so the order of
    // the remaining values is kept.
    for (size_t i = AbsoluteIndex(vm, iIndex); i + 1 < static_cast<size_t>(vm.m_iTop); ++i)
    {
        vm.m_vStack[i] = std::move(vm.m_vStack[i + 1]);
    }
    vm.Pop(1);
}

Value PopValue(CVM& vm)
{
    // The top value is moved out rather than copied before its slot is popped.
    Value v = std::move(vm.m_vStack[static_cast<size_t>(vm.m_iTop - 1)]);
    vm.Pop(1);
    return v;
}

void PushRootTable(CVM& vm)
{
    vm.Push(vm.m_RootTable);
}

void PushConstTable(CVM& vm)
{
    vm.Push(vm.m_pState->m_ConstTable);
}

void PushRegistryTable(CVM& vm)
{
    vm.Push(vm.m_pState->m_Registry);
}

bool SetRootTable(CVM& vm)
{
    // The value is popped even when it is not a table, so a failed call still consumes it.
    Value table = PopValue(vm);
    if (table.m_eType != EType::Table)
    {
        return false;
    }
    vm.m_RootTable = std::move(table);
    return true;
}

bool SetConstTable(CVM& vm)
{
    Value table = PopValue(vm);
    if (table.m_eType != EType::Table)
    {
        return false;
    }
    vm.m_pState->m_ConstTable = std::move(table);
    return true;
}

bool PushClone(CVM& vm, int iIndex)
{
    // A copy is kept rather than a reference, because the stack vector can grow and move its
    // storage during the push.
    Value source = StackAt(vm, iIndex);
    Value copy;
    if (!Guarded(vm, [&] { vm.Clone(source, copy); }))
    {
        return false;
    }
    vm.Push(copy);
    return true;
}

// ---- compiling ----

bool CompileBuffer(CVM& vm, std::string_view source, std::string_view sourceName, bool bRaiseError)
{
    auto handler = std::move(vm.m_pState->m_fnCompileError);
    vm.m_pState->m_fnCompileError = nullptr;
    if (bRaiseError)
    {
        vm.m_pState->m_fnCompileError = handler;
    }
    Value closure;
    bool bCompiled = false;
    // Success needs both that nothing was raised and that Compile returned true.
    bool bOk = Guarded(vm, [&] { bCompiled = vm.Compile(source, sourceName, closure, nullptr); }) && bCompiled;
    vm.m_pState->m_fnCompileError = std::move(handler);
    if (bOk)
    {
        vm.Push(closure);
    }
    return bOk;
}

namespace
{
void AppendUtf8(std::string& out, uint32_t uCode)
{
    if (uCode < 0x80)
    {
        // Each code point is written as UTF-8: below 0x80 one byte, below 0x800 two, below 0x10000
        // three. For 0xE9 (233): 0xC0 | (233 >> 6) gives 0xC3, and 0x80 | (233 & 0x3F) gives 0xA9.
        out += static_cast<char>(uCode);
    }
    else if (uCode < 0x800)
    {
        out += static_cast<char>(0xC0 | (uCode >> 6));
        out += static_cast<char>(0x80 | (uCode & 0x3F));
    }
    else if (uCode < 0x10000)
    {
        out += static_cast<char>(0xE0 | (uCode >> 12));
        out += static_cast<char>(0x80 | ((uCode >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (uCode & 0x3F));
    }
    else
    {
        uCode = uCode > 0x10FFFF ? 0xFFFD : uCode;
        out += static_cast<char>(0xF0 | (uCode >> 18));
        out += static_cast<char>(0x80 | ((uCode >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((uCode >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (uCode & 0x3F));
    }
}
} // namespace

bool CompileReader(CVM& vm, const std::function<int()>& reader, std::string_view sourceName, bool bRaiseError)
{
    std::string source;
    // Reading stops at the first value of 0 or below, so such a value marks the end of the source
    // and is never appended.
    for (int c = reader(); c > 0; c = reader())
    {
        AppendUtf8(source, static_cast<uint32_t>(c));
        // The size is checked after every code point, so the text never grows more than four bytes
        // past kMaxSourceSize before it is refused.
        if (source.size() > kMaxSourceSize)
        {
            vm.m_LastError = vm.NewString("source too large");
            return false;
        }
    }
    return CompileBuffer(vm, source, sourceName, bRaiseError);
}

// ---- calls and errors ----

bool CallTop(CVM& vm, int iParams, bool bPushResult, bool bRaiseError)
{
    // The frame must hold the function followed by iParams values, the first being this: with [fn,
    // this, a, b] GetTop is 4 and iParams is 3. iParams must be at least 1 and leave room for the
    // function.
    if (iParams < 1 || iParams >= GetTop(vm))
    {
        vm.m_LastError = vm.NewString("wrong number of parameters");
        return false;
    }
    size_t uFirst = static_cast<size_t>(vm.m_iTop - iParams);
    // The function and parameters are copied out before the pop; only the parameters are popped,
    // so the function stays on the stack after the call.
    Value fn = vm.m_vStack[uFirst - 1];
    std::vector<Value> params(vm.m_vStack.begin() + static_cast<std::ptrdiff_t>(uFirst),
                              vm.m_vStack.begin() + vm.m_iTop);
    vm.Pop(iParams);
    Value handler;
    if (!bRaiseError)
    {
        // Without bRaiseError the error handler is removed for the call and restored afterwards,
        // so a failure in the call does not reach it.
        handler = std::move(vm.m_ErrorHandler);
    }
    Value result;
    bool bOk = vm.Call(fn, params[0], params.data() + 1, params.size() - 1, &result);
    if (!bRaiseError)
    {
        vm.m_ErrorHandler = std::move(handler);
    }
    if (bOk && bPushResult)
    {
        vm.Push(result);
    }
    return bOk;
}

Int ThrowError(CVM& vm, std::string_view message)
{
    return vm.Error(message);
}

Int ThrowTop(CVM& vm)
{
    // Pops the top value and raises it as the error object.
    return vm.ErrorValue(PopValue(vm));
}

void PushLastError(CVM& vm)
{
    vm.Push(vm.m_LastError);
}

void ResetLastError(CVM& vm)
{
    vm.m_LastError.SetNull();
}

// ---- tables, arrays, delegates ----

void NewTable(CVM& vm, size_t uSizeHint)
{
    vm.Push(Value(new CTable(vm.m_pState, uSizeHint)));
}

void NewArray(CVM& vm, size_t uSize)
{
    vm.Push(Value(new CArray(vm.m_pState, uSize)));
}

void SetSlot(const Value& table, const Value& key, const Value& value)
{
    table.Tab()->NewSlot(key, value);
}

Value GetSlot(const Value& table, const Value& key)
{
    Value out;
    // A missing key leaves out as a null value.
    table.Tab()->Get(key, out);
    return out;
}

bool NewSlot(CVM& vm, int iIndex, bool bStatic)
{
    Value obj = StackAt(vm, iIndex);
    // The value is on top and the key below it, so they are popped in that order.
    Value val = PopValue(vm);
    Value key = PopValue(vm);
    return Guarded(vm, [&] { vm.NewSlot(obj, key, val, bStatic); });
}

bool RawSet(CVM& vm, int iIndex)
{
    Value obj = StackAt(vm, iIndex);
    Value val = PopValue(vm);
    Value key = PopValue(vm);
    // A table with a non-null key is written straight through NewSlot, which also creates the key;
    // every other case goes through vm.Set with the raw flag.
    if (obj.m_eType == EType::Table && !key.IsNull())
    {
        return Guarded(vm, [&] { obj.Tab()->NewSlot(key, val); });
    }
    return Guarded(vm, [&] { vm.Set(obj, key, val, true); });
}

bool RawGet(CVM& vm, int iIndex)
{
    return WithKey(vm, iIndex,
                   [&](const Value& obj, const Value& key, Value& out) { return vm.Get(obj, key, out, true, false); });
}

bool Get(CVM& vm, int iIndex)
{
    return WithKey(vm, iIndex,
                   [&](const Value& obj, const Value& key, Value& out) { return vm.Get(obj, key, out, false, false); });
}

bool DeleteSlot(CVM& vm, int iIndex, bool bPushValue)
{
    Value obj = StackAt(vm, iIndex);
    Value key = PopValue(vm);
    Value out;
    if (!Guarded(vm, [&] { vm.DeleteSlot(obj, key, out); }))
    {
        return false;
    }
    if (bPushValue)
    {
        vm.Push(out);
    }
    return true;
}

bool Next(CVM& vm, int iIndex)
{
    Value obj = StackAt(vm, iIndex);
    Value& iter = StackAt(vm, -1);
    // The iterator sits on top of the stack; a non-integer (such as the null the host pushes to
    // begin) starts at 0. It is updated in place after each step.
    Int n = iter.m_eType == EType::Integer ? iter.m_i : 0;
    Value key, val;
    if (obj.m_eType == EType::Array)
    {
        auto& values = obj.Arr()->m_vValues;
        if (n < 0 || static_cast<uint64_t>(n) >= values.size())
        {
            return false;
        }
        key = Value::FromInt(n);
        val = values[static_cast<size_t>(n)];
        // For arrays the key is the index and the iterator becomes the next index.
        iter = Value::FromInt(n + 1);
    }
    else if (obj.m_eType == EType::Table)
    {
        // The table's Next advances n itself; at the end false is returned with nothing pushed.
        if (!obj.Tab()->Next(n, key, val))
        {
            return false;
        }
        iter = Value::FromInt(n);
    }
    else
    {
        return false;
    }
    // Key then value are pushed, leaving the value at -1, the key at -2 and the iterator at -3.
    vm.Push(key);
    vm.Push(val);
    return true;
}

bool ArrayAppend(CVM& vm, int iIndex)
{
    Value arr = StackAt(vm, iIndex);
    Value val = PopValue(vm);
    if (arr.m_eType != EType::Array)
    {
        return false;
    }
    // The append runs inside Guarded so a failed allocation becomes a false return.
    return Guarded(vm, [&] { arr.Arr()->m_vValues.push_back(val); });
}

Int SizeOf(CVM& vm, int iIndex)
{
    const Value& v = StackAt(vm, iIndex);
    switch (v.m_eType)
    {
    case EType::Table:
        return static_cast<Int>(v.Tab()->Count());
    case EType::Array:
        return static_cast<Int>(v.Arr()->m_vValues.size());
    case EType::String:
        // Strings report their length in bytes; types without a size give -1.
        return static_cast<Int>(v.Str()->m_uLength);
    default:
        return -1;
    }
}

bool SetDelegate(CVM& vm, int iIndex)
{
    Value obj = StackAt(vm, iIndex);
    Value delegate = PopValue(vm);
    if (obj.m_eType != EType::Table)
    {
        return false;
    }
    return Guarded(vm, [&] { vm.SetDelegateChecked(obj.Tab(), delegate); });
}

void PushDelegate(CVM& vm, int iIndex)
{
    const Value& v = StackAt(vm, iIndex);
    // A table gives its own delegate, which may be null; any other type gives the state's delegate
    // for that type.
    Value delegate = v.m_eType == EType::Table ? v.Tab()->m_Delegate : vm.m_pState->Delegate(v.m_eType);
    vm.Push(delegate);
}

// ---- native closures ----

Value NewNativeClosureWith(CState* pState, NativeFn fn, std::string_view name, std::initializer_list<Value> outers,
                           int iParamsCheck, std::string_view typeMask)
{
    Value closure = NewNativeClosure(pState, fn, name, iParamsCheck, typeMask);
    closure.NClo()->m_vOuters.assign(outers.begin(), outers.end());
    return closure;
}

void NewNativeClosureTop(CVM& vm, NativeFn fn, size_t uFree)
{
    // The name is set to null; SetNativeClosureName can give it one later.
    Value closure = NewNativeClosure(vm.m_pState, fn, {});
    closure.NClo()->m_Name.SetNull();
    auto& outers = closure.NClo()->m_vOuters;
    // The top uFree values become the outers in stack order, lowest first, and are then popped;
    // uFree must not exceed the frame.
    size_t uFirst = static_cast<size_t>(vm.m_iTop) - uFree;
    outers.assign(vm.m_vStack.begin() + static_cast<std::ptrdiff_t>(uFirst), vm.m_vStack.begin() + vm.m_iTop);
    vm.Pop(static_cast<int>(uFree));
    vm.Push(closure);
}

bool SetNativeClosureName(CVM& vm, int iIndex, std::string_view name)
{
    const Value& v = StackAt(vm, iIndex);
    if (v.m_eType != EType::NativeClosure)
    {
        return false;
    }
    v.NClo()->m_Name = vm.NewString(name);
    return true;
}

bool SetParamsCheck(CVM& vm, int iIndex, int iParamsCheck, std::string_view typeMask)
{
    const Value& v = StackAt(vm, iIndex);
    std::vector<uint32_t> mask;
    // An unparsable type mask leaves the closure unchanged.
    if (v.m_eType != EType::NativeClosure || !ParseTypeMask(typeMask, mask))
    {
        return false;
    }
    v.NClo()->m_iParamsCheck = iParamsCheck;
    v.NClo()->m_vTypeMask = std::move(mask);
    return true;
}

// ---- classes and instances ----

bool NewClassTop(CVM& vm, bool bHasBase)
{
    Value base;
    if (bHasBase)
    {
        // The base is popped only when bHasBase is set; a non-class base is refused after it has
        // already been popped.
        base = PopValue(vm);
        if (base.m_eType != EType::Class)
        {
            vm.m_LastError = vm.NewString("invalid base type");
            return false;
        }
    }
    vm.Push(NewNativeClass(vm.m_pState, base, nullptr));
    return true;
}

bool SetTypeTag(CVM& vm, int iIndex, const void* pTypeTag)
{
    const Value& v = StackAt(vm, iIndex);
    if (v.m_eType != EType::Class)
    {
        return false;
    }
    v.Cls()->m_pTypeTag = const_cast<void*>(pTypeTag);
    return true;
}

bool CreateInstanceTop(CVM& vm, int iIndex)
{
    Value cls = StackAt(vm, iIndex);
    if (cls.m_eType != EType::Class)
    {
        return false;
    }
    vm.Push(vm.CreateInstance(cls.Cls()));
    return true;
}

bool SetInstanceUp(CVM& vm, int iIndex, void* pUser)
{
    const Value& v = StackAt(vm, iIndex);
    if (v.m_eType != EType::Instance)
    {
        return false;
    }
    v.Inst()->m_pUserPointer = pUser;
    return true;
}

bool GetInstanceUp(CVM& vm, int iIndex, void** ppUser, const void* pTypeTag)
{
    const Value& v = StackAt(vm, iIndex);
    if (v.m_eType != EType::Instance || (pTypeTag && !HasTypeTag(v.Inst()->Class(), pTypeTag)))
    {
        return false;
    }
    *ppUser = v.Inst()->m_pUserPointer;
    return true;
}

bool SetReleaseHook(CVM& vm, int iIndex, ReleaseHook hook)
{
    const Value& v = StackAt(vm, iIndex);
    // An instance gets its own hook; a class gets the hook stored on the class.
    if (v.m_eType == EType::Instance)
    {
        v.Inst()->m_pHook = hook;
        return true;
    }
    if (v.m_eType == EType::Class)
    {
        v.Cls()->m_pReleaseHook = hook;
        return true;
    }
    return false;
}

bool PushClassOf(CVM& vm, int iIndex)
{
    const Value& v = StackAt(vm, iIndex);
    if (v.m_eType != EType::Instance)
    {
        return false;
    }
    vm.Push(v.Inst()->m_Class);
    return true;
}

bool InstanceOfTop(CVM& vm)
{
    // The value at -2 is tested against the class at -1; neither is popped.
    return vm.InstanceOf(StackAt(vm, -2), StackAt(vm, -1));
}

// ---- blobs ----

bool CreateBlob(CVM& vm, size_t uSize, uint8_t** ppData)
{
    Value blob;
    // A null blob counts as failure just like a raised error.
    if (!Guarded(vm, [&] { blob = NewBlob(vm, uSize); }) || blob.IsNull())
    {
        return false;
    }
    vm.Push(blob);
    *ppData = BlobOf(blob)->Data();
    return true;
}

bool GetBlob(CVM& vm, int iIndex, uint8_t** ppData, size_t* pSize)
{
    CBlob* pBlob = BlobOf(StackAt(vm, iIndex));
    if (!pBlob)
    {
        return false;
    }
    *ppData = pBlob->Data();
    *pSize = pBlob->Size();
    return true;
}

bool IsBlob(CVM& vm, int iIndex)
{
    return BlobOf(StackAt(vm, iIndex)) != nullptr;
}

// ---- collection ----

Int CollectGarbage(CVM& vm)
{
    return vm.m_pState->CollectGarbage(nullptr);
}

} // namespace Sq
