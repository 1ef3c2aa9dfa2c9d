/*
 * Shared runtime state for every thread of a VM. Strings are interned in a table of chained
 * buckets whose count is a power of two. Every collectable object sits in a doubly linked list
 * from m_pGcHead. An object whose count drops to zero goes through Destroy, which queues any frees
 * it triggers. CollectGarbage walks that list to find cycles by trial deletion. The constructor
 * must intern the metamethod names and common strings before anything else. The destructor drops
 * the references that objects hold to each other before any of them is freed.
 */
#include "SqState.h"

#include "SqVM.h"

#include <algorithm>
#include <cstdio>

namespace Sq
{

namespace
{
// Entry i names metamethod i: the constructor copies them into m_aMetaNames by index, so this
// order must follow the enum.
const char* const kMetaNames[eMetaCount] = {"_add",    "_sub",     "_mul",     "_div",      "_modulo",    "_unm",
                                            "_set",    "_get",     "_typeof",  "_nexti",    "_cmp",       "_call",
                                            "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};
}

CState::CState()
{
    // 256 buckets, a power of two, because a bucket is chosen as hash & (size - 1). Doubling in
    // NewString keeps it a power of two. The table must exist before the NewString calls below.
    m_vStrings.assign(256, nullptr);
    for (int i = 0; i < eMetaCount; ++i)
    {
        m_aMetaNames[i] = NewString(kMetaNames[i]);
    }
    m_StrConstructor = NewString("constructor");
    m_StrVargv = NewString("vargv");
    m_StrThis = NewString("this");
    m_StrEmpty = NewString("");
    m_StrOutOfMemory = NewString("out of memory");
    // Both tables are given this state.
    m_ConstTable = Value(new CTable(this));
    m_Registry = Value(new CTable(this));
    m_fnPrint = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); };
    m_fnError = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); };
}

void CState::SetInstructionBudget(int64_t iBudget)
{
    // A zero or negative budget is stored as 0, which means no limit.
    m_iInstructionBudget = iBudget > 0 ? iBudget : 0;
    m_iInstructionsLeft = m_iInstructionBudget;
    ResetTicks();
}

void CState::SetInterrupt(std::function<bool(CVM&, std::string&)> fnInterrupt)
{
    m_fnInterrupt = std::move(fnInterrupt);
    ResetTicks();
}

void CState::ResetTicks()
{
    // Without a budget or an interrupt the countdown still runs out now and then, which costs nothing.
    int64_t iChunk = m_fnInterrupt ? kInterruptInterval : int64_t{1} << 30;
    if (m_iInstructionBudget > 0)
    {
        // With a budget, the chunk never exceeds what is left and is at least 1. For example, with
        // an interrupt and 300 instructions left, the chunk is min(1024, 300) = 300, so the
        // countdown reaches zero exactly when the budget does.
        iChunk = std::min(iChunk, std::max<int64_t>(m_iInstructionsLeft, 1));
    }
    m_iTickChunk = iChunk;
    m_iTicks = iChunk;
}

CState::~CState()
{
    m_bClosing = true;
    // Keep every remaining object alive while their references are dropped, then let them go together.
    std::vector<CObject*> vAll;
    // Each object is pinned with AddRef first. ClearRefs can then drop references between objects
    // without any of them being freed while vAll still points to it.
    for (CObject* p = m_pGcHead; p; p = p->m_pGcNext)
    {
        p->AddRef();
        vAll.push_back(p);
    }
    for (CObject* p : vAll)
    {
        static_cast<CCollectable*>(p)->ClearRefs();
    }
    for (auto& v : m_aDelegates)
    {
        v.SetNull();
    }
    m_ConstTable.SetNull();
    m_Registry.SetNull();
    m_vHostRefs.clear();
    // Only after every reference has been cleared does each object lose its pin, so all of them go
    // together.
    for (CObject* p : vAll)
    {
        p->Release();
    }
    // The interned names are released after every other object has been let go.
    for (auto& v : m_aMetaNames)
    {
        v.SetNull();
    }
    m_StrConstructor.SetNull();
    m_StrVargv.SetNull();
    m_StrThis.SetNull();
    m_StrEmpty.SetNull();
    m_StrOutOfMemory.SetNull();
}

