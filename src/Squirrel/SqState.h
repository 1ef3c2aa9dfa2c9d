#pragma once

#include "Regexp.h"
#include "SqObjects.h"

#include <functional>
#include <string>
#include <vector>

namespace Sq
{

// What every thread of one VM shares: interned strings, the object list of the cycle collector, the default
// delegates, the constant table and the output functions.
class CState
{
public:
    CState();
    ~CState();
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    Value NewString(std::string_view text);
    Value ConcatStrings(std::string_view a, std::string_view b);
    void RemoveString(CString* pString);

    void Link(CCollectable* pObject);
    void Unlink(CCollectable* pObject);
    // Frees an object whose count dropped to zero, without deep recursion.
    void Destroy(CObject* pObject);

    // Frees unreachable cycles; with pResurrect set, hands them to that array instead. Returns their number.
    Int CollectGarbage(CArray* pResurrect);

    Value& Delegate(EType eType) { return m_aDelegates[static_cast<size_t>(eType)]; }

    Value m_aMetaNames[eMetaCount];
    Value m_aDelegates[static_cast<size_t>(EType::Outer) + 1];
    Value m_ConstTable;
    Value m_Registry;
    Value m_StrConstructor;
    Value m_StrVargv;
    Value m_StrThis;
    Value m_StrEmpty;
    // Kept so that reporting a refused allocation needs no new one.
    Value m_StrOutOfMemory;

    std::function<void(std::string_view)> m_fnPrint;
    std::function<void(std::string_view)> m_fnError;
    // Told about every failed compilation: message, source name, line, column.
    std::function<void(std::string_view, std::string_view, int, int)> m_fnCompileError;

    // Strong handles held by the host: each AddRef keeps the object alive until the matching ReleaseRef.
    void AddRef(const Value& v);
    bool ReleaseRef(const Value& v);
    size_t RefCount(const Value& v) const;

    // Calls and backward jumps a script may make (0: no limit), counted down in m_iInstructionsLeft.
    void SetInstructionBudget(int64_t iBudget);
    // Asked every kInterruptInterval calls and backward jumps; when it returns true, the running script is aborted
    // with the message it wrote and scripts cannot catch the error. Hosts enforce time budgets with it.
    void SetInterrupt(std::function<bool(CVM&, std::string&)> fnInterrupt);
    static constexpr int64_t kInterruptInterval = 1024;

    int64_t m_iInstructionBudget = 0;
    int64_t m_iInstructionsLeft = 0;
    std::function<bool(CVM&, std::string&)> m_fnInterrupt;
    // Counted down by every call and backward jump; at zero the interpreter looks at the budget and the interrupt.
    // The chunk is what the countdown started from.
    int64_t m_iTicks = 1;
    int64_t m_iTickChunk = 1;
    void ResetTicks();
    bool m_bDebugInfo = true;
    // Set when the budget ran out: the error can no longer be caught by scripts.
    bool m_bAborting = false;
    // Nesting of host-level calls (natives, metamethods, threads) across all threads: bounds the C++ stack.
    int m_iNativeDepth = 0;
    // Steps one regexp call may take before it fails; hosts with tight budgets lower it.
    uint64_t m_uRegexpStepLimit = CRegexp::kDefaultStepLimit;
    // State of the math library's random generator (srand sets it).
    uint64_t m_uRandomState = 1;
    // The embedding host's own pointer; the runtime never reads it.
    void* m_pHost = nullptr;

private:
    struct HostRef
    {
        Value m_Value;
        size_t m_uCount = 0;
    };
    std::vector<HostRef> m_vHostRefs;

    void ResizeStrings(size_t uBuckets);
    void DrainPending();
    // Frees one object whose last reference went away.
    void Free(CObject* pObject);

    std::vector<CString*> m_vStrings;
    size_t m_uStringCount = 0;
    std::string m_sConcat; // scratch buffer of ConcatStrings
    CObject* m_pGcHead = nullptr;
    std::vector<CObject*> m_vPending;
    bool m_bDraining = false;
    bool m_bClosing = false;
};

} // namespace Sq
