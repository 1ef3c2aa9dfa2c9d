/*
 * Runs one script thread: a value stack and a list of call frames that execute bytecode closures,
 * native functions, class construction and _call metamethods. Native code calls in through
 * InvokeWithArgs, which places the function, 'this' and the arguments at the stack top.
 * PrecallFrame then either pushes a script frame for Execute to run or finishes the call at once,
 * and the slots are cleared afterwards. Errors travel as ScriptError exceptions with their value
 * in m_LastError; HandleError either resumes at the innermost trap owned by the current Execute
 * call or pops its frames and rethrows. Open outers point into m_vStack, sorted by slot, and are
 * closed as frames pop; generators and threads run on this same stack.
 */
#include "SqVM.h"

#include "SqCompiler.h"
#include "SqOpcodes.h"
#include "SqStack.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <exception>

namespace Sq
{

CVM::CVM(CState* pState, const Value& rootTable) : CCollectable(pState, EType::Thread), m_RootTable(rootTable)
{
    // 64 slots to start; EnsureStack doubles from here, for example 64 to 128 to 256 when 200 are
    // needed.
    m_vStack.resize(64);
}

CVM::~CVM()
{
    // Outers still open point into m_vStack, so they must copy their values out before the stack
    // is freed.
    CloseOuters(0);
}

void CVM::Traverse(IVisitor& visitor)
{
    // Every stack slot is visited, including slots above m_iTop; those are nulled by Pop and by
    // call cleanup, so they hold nothing live.
    for (auto& v : m_vStack)
    {
        visitor.VisitValue(v);
    }
    visitor.VisitValue(m_RootTable);
    visitor.VisitValue(m_ErrorHandler);
    visitor.VisitValue(m_DebugHook);
    visitor.VisitValue(m_LastError);
    visitor.VisitValue(m_NativeResult);
    visitor.VisitValue(m_SuspendValue);
}

// The values are moved into locals, so they are released on return, only after every field of this
// thread has been emptied.
void CVM::ClearRefs()
{
    CloseOuters(0);
    ValueVec stack;
    stack.swap(m_vStack);
    m_iTop = 0;
    m_vCalls.clear();
    m_vTraps.clear();
    Value a = std::move(m_RootTable), b = std::move(m_ErrorHandler), c = std::move(m_DebugHook);
    Value d = std::move(m_LastError), e = std::move(m_NativeResult), f = std::move(m_SuspendValue);
}

// ---- stack ----

void CVM::EnsureStack(size_t uNeeded)
{
    if (uNeeded <= m_vStack.size())
    {
        return;
    }
    // Growth is refused beyond kMaxStack and raised as a script error rather than allocated.
    if (uNeeded > kMaxStack)
    {
        Throw("stack overflow");
    }
    size_t uSize = m_vStack.size() * 2;
    while (uSize < uNeeded)
    {
        uSize *= 2;
    }
    m_vStack.resize(uSize);
}

void CVM::Push(const Value& v)
{
    Value copy = v; // v may live on the stack that is about to grow
    EnsureStack(static_cast<size_t>(m_iTop) + 1);
    m_vStack[static_cast<size_t>(m_iTop++)] = std::move(copy);
}

void CVM::Pop(int n)
{
    // Popping stops at slot 0 even if n is larger than the number of values; popped slots are
    // nulled so the collector no longer sees them.
    while (n-- > 0 && m_iTop > 0)
    {
        m_vStack[static_cast<size_t>(--m_iTop)].SetNull();
    }
}

// ---- errors ----

void CVM::Throw(std::string_view message)
{
    // Throw raises at once and marks the error fresh, so HandleError records the call stack and
    // may call the error handler.
    ThrowValue(NewString(message));
}

void CVM::ThrowValue(const Value& v)
{
    m_LastError = v;
    m_bErrorFresh = true;
    throw ScriptError{};
}

Int CVM::Error(std::string_view message)
{
    // Error only stores the message and returns -1; a native returns that value, and CallNative
    // turns it into a ScriptError.
    m_LastError = NewString(message);
    return -1;
}

Int CVM::ErrorValue(const Value& v)
{
    m_LastError = v;
    return -1;
}

// ---- outers ----

void CVM::CloseOuters(int iFrom)
{
    // The open list is sorted by descending slot, so the loop stops at the first outer below iFrom
    // and closes only those at or above it.
    while (m_pOpenOuters && m_pOpenOuters->m_iIndex >= iFrom)
    {
        COuter* p = m_pOpenOuters;
        m_pOpenOuters = p->m_pNextOpen;
        p->m_pNextOpen = nullptr;
        p->Close();
    }
}

Value CVM::FindOuter(int iIndex)
{
    COuter** pp = &m_pOpenOuters;
    // The walk keeps the list sorted by descending slot; an outer already open for the same slot
    // is reused, so all closures over one local share a single outer.
    while (*pp && (*pp)->m_iIndex > iIndex)
    {
        pp = &(*pp)->m_pNextOpen;
    }
    if (*pp && (*pp)->m_iIndex == iIndex)
    {
        return Value(*pp);
    }
    // A new outer is linked in at the sorted position, in front of the first entry with a lower
    // slot.
    auto* pOuter = new COuter(m_pState);
    pOuter->m_pThread = this;
    pOuter->m_pStack = &m_vStack;
    pOuter->m_iIndex = iIndex;
    pOuter->m_pNextOpen = *pp;
    *pp = pOuter;
    return Value(pOuter);
}

// ---- calls ----

void CVM::DebugHook(int iEvent)
{
    CallInfo& ci = m_vCalls.back();
    CFuncProto* pProto = ci.m_pClosure->Proto();
    int iPc = static_cast<int>(ci.m_pPc - pProto->m_vCode.data());
    // For a return event the pc already points past the return instruction, so the line is taken
    // one instruction back.
    int iLine = pProto->LineOf(iEvent == 'r' ? iPc - 1 : iPc);
    if (iEvent == 'l')
    {
        // Line events fire only when the frame's line changes; several instructions on one line
        // report once.
        if (iLine == ci.m_iHookLine)
        {
            return;
        }
        ci.m_iHookLine = iLine;
    }
    // The hook itself runs unhooked.
    Value hook = m_DebugHook;
    Value args[4] = {Value::FromInt(iEvent), pProto->m_Source, Value::FromInt(iLine), pProto->m_Name};
    Value ignored;
    // m_bHooked is restored from whether a hook is still set, so a hook that clears itself stays
    // off, on both normal exit and exception.
    m_bHooked = false;
    try
    {
        InvokeWithArgs(hook, m_RootTable, args, 4, ignored, false);
    }
    catch (...)
    {
        m_bHooked = !m_DebugHook.IsNull();
        throw;
    }
    m_bHooked = !m_DebugHook.IsNull();
}

void CVM::TicksOut()
{
    CState& state = *m_pState;
    if (state.m_iInstructionBudget > 0)
    {
        // With a budget set, each tick chunk charges m_iTickChunk minus m_iTicks to
        // m_iInstructionsLeft. For example, a chunk of 1000 with 0 ticks remaining charges 1000.
        state.m_iInstructionsLeft -= state.m_iTickChunk - state.m_iTicks;
    }
    state.ResetTicks();
    if (state.m_iInstructionBudget > 0 && state.m_iInstructionsLeft <= 0)
    {
        // m_bAborting makes HandleError skip every trap, so a script cannot catch the limit or
        // interrupt error.
        state.m_bAborting = true;
        Throw("instruction limit exceeded");
    }
    std::string message;
    if (state.m_fnInterrupt && state.m_fnInterrupt(*this, message))
    {
        state.m_bAborting = true;
        Throw(message);
    }
}

namespace
{
// Counts exclude 'this', as a script writes them.
std::string ParamCountText(int iArgs, int iRequired)
{
    // For example, 2 slots passed where 3 are needed reads "1 passed, 2 required".
    return "wrong number of parameters (" + std::to_string(iArgs - 1) + " passed, " + std::to_string(iRequired - 1) +
           " required)";
}

// "integer|float" for a parameter type mask.
std::string MaskText(uint32_t uMask)
{
    std::string text;
    for (unsigned u = 0; u <= static_cast<unsigned>(EType::Outer); ++u)
    {
        // A zero bit means the type is not allowed. NativeClosure is never named in the text, even
        // when its bit is set.
        if (!(uMask & (1u << u)) || static_cast<EType>(u) == EType::NativeClosure)
        {
            continue;
        }
        if (!text.empty())
        {
            text += '|';
        }
        text += TypeName(static_cast<EType>(u));
    }
    return text;
}
} // namespace

bool CVM::CheckTypeMask(CNativeClosure* pNative, int iBase, int iArgs)
{
    auto& mask = pNative->m_vTypeMask;
    // Mask entry i checks stack slot iBase+i, where entry 0 is 'this'. A zero entry accepts any
    // type, and arguments beyond the mask are not checked.
    for (size_t i = 0; i < mask.size() && static_cast<int>(i) < iArgs; ++i)
    {
        uint32_t uMask = mask[i];
        if (uMask == 0)
        {
            continue;
        }
        EType eType = m_vStack[static_cast<size_t>(iBase) + i].m_eType;
        if (!(uMask & (1u << static_cast<unsigned>(eType))))
        {
            Throw("parameter " + std::to_string(i) + " has an invalid type '" + TypeName(eType) + "' ; expected: '" +
                  MaskText(uMask) + "'");
        }
    }
    return true;
}

void CVM::CallNative(CNativeClosure* pNative, int iBase, int iArgs, int iDest)
{
    int iCheck = pNative->m_iParamsCheck;
    // A positive m_iParamsCheck demands exactly that many slots including 'this'; a negative one
    // demands at least its absolute value. For example, -2 for seek accepts 2 or 3.
    if ((iCheck > 0 && iArgs != iCheck) || (iCheck < 0 && iArgs < -iCheck))
    {
        Throw(ParamCountText(iArgs, iCheck > 0 ? iCheck : -iCheck));
    }
    CheckTypeMask(pNative, iBase, iArgs);
    if (!pNative->m_Env.IsNull())
    {
        // A bound environment replaces the 'this' the caller passed.
        m_vStack[static_cast<size_t>(iBase)] = pNative->m_Env.Weak()->Get();
    }
    // m_iNativeDepth counts nested C++ entries; past kStackCheckDepth the native stack is also
    // probed, so deep recursion fails as a script error.
    if (m_pState->m_iNativeDepth >= kMaxNativeDepth ||
        (m_pState->m_iNativeDepth >= kStackCheckDepth && StackNearlyFull()))
    {
        Throw("native stack overflow");
    }
    if (m_vCalls.size() >= kMaxCallDepth)
    {
        Throw("stack overflow");
    }
    // hold keeps the closure alive while it runs, even if the script drops its last reference
    // meanwhile.
    Value hold(pNative);
    CallInfo ci;
    ci.m_iBase = iBase;
    ci.m_iDest = iDest;
    ci.m_iTop = iBase + iArgs;
    ci.m_iTraps = static_cast<int>(m_vTraps.size());
    m_vCalls.push_back(ci);
    int iSavedBase = m_iNativeBase;
    int iSavedTop = m_iTop;
    CNativeClosure* pSavedNative = m_pCurrentNative;
    m_pCurrentNative = pNative;
    m_iNativeBase = iBase;
    m_iTop = iBase + iArgs;
    ++m_pState->m_iNativeDepth;
    Int r;
    try
    {
        r = pNative->m_Fn(*this);
    }
    catch (...)
    {
        --m_pState->m_iNativeDepth;
        m_pCurrentNative = pSavedNative;
        m_iNativeBase = iSavedBase;
        m_vCalls.pop_back();
        // Slots the native pushed, from its base to its top, are nulled before the exception
        // continues, so the caller's stack is left as it was.
        for (int i = iBase; i < m_iTop; ++i)
        {
            m_vStack[static_cast<size_t>(i)].SetNull();
        }
        m_iTop = iSavedTop;
        throw;
    }
    --m_pState->m_iNativeDepth;
    m_pCurrentNative = pSavedNative;
    m_iNativeBase = iSavedBase;
    m_vCalls.pop_back();
    for (int i = iBase; i < m_iTop; ++i)
    {
        m_vStack[static_cast<size_t>(i)].SetNull();
    }
    // Top returns to the caller's top, but never below the argument slots the caller laid out.
    m_iTop = iSavedTop > iBase + iArgs ? iSavedTop : iBase + iArgs;
    if (r < 0)
    {
        // The message was already stored by Error or ErrorValue. This only marks it fresh and
        // starts the unwind.
        m_bErrorFresh = true;
        throw ScriptError{};
    }
    Value result;
    if (r > 0)
    {
        // A positive return hands over m_NativeResult; zero yields null. m_NativeResult is cleared
        // either way, so a stale value never reaches the next call.
        result = std::move(m_NativeResult);
    }
    m_NativeResult.SetNull();
    if (iDest >= 0)
    {
        m_vStack[static_cast<size_t>(iDest)] = std::move(result);
    }
}

void CVM::CallWithFrameArgs(const Value& fn, const Value& self, int iFirst, int iCount, int iDest)
{
    // The arguments are copied out first because InvokeWithArgs writes at m_iTop and may
    // reallocate m_vStack.
    std::vector<Value> args(m_vStack.begin() + iFirst, m_vStack.begin() + iFirst + iCount);
    Value result;
    InvokeWithArgs(fn, self, args.data(), args.size(), result, false);
    if (iDest >= 0)
    {
        m_vStack[static_cast<size_t>(iDest)] = std::move(result);
    }
}

bool CVM::PrecallFrame(int iFunc, int iArgs, int iDest, bool bRaw)
{
    const Value& fn = m_vStack[static_cast<size_t>(iFunc)];
    int iBase = iFunc + 1;
    switch (fn.m_eType)
    {
    case EType::Closure:
    {
        CClosure* pClosure = fn.Clo();
        CFuncProto* pProto = pClosure->Proto();
        int iParams = pProto->m_iParams;
        if (iArgs != iParams)
        {
            // Missing arguments come from the defaults, which cover the last m_iDefaults
            // parameters. For example, with 4 params and 2 defaults, 2 args fill slots 2 and 3
            // from m_vDefaults[0] and [1]. With 1 arg, 3 are missing and the error reads "0
            // passed, 1 required".
            if (iArgs < iParams)
            {
                int iMissing = iParams - iArgs;
                if (iMissing > pProto->m_iDefaults)
                {
                    Throw(ParamCountText(iArgs, iParams - pProto->m_iDefaults));
                }
                EnsureStack(static_cast<size_t>(iBase + iParams + 1));
                int iFirstDefault = iParams - pProto->m_iDefaults;
                for (int i = iArgs; i < iParams; ++i)
                {
                    m_vStack[static_cast<size_t>(iBase + i)] =
                        pClosure->m_vDefaults[static_cast<size_t>(i - iFirstDefault)];
                }
            }
            else if (!pProto->m_bVarargs)
            {
                Throw(ParamCountText(iArgs, iParams));
            }
        }
        int iStackSize = pProto->m_iStackSize;
        // The frame needs room for its registers or all passed arguments, whichever is larger,
        // plus one slot.
        EnsureStack(static_cast<size_t>(iBase + (iStackSize > iArgs ? iStackSize : iArgs) + 1));
        if (pProto->m_bVarargs)
        {
            // Arguments past the declared parameters are moved into one array stored in the slot
            // after them, and that slot then counts as a parameter.
            Value varargs(new CArray(m_pState));
            auto& values = varargs.Arr()->m_vValues;
            for (int i = iParams; i < iArgs; ++i)
            {
                values.push_back(std::move(m_vStack[static_cast<size_t>(iBase + i)]));
            }
            m_vStack[static_cast<size_t>(iBase + iParams)] = std::move(varargs);
            iParams += 1;
        }
        // The two loops null every slot from the parameters up to the frame size, and also the
        // slots left behind by the varargs move.
        int iClearFrom = iParams > iArgs ? iParams : iArgs;
        for (int i = iParams; i < iClearFrom; ++i)
        {
            m_vStack[static_cast<size_t>(iBase + i)].SetNull();
        }
        for (int i = iClearFrom; i < iStackSize; ++i)
        {
            m_vStack[static_cast<size_t>(iBase + i)].SetNull();
        }
        if (!pClosure->m_Env.IsNull())
        {
            m_vStack[static_cast<size_t>(iBase)] = pClosure->m_Env.Weak()->Get();
        }
        if (pProto->m_bGenerator)
        {
            // A generator call runs no code: the prepared frame moves into the generator, no call
            // frame is pushed, and false is returned.
            Value gen(new CGenerator(m_pState, m_vStack[static_cast<size_t>(iFunc)]));
            auto& frame = gen.Gen()->m_vFrame;
            frame.resize(static_cast<size_t>(iStackSize));
            for (int i = 0; i < iStackSize; ++i)
            {
                frame[static_cast<size_t>(i)] = std::move(m_vStack[static_cast<size_t>(iBase + i)]);
            }
            if (iDest >= 0)
            {
                m_vStack[static_cast<size_t>(iDest)] = std::move(gen);
            }
            return false;
        }
        if (m_vCalls.size() >= kMaxCallDepth)
        {
            Throw("stack overflow");
        }
        Tick();
        CallInfo ci;
        ci.m_pClosure = pClosure;
        ci.m_pPc = pProto->m_vCode.data();
        ci.m_iBase = iBase;
        ci.m_iDest = iDest;
        ci.m_iTop = iBase + iStackSize;
        ci.m_iTraps = static_cast<int>(m_vTraps.size());
        m_vCalls.push_back(ci);
        m_iTop = ci.m_iTop;
        // true only here: a script frame was pushed, and the caller must run Execute to carry it
        // out.
        return true;
    }
    case EType::NativeClosure:
    {
        Tick();
        CallNative(fn.NClo(), iBase, iArgs, iDest);
        return false;
    }
    case EType::Class:
    {
        Value cls = fn;
        Value inst = CreateInstance(cls.Cls());
        Value ctor = cls.Cls()->m_Constructor;
        if (!ctor.IsNull())
        {
            // The constructor gets the new instance as 'this' and the arguments after the caller's
            // 'this'. The instance, not the constructor's result, goes to iDest.
            CallWithFrameArgs(ctor, inst, iBase + 1, iArgs - 1, -1);
        }
        if (iDest >= 0)
        {
            m_vStack[static_cast<size_t>(iDest)] = std::move(inst);
        }
        return false;
    }
    case EType::Table:
    case EType::Instance:
    case EType::UserData:
    {
        Value obj = fn;
        // A raw call skips the _call lookup, so such an object raises "attempt to call".
        Value meta = bRaw ? Value() : GetMeta(obj, eMetaCall);
        if (meta.IsNull())
        {
            break;
        }
        // _call receives the original 'this' followed by the arguments.
        CallWithFrameArgs(meta, obj, iBase, iArgs, iDest);
        return false;
    }
    default:
        break;
    }
    Throw(std::string("attempt to call '") + TypeName(m_vStack[static_cast<size_t>(iFunc)].m_eType) + "'");
}

void CVM::InvokeWithArgs(const Value& fn, const Value& thisVal, const Value* pArgs, size_t uArgs, Value& out, bool bRaw)
{
    if (m_pState->m_iNativeDepth >= kMaxNativeDepth ||
        (m_pState->m_iNativeDepth >= kStackCheckDepth && StackNearlyFull()))
    {
        Throw("native stack overflow");
    }
    int iFunc = m_iTop;
    // If the stack must grow, the function, 'this' and the arguments are copied first, since they
    // may point into m_vStack.
    if (static_cast<size_t>(iFunc) + uArgs + 2 > m_vStack.size())
    {
        // The arguments may live on this very stack: copy them before it moves.
        Value fnCopy = fn, thisCopy = thisVal;
        std::vector<Value> vArgs(pArgs, pArgs + uArgs);
        EnsureStack(static_cast<size_t>(iFunc) + uArgs + 2);
        m_vStack[static_cast<size_t>(iFunc)] = std::move(fnCopy);
        m_vStack[static_cast<size_t>(iFunc) + 1] = std::move(thisCopy);
        for (size_t i = 0; i < uArgs; ++i)
        {
            m_vStack[static_cast<size_t>(iFunc) + 2 + i] = std::move(vArgs[i]);
        }
    }
    else
    {
        m_vStack[static_cast<size_t>(iFunc)] = fn;
        m_vStack[static_cast<size_t>(iFunc) + 1] = thisVal;
        for (size_t i = 0; i < uArgs; ++i)
        {
            m_vStack[static_cast<size_t>(iFunc) + 2 + i] = pArgs[i];
        }
    }
    // The argument count passed on counts 'this', and the result lands in iFunc, the slot the
    // function occupied.
    m_iTop = iFunc + 2 + static_cast<int>(uArgs);
    ++m_pState->m_iNativeDepth;
    // cleanup nulls everything from iFunc to the top and restores the top, on success and on error
    // alike.
    auto cleanup = [this, iFunc]()
    {
        --m_pState->m_iNativeDepth;
        int iEnd = m_iTop > iFunc ? m_iTop : iFunc;
        for (int i = iFunc; i < iEnd && static_cast<size_t>(i) < m_vStack.size(); ++i)
        {
            m_vStack[static_cast<size_t>(i)].SetNull();
        }
        m_iTop = iFunc;
    };
    try
    {
        if (PrecallFrame(iFunc, static_cast<int>(uArgs) + 1, iFunc, bRaw))
        {
            m_vCalls.back().m_bBoundary = true;
            // Execute gets the new frame's depth as its entry depth, so it handles only traps and
            // frames at or above this call.
            Execute(m_vCalls.size());
        }
    }
    catch (...)
    {
        cleanup();
        throw;
    }
    out = std::move(m_vStack[static_cast<size_t>(iFunc)]);
    cleanup();
}

void CVM::CallValue(const Value& fn, const Value& thisVal, const Value* pArgs, size_t uArgs, Value& out)
{
    InvokeWithArgs(fn, thisVal, pArgs, uArgs, out, false);
}

bool CVM::Call(const Value& fn, const Value& thisVal, const Value* pArgs, size_t uArgs, Value* pResult)
{
    Value result;
    try
    {
        InvokeWithArgs(fn, thisVal, pArgs, uArgs, result, false);
    }
    catch (const ScriptError&)
    {
        // Only the outermost call clears m_bAborting, so an abort keeps unwinding through every
        // nested native level first.
        if (m_pState->m_iNativeDepth == 0)
        {
            m_pState->m_bAborting = false;
        }
        return false;
    }
    catch (const std::exception&)
    {
        // Any other std::exception, such as a failed allocation, is reported as the preallocated
        // out-of-memory string.
        m_LastError = m_pState->m_StrOutOfMemory;
        return false;
    }
    if (pResult)
    {
        *pResult = std::move(result);
    }
    return true;
}

bool CVM::Compile(std::string_view source, std::string_view sourceName, Value& outClosure, std::string* pError)
{
    CCompiler compiler(m_pState, source, sourceName);
    Value proto;
    std::string sError;
    int iLine = 0, iColumn = 0;
    if (!compiler.Compile(proto, sError, iLine, iColumn))
    {
        if (pError)
        {
            *pError = sError;
        }
        // The message goes to the optional out-string and to m_LastError, and the compile-error
        // callback also gets line and column.
        m_LastError = NewString(sError);
        if (m_pState->m_fnCompileError)
        {
            m_pState->m_fnCompileError(sError, sourceName, iLine, iColumn);
        }
        return false;
    }
    outClosure = Value(CClosure::Create(m_pState, proto, 0));
    return true;
}

// ---- frames and errors ----

void CVM::PopFrame()
{
    CallInfo& ci = m_vCalls.back();
    // Outers on this frame's slots are closed before the slots are nulled, so the closures keep
    // the values.
    CloseOuters(ci.m_iBase);
    int iEnd = ci.m_iTop;
    for (int i = ci.m_iBase; i < iEnd && static_cast<size_t>(i) < m_vStack.size(); ++i)
    {
        m_vStack[static_cast<size_t>(i)].SetNull();
    }
    if (ci.m_pGen)
    {
        // A generator frame that pops, by return or error, is dead, and this Release balances the
        // AddRef in ResumeGenerator.
        ci.m_pGen->m_eState = EGenState::Dead;
        ci.m_pGen->Release();
    }
    // Traps the frame installed are dropped with it. m_iTraps is the trap count on entry.
    while (static_cast<int>(m_vTraps.size()) > ci.m_iTraps)
    {
        m_vTraps.pop_back();
    }
    m_vCalls.pop_back();
    if (!m_vCalls.empty())
    {
        m_iTop = m_vCalls.back().m_iTop;
    }
}

void CVM::CallErrorHandler(const Value& err)
{
    // m_bInErrorHandler blocks recursion when the handler itself fails, and any exception from the
    // handler is swallowed.
    if (m_ErrorHandler.IsNull() || m_bInErrorHandler)
    {
        return;
    }
    m_bInErrorHandler = true;
    Value ignored;
    Value handler = m_ErrorHandler;
    try
    {
        InvokeWithArgs(handler, m_RootTable, &err, 1, ignored, false);
    }
    catch (...)
    {
    }
    m_bInErrorHandler = false;
    // The handler may have changed m_LastError, so the original error is put back.
    m_LastError = err;
}

bool CVM::HandleError(size_t uEntryDepth)
{
    if (m_bErrorFresh)
    {
        m_bErrorFresh = false;
        // The call stack is captured only once per error. The handler runs only when no trap
        // exists or an abort is in progress, because only then will the error surely escape.
        m_vLastStack = CallStack();
        if (m_vTraps.empty() || m_pState->m_bAborting)
        {
            Value err = m_LastError;
            CallErrorHandler(err);
        }
    }
    // A trap is taken only if it belongs to this Execute call, that is, its call depth is at least
    // uEntryDepth; outer traps are left to the outer Execute loops.
    if (!m_vTraps.empty() && !m_pState->m_bAborting && m_vTraps.back().m_uCallDepth >= uEntryDepth)
    {
        Trap trap = m_vTraps.back();
        m_vTraps.pop_back();
        while (m_vCalls.size() > trap.m_uCallDepth)
        {
            PopFrame();
        }
        CallInfo& ci = m_vCalls.back();
        ci.m_pPc = trap.m_pCatch;
        m_iTop = ci.m_iTop;
        // Frames above the trap are popped, the pc jumps to the catch code, and the error value is
        // written into the catch register.
        m_vStack[static_cast<size_t>(ci.m_iBase + trap.m_iReg)] = m_LastError;
        return true;
    }
    // With no usable trap, every frame this Execute call owns is popped, and false makes Execute
    // rethrow.
    while (m_vCalls.size() >= uEntryDepth && !m_vCalls.empty())
    {
        PopFrame();
    }
    return false;
}

void CVM::Execute(size_t uEntryDepth)
{
    ++m_iExecDepth;
    for (;;)
    {
        try
        {
            // A throw requested by WakeUp is raised here, inside the try, so traps in the resumed
            // frames can catch it.
            if (m_bPendingThrow)
            {
                m_bPendingThrow = false;
                ThrowValue(m_LastError);
            }
            Run(uEntryDepth);
            --m_iExecDepth;
            return;
        }
        catch (const ScriptError&)
        {
            // After a trap is taken, the loop restarts Run at the catch code.
            if (!HandleError(uEntryDepth))
            {
                --m_iExecDepth;
                throw;
            }
        }
        catch (const std::exception&)
        {
            m_LastError = m_pState->m_StrOutOfMemory;
            m_bErrorFresh = true;
            if (!HandleError(uEntryDepth))
            {
                --m_iExecDepth;
                throw ScriptError{};
            }
        }
    }
}

std::vector<StackInfo> CVM::CallStack() const
{
    std::vector<StackInfo> v;
    // Innermost frame first. For script frames the line is taken one instruction before m_pPc.
    for (size_t i = m_vCalls.size(); i-- > 0;)
    {
        const CallInfo& ci = m_vCalls[i];
        StackInfo info;
        if (ci.m_pClosure)
        {
            CFuncProto* p = ci.m_pClosure->Proto();
            info.m_sFunction = p->m_Name.IsString() ? std::string(p->m_Name.Str()->View()) : std::string();
            info.m_sSource = p->m_Source.IsString() ? std::string(p->m_Source.Str()->View()) : std::string();
            info.m_iLine = p->LineOf(static_cast<int>(ci.m_pPc - p->m_vCode.data()) - 1);
        }
        else
        {
            // A native frame has no closure; its function sits in the slot just below its base.
            const Value& fn = m_vStack[static_cast<size_t>(ci.m_iBase - 1)];
            info.m_sFunction = fn.m_eType == EType::NativeClosure && fn.NClo()->m_Name.IsString()
                                   ? std::string(fn.NClo()->m_Name.Str()->View())
                                   : std::string();
            info.m_sSource = "NATIVE";
        }
        v.push_back(info);
    }
    return v;
}

bool CVM::StackInfoAt(size_t uLevel, Value& out)
{
    if (uLevel >= m_vCalls.size())
    {
        return false;
    }
    // Level 0 is the innermost frame.
    const CallInfo& ci = m_vCalls[m_vCalls.size() - 1 - uLevel];
    Value t(new CTable(m_pState));
    CTable* pTable = t.Tab();
    Value locals(new CTable(m_pState));
    if (ci.m_pClosure)
    {
        CFuncProto* p = ci.m_pClosure->Proto();
        int iPc = static_cast<int>(ci.m_pPc - p->m_vCode.data()) - 1;
        pTable->NewSlot(NewString("func"), p->m_Name);
        pTable->NewSlot(NewString("src"), p->m_Source);
        pTable->NewSlot(NewString("line"), Value::FromInt(p->LineOf(iPc)));
        for (const auto& local : p->m_vLocals)
        {
            // A local is listed if its live range covers the current pc and its name does not
            // begin with '@'.
            if (local.m_iStartPc <= iPc + 1 && iPc < local.m_iEndPc && local.m_Name.Str()->CStr()[0] != '@')
            {
                locals.Tab()->NewSlot(local.m_Name, m_vStack[static_cast<size_t>(ci.m_iBase + local.m_iReg)]);
            }
        }
    }
    else
    {
        const Value& fn = m_vStack[static_cast<size_t>(ci.m_iBase - 1)];
        pTable->NewSlot(NewString("func"), fn.m_eType == EType::NativeClosure ? fn.NClo()->m_Name : Value());
        pTable->NewSlot(NewString("src"), NewString("NATIVE"));
        pTable->NewSlot(NewString("line"), Value::FromInt(-1));
    }
    pTable->NewSlot(NewString("locals"), locals);
    out = std::move(t);
    return true;
}

// ---- threads and generators ----

bool CVM::ResumeGenerator(CGenerator* pGen, Value& out)
{
    if (pGen->m_eState == EGenState::Dead)
    {
        Throw("resuming dead generator");
    }
    if (pGen->m_eState == EGenState::Running)
    {
        Throw("resuming active generator");
    }
    // The same native-depth guard as InvokeWithArgs applies, since a resume nests an Execute call.
    if (m_pState->m_iNativeDepth >= kMaxNativeDepth ||
        (m_pState->m_iNativeDepth >= kStackCheckDepth && StackNearlyFull()))
    {
        Throw("native stack overflow");
    }
    CFuncProto* pProto = pGen->m_Closure.Clo()->Proto();
    int iFunc = m_iTop;
    size_t uFrame = pGen->m_vFrame.size();
    EnsureStack(static_cast<size_t>(iFunc) + uFrame + 2);
    m_vStack[static_cast<size_t>(iFunc)] = pGen->m_Closure;
    int iBase = iFunc + 1;
    // The saved frame moves back onto the stack at the top, and m_vFrame is emptied.
    for (size_t i = 0; i < uFrame; ++i)
    {
        m_vStack[static_cast<size_t>(iBase) + i] = std::move(pGen->m_vFrame[i]);
    }
    pGen->m_vFrame.clear();
    CallInfo ci;
    ci.m_pClosure = pGen->m_Closure.Clo();
    ci.m_pPc = pProto->m_vCode.data() + pGen->m_iPc;
    ci.m_iBase = iBase;
    ci.m_iDest = iFunc;
    ci.m_iTop = iBase + static_cast<int>(uFrame);
    ci.m_bBoundary = true;
    ci.m_pGen = pGen;
    ci.m_iTraps = static_cast<int>(m_vTraps.size());
    pGen->AddRef();
    m_vCalls.push_back(ci);
    for (const auto& saved : pGen->m_vTraps)
    {
        // Saved traps hold pc offsets; they are rebuilt as absolute catch pointers at the current
        // call depth.
        m_vTraps.push_back({m_vCalls.size(), pProto->m_vCode.data() + saved.m_iCatchPc, saved.m_iReg});
    }
    pGen->m_vTraps.clear();
    m_iTop = ci.m_iTop;
    pGen->m_eState = EGenState::Running;
    ++m_pState->m_iNativeDepth;
    try
    {
        Execute(m_vCalls.size());
    }
    catch (...)
    {
        --m_pState->m_iNativeDepth;
        m_vStack[static_cast<size_t>(iFunc)].SetNull();
        m_iTop = iFunc;
        throw;
    }
    --m_pState->m_iNativeDepth;
    out = std::move(m_vStack[static_cast<size_t>(iFunc)]);
    m_iTop = iFunc;
    // true while the generator can still be resumed; once its frame has popped, PopFrame has
    // marked it Dead.
    return pGen->m_eState != EGenState::Dead;
}

void CVM::ResetThread()
{
    m_eThreadState = EThreadState::Idle;
    // Slot 0, which holds the thread's function, is kept; everything above it is cleared.
    for (int i = 1; i < m_iTop; ++i)
    {
        m_vStack[static_cast<size_t>(i)].SetNull();
    }
    m_iTop = 1;
}

bool CVM::FinishThreadRun(Value& out)
{
    // Either suspended again (hand out the suspend value) or finished (hand out the result, back to idle).
    if (m_eThreadState == EThreadState::Suspended)
    {
        out = std::move(m_SuspendValue);
        return true;
    }
    out = std::move(m_vStack[1]);
    ResetThread();
    return true;
}

bool CVM::StartThread(const Value* pArgs, size_t uArgs, Value& out)
{
    // ClearRefs may have left the stack empty, so it is brought back to at least 64 slots.
    m_vStack.resize(m_vStack.size() < 64 ? 64 : m_vStack.size());
    m_iTop = 1;
    int iFunc = 1;
    EnsureStack(uArgs + 4);
    // The function in slot 0 is copied to slot 1 as the callee, so it survives ResetThread. The
    // root table is 'this' in slot 2, and the arguments follow.
    m_vStack[1] = m_vStack[0];
    m_vStack[2] = m_RootTable;
    for (size_t i = 0; i < uArgs; ++i)
    {
        m_vStack[3 + i] = pArgs[i];
    }
    m_iTop = 3 + static_cast<int>(uArgs);
    m_eThreadState = EThreadState::Running;
    try
    {
        if (PrecallFrame(iFunc, static_cast<int>(uArgs) + 1, iFunc, false))
        {
            m_vCalls.back().m_bBoundary = true;
            Execute(m_vCalls.size());
        }
    }
    catch (...)
    {
        ResetThread();
        throw;
    }
    return FinishThreadRun(out);
}

bool CVM::WakeUp(const Value& val, bool bThrow, Value& out)
{
    if (m_eThreadState != EThreadState::Suspended)
    {
        return false;
    }
    // The wake-up value becomes the result of the pending suspend expression, stored in
    // m_iSuspendDest.
    m_vStack[static_cast<size_t>(m_iSuspendDest)] = val;
    m_eThreadState = EThreadState::Running;
    if (bThrow)
    {
        m_LastError = val;
        m_bPendingThrow = true;
    }
    try
    {
        // Entry depth 1 lets Execute resume and unwind the thread's whole call stack.
        Execute(1);
    }
    catch (...)
    {
        ResetThread();
        throw;
    }
    return FinishThreadRun(out);
}

} // namespace Sq