Value CState::NewString(std::string_view text)
{
    uint32_t uHash = CString::Hash(text);
    size_t uBucket = uHash & (m_vStrings.size() - 1);
    // A match needs an equal hash and equal text. Asking for the same text twice returns the same
    // object.
    for (CString* p = m_vStrings[uBucket]; p; p = p->m_pNextInBucket)
    {
        if (p->m_uHash == uHash && p->View() == text)
        {
            return Value(p);
        }
    }
    CString* pString = CString::Create(this, text, uHash);
    // The new string is pushed at the head of its bucket chain.
    pString->m_pNextInBucket = m_vStrings[uBucket];
    m_vStrings[uBucket] = pString;
    // The table doubles once strings outnumber buckets. For example, the 257th string in 256
    // buckets grows the table to 512.
    if (++m_uStringCount > m_vStrings.size())
    {
        ResizeStrings(m_vStrings.size() * 2);
    }
    return Value(pString);
}

Value CState::ConcatStrings(std::string_view a, std::string_view b)
{
    // The joined text is built in a buffer kept between calls: only the new string itself is allocated.
    m_sConcat.assign(a);
    m_sConcat.append(b);
    return NewString(m_sConcat);
}

void CState::AddRef(const Value& v)
{
    // Values without a reference count are ignored.
    if (!IsCounted(v.m_eType))
    {
        return;
    }
    // The search is linear and matches by object pointer. A second AddRef on the same object
    // raises its count instead of adding an entry.
    for (auto& ref : m_vHostRefs)
    {
        if (ref.m_Value.m_o == v.m_o)
        {
            ++ref.m_uCount;
            return;
        }
    }
    m_vHostRefs.push_back({v, 1});
}

