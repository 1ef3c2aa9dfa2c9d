#pragma once

#include "SqCallStack.h"
#include "SqState.h"

#include <string>
#include <string_view>
#include <vector>

namespace Sq
{

// Thrown inside the runtime when a script error is raised; the error value is in CVM::m_LastError.
struct ScriptError
{
};

enum class EThreadState : uint8_t
{
    Idle,
    Running,
    Suspended,
};

// 32 bytes, a power of two, so that counting traps is a shift.
struct Trap
{
    size_t m_uCallDepth = 0;
    const Instr* m_pCatch = nullptr;
    int m_iReg = 0;
    int m_iUnused = 0;
    uint64_t m_uUnused = 0;
};
static_assert(sizeof(Trap) == 32);

// One call level; the function name and source are empty when the function has none.
struct StackInfo
{
    std::string m_sFunction;
    std::string m_sSource;
    int m_iLine = -1;
};

// One thread of execution (the root VM is one too): a value stack, call frames and a root table.
class CVM : public CCollectable
{
public:
    static constexpr int kMaxNativeDepth = 180;
    // Native nesting from which the C++ stack's remaining room is checked too (shallower calls cannot exhaust it).
    static constexpr int kStackCheckDepth = 8;
    // Script calls do not nest on the C++ stack, so the call depth is bounded only by these sizes (and by the host's
    // memory cap: the value stack and the call frames are counted in MemoryBudget).
    static constexpr size_t kMaxCallDepth = CCallStack::MAX_FRAMES;
    static constexpr size_t kMaxStack = 1 << 22;

    CVM(CState* pState, const Value& rootTable);
    ~CVM() override;
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;

    // ---- embedding surface ----
    bool Compile(std::string_view source, std::string_view sourceName, Value& outClosure, std::string* pError);
    // Calls fn with this and args; false on an error (then m_LastError holds it).
    bool Call(const Value& fn, const Value& thisVal, const Value* pArgs, size_t uArgs, Value* pResult);
    void Push(const Value& v);
    void Pop(int n = 1);
    int Top() const { return m_iTop; }

    // ---- native helpers: arguments of the running native (1 is 'this') ----
    int ArgCount() const { return m_iTop - m_iNativeBase; }
    Value& Arg(int i) { return m_vStack[static_cast<size_t>(m_iNativeBase + i - 1)]; }
    Int Return(const Value& v)
    {
        m_NativeResult = v;
        return 1;
    }
    Int Error(std::string_view message);
    Int ErrorValue(const Value& v);
    Value NewString(std::string_view text) { return m_pState->NewString(text); }
    // Free variables of the running native closure.
    size_t OuterCount() const { return m_pCurrentNative ? m_pCurrentNative->m_vOuters.size() : 0; }
    Value& Outer(size_t i) { return m_pCurrentNative->m_vOuters[i]; }

    // ---- operations with metamethods; they throw ScriptError ----
    [[noreturn]] void Throw(std::string_view message);
    [[noreturn]] void ThrowValue(const Value& v);
    bool Get(const Value& obj, const Value& key, Value& out, bool bRaw, bool bThrow);
    static void DerefWeak(Value& v)
    {
        if (__builtin_expect(v.m_eType == EType::WeakRef, 0))
        {
            Value target = v.Weak()->Get();
            v = std::move(target);
        }
    }
    void Set(const Value& obj, const Value& key, const Value& val, bool bRaw);
    void NewSlot(const Value& obj, const Value& key, const Value& val, bool bStatic);
    void DeleteSlot(const Value& obj, const Value& key, Value& out);
    bool Equal(const Value& a, const Value& b);
    int Compare(const Value& a, const Value& b);
    void ToString(const Value& v, Value& out);
    std::string ToStdString(const Value& v);
    void CallValue(const Value& fn, const Value& thisVal, const Value* pArgs, size_t uArgs, Value& out);
    void Arith(int iOp, const Value& a, const Value& b, Value& out);
    void Clone(const Value& v, Value& out);
    void TypeOf(const Value& v, Value& out);
    bool InstanceOf(const Value& inst, const Value& cls);
    bool ResumeGenerator(CGenerator* pGen, Value& out);
    Value CreateInstance(CClass* pClass);
    Value GetMeta(const Value& obj, EMeta eMeta);
    void SetDelegateChecked(CTable* pTable, const Value& delegate);
    void NewMember(CClass* pClass, const Value& key, const Value& val, const Value& attrs, bool bStatic, bool bMeta);