bool CState::ReleaseRef(const Value& v)
{
    // Returns false when the host holds no handle to v. The entry goes away when its count reaches
    // zero.
    for (size_t i = 0; i < m_vHostRefs.size(); ++i)
    {
        if (m_vHostRefs[i].m_Value.m_o == v.m_o && IsCounted(v.m_eType))
        {
            if (--m_vHostRefs[i].m_uCount == 0)
            {
                m_vHostRefs.erase(m_vHostRefs.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return true;
        }
    }
    return false;
}

size_t CState::RefCount(const Value& v) const
{
    // 0 when the host holds no handle to v.
    for (const auto& ref : m_vHostRefs)
    {
        if (ref.m_Value.m_o == v.m_o && IsCounted(v.m_eType))
        {
            return ref.m_uCount;
        }
    }
    return 0;
}

void CState::ResizeStrings(size_t uBuckets)
{
    std::vector<CString*> vNew(uBuckets, nullptr);
    // Rehashing relinks the existing nodes into the new buckets; no string is copied. uBuckets
    // must be a power of two.
    for (CString* p : m_vStrings)
    {
        while (p)
        {
            CString* pNext = p->m_pNextInBucket;
            size_t u = p->m_uHash & (uBuckets - 1);
            p->m_pNextInBucket = vNew[u];
            vNew[u] = p;
            p = pNext;
        }
    }
    m_vStrings.swap(vNew);
}

void CState::RemoveString(CString* pString)
{
    // Walking a pointer to the link unlinks the head and inner nodes alike. A string that is not
    // found leaves the count unchanged.
    CString** pp = &m_vStrings[pString->m_uHash & (m_vStrings.size() - 1)];
    while (*pp && *pp != pString)
    {
        pp = &(*pp)->m_pNextInBucket;
    }
    if (*pp)
    {
        *pp = pString->m_pNextInBucket;
        --m_uStringCount;
    }
}

void CState::Link(CCollectable* pObject)
{
    // Constant-time insertion at the head of the collector list.
    pObject->m_pGcNext = m_pGcHead;
    if (m_pGcHead)
    {
        m_pGcHead->m_pGcPrev = pObject;
    }
    m_pGcHead = pObject;
}

void CState::Unlink(CCollectable* pObject)
{
    // With no predecessor the object can only be the head, so the head moves on.
    if (pObject->m_pGcPrev)
    {
        pObject->m_pGcPrev->m_pGcNext = pObject->m_pGcNext;
    }
    else if (m_pGcHead == pObject)
    {
        m_pGcHead = pObject->m_pGcNext;
    }
    if (pObject->m_pGcNext)
    {
        pObject->m_pGcNext->m_pGcPrev = pObject->m_pGcPrev;
    }
    pObject->m_pGcPrev = pObject->m_pGcNext = nullptr;
}

void CState::Destroy(CObject* pObject)
{
    // Frees triggered while another free is running are queued, so freeing a long chain does not
    // recurse.
    if (m_bDraining)
    {
        // Freeing an object releases what it holds: those wait their turn instead of nesting ever deeper.
        m_vPending.push_back(pObject);
        return;
    }
    // The flag is set before Free, so anything this object releases goes to the queue.
    // DrainPending then frees the queue in LIFO order and clears the flag at the end.
    m_bDraining = true;
    Free(pObject);
    DrainPending();
}

void CState::DrainPending()
{
    m_bDraining = true;
    while (!m_vPending.empty())
    {
        CObject* p = m_vPending.back();
        m_vPending.pop_back();
        Free(p);
    }
    m_bDraining = false;
}

void CState::Free(CObject* pObject)
{
    // The weak reference is detached so that it no longer points at freed memory.
    if (pObject->m_pWeakRef)
    {
        pObject->m_pWeakRef->m_pTarget = nullptr;
        pObject->m_pWeakRef = nullptr;
    }
    // A string leaves the intern table before its storage goes, and it is released through
    // CString::Free, not delete.
    if (pObject->m_eType == EType::String)
    {
        auto* pString = static_cast<CString*>(pObject);
        RemoveString(pString);
        CString::Free(pString);
        return;
    }
    delete pObject;
}

namespace
{
class CSubtractVisitor : public IVisitor
{
public:
    // Subtracts one from the counter for each reference held by another object.
    void Visit(CObject* p) override { --p->m_iGcRefs; }
};

class CMarkVisitor : public IVisitor
{
public:
    std::vector<CObject*> m_vStack;
    void Visit(CObject* p) override
    {
        // The flag makes sure each object is pushed at most once.
        if (!p->m_bGcReached)
        {
            p->m_bGcReached = true;
            m_vStack.push_back(p);
        }
    }
};
} // namespace

Int CState::CollectGarbage(CArray* pResurrect)
{
    // Registers above each thread's top are dead temporaries; clear them so they do not keep garbage alive.
    for (CObject* p = m_pGcHead; p; p = p->m_pGcNext)
    {
        // These stack slots are cleared before counting, so their references are not mistaken for
        // roots.
        if (p->m_eType == EType::Thread)
        {
            auto* pThread = static_cast<CVM*>(p);
            for (size_t i = static_cast<size_t>(pThread->m_iTop); i < pThread->m_vStack.size(); ++i)
            {
                pThread->m_vStack[i].SetNull();
            }
        }
    }
    // Trial deletion: references from outside the object graph (stacks, handles, host values) are what is left of
    // each count after subtracting the references objects hold to each other. Whatever those roots cannot reach is
    // garbage held only by cycles.
    for (CObject* p = m_pGcHead; p; p = p->m_pGcNext)
    {
        // Each counter starts from the real reference count.
        p->m_iGcRefs = p->m_uRef;
        p->m_bGcReached = false;
    }
    CSubtractVisitor subtract;
    for (CObject* p = m_pGcHead; p; p = p->m_pGcNext)
    {
        static_cast<CCollectable*>(p)->Traverse(subtract);
    }
    CMarkVisitor mark;
    for (CObject* p = m_pGcHead; p; p = p->m_pGcNext)
    {
        // Objects with references left are roots. For example, two tables that hold only each
        // other both start at 1, drop to 0, are never marked, and are both garbage. If a stack
        // also holds one of them, that one stays at 1 and marks the other.
        if (p->m_iGcRefs > 0 && !p->m_bGcReached)
        {
            p->m_bGcReached = true;
            mark.m_vStack.push_back(p);
        }
    }
    // An explicit stack keeps the marking free of recursion.
    while (!mark.m_vStack.empty())
    {
        CObject* p = mark.m_vStack.back();
        mark.m_vStack.pop_back();
        static_cast<CCollectable*>(p)->Traverse(mark);
    }
    std::vector<CObject*> vGarbage;
    for (CObject* p = m_pGcHead; p; p = p->m_pGcNext)
    {
        if (!p->m_bGcReached)
        {
            vGarbage.push_back(p);
        }
    }
    // With an array given, the garbage is appended to it and nothing is freed. The return value is
    // the same count.
    if (pResurrect)
    {
        for (CObject* p : vGarbage)
        {
            pResurrect->m_vValues.push_back(Value(p));
        }
        return static_cast<Int>(vGarbage.size());
    }
    // The same pin, clear and release order as in the destructor.
    for (CObject* p : vGarbage)
    {
        p->AddRef();
    }
    for (CObject* p : vGarbage)
    {
        static_cast<CCollectable*>(p)->ClearRefs();
    }
    for (CObject* p : vGarbage)
    {
        p->Release();
    }
    return static_cast<Int>(vGarbage.size());
}

} // namespace Sq