    // Thread control used by the base library.
    bool WakeUp(const Value& val, bool bThrow, Value& out);
    bool StartThread(const Value* pArgs, size_t uArgs, Value& out);
    std::vector<StackInfo> CallStack() const;
    bool StackInfoAt(size_t uLevel, Value& out);
    void CallErrorHandler(const Value& err);

    Value m_RootTable;
    Value m_ErrorHandler;
    Value m_DebugHook;
    bool m_bHooked = false;
    Value m_LastError;
    Value m_NativeResult;
    Value m_SuspendValue;
    EThreadState m_eThreadState = EThreadState::Idle;
    bool m_bSuspendRequested = false;
    std::vector<StackInfo> m_vLastStack;

    ValueVec m_vStack;
    int m_iTop = 0;
    int m_iNativeBase = 0;
    CNativeClosure* m_pCurrentNative = nullptr;
    CCallStack m_vCalls;
    std::vector<Trap> m_vTraps;
    COuter* m_pOpenOuters = nullptr;
    int m_iExecDepth = 0;
    int m_iSuspendDest = 0;
    bool m_bInErrorHandler = false;
    bool m_bErrorFresh = false;
    bool m_bPendingThrow = false;

private:
    friend class CExecutor;
    void EnsureStack(size_t uNeeded);
    void ResetThread();
    void CallWithFrameArgs(const Value& fn, const Value& self, int iFirst, int iCount, int iDest);
    bool FinishThreadRun(Value& out);
    void CloseOuters(int iFrom);
    Value FindOuter(int iIndex);
    // Sets up a call of the value in slot iFunc with nargs values after it ('this' first). Returns true when a
    // script frame was pushed (the interpreter goes on in it); natives run at once and store their result.
    bool PrecallFrame(int iFunc, int iArgs, int iDest, bool bRaw);
    void CallNative(CNativeClosure* pNative, int iBase, int iArgs, int iDest);
    // Runs a built-in marked for in-place calls (array/string len, array append) without a native frame; false
    // when this call must take the ordinary path.
    bool RunInline(CNativeClosure* pNative, Value* pFunc, int iArgs, Value* pDest);
    void Execute(size_t uEntryDepth);
    void Run(size_t uEntryDepth);
    // The interpreter loop, with or without debug hook calls; true when it must go on in the other one.
    template <bool kHooked> bool RunLoop();
    bool HandleError(size_t uEntryDepth);
    void PopFrame();
    void ForEach(int iBase, bool& bDone);
    bool CheckTypeMask(CNativeClosure* pNative, int iBase, int iArgs);
    bool GetInstanceMember(CInstance* pInst, const Value& key, Value& out);
    bool GetByDelegate(const Value& obj, const Value& key, Value& out);
    bool GetSlot(const Value& obj, const Value& key, Value& out, bool bRaw, bool bThrow);
    bool CallMeta(const Value& obj, EMeta eMeta, const Value* pArgs, size_t uArgs, Value& out);
    void ArithSlow(int iOp, const Value& a, const Value& b, Value& out);
    // The text a value contributes to a concatenation (numbers formatted into buf, others through ToString).
    std::string_view ConcatPiece(const Value& v, Value& hold, char (&buf)[64]);
    // Counts a call or backward jump; every so many, looks at the instruction budget and asks the host's interrupt.
    void Tick()
    {
        if (--m_pState->m_iTicks <= 0)
        {
            TicksOut();
        }
    }
    [[gnu::noinline, gnu::cold]] void TicksOut();
    // Reports 'c' (call), 'l' (line) and 'r' (return) events of script frames to the debug hook.
    void DebugHook(int iEvent);
    void InvokeWithArgs(const Value& fn, const Value& thisVal, const Value* pArgs, size_t uArgs, Value& out, bool bRaw);
};

} // namespace Sq
