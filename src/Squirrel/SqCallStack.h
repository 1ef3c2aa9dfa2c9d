#pragma once

#include "SqAlloc.h"
#include "SqObjects.h"

#include <vector>

namespace Sq
{

// 64 bytes, a power of two, so that counting frames is a shift.
struct CallInfo
{
    CClosure* m_pClosure = nullptr; // null for native frames
    const Instr* m_pPc = nullptr;
    int m_iBase = 0;
    int m_iDest = -1;         // absolute stack index receiving the result, -1 to drop it
    int m_iTop = 0;           // first free slot above this frame
    bool m_bBoundary = false; // returning from this frame leaves the current Execute
    CGenerator* m_pGen = nullptr;
    int m_iTraps = 0;
    int m_iHookLine = -1; // last line reported to the debug hook
    uint64_t m_aUnused[2] = {};
};
static_assert(sizeof(CallInfo) == 64);

// The call frames of a thread. The storage only grows (its bytes count against the memory cap), so that a script call
// takes its frame with a compare and an increment, without a function call.
class CCallStack
{
public:
    // Deepest nesting of calls. The storage never grows past it, so that a full storage also stands for a call that
    // would go too deep, and a script call checks one pointer for both.
    static constexpr size_t MAX_FRAMES = 1000000;

    CCallStack() { Grow(MIN_CAPACITY); }
    CCallStack(const CCallStack&) = delete;
    CCallStack& operator=(const CCallStack&) = delete;

    size_t size() const { return static_cast<size_t>(m_pEnd - m_pBegin); }
    bool empty() const { return m_pEnd == m_pBegin; }
    CallInfo& back() { return m_pEnd[-1]; }
    const CallInfo& back() const { return m_pEnd[-1]; }
    CallInfo& operator[](size_t u) { return m_pBegin[u]; }
    const CallInfo& operator[](size_t u) const { return m_pBegin[u]; }
    void pop_back() { --m_pEnd; }
    // True when the next frame needs the storage to grow, or would go past MAX_FRAMES.
    bool Full() const { return m_pEnd == m_pCap; }
    void clear() { m_pEnd = m_pBegin; }
    // Gives back the storage beyond the frames in use, which a very deep call grew; calls never shrink it themselves.
    void shrink_to_fit()
    {
        size_t uSize = size();
        m_vStore.resize(uSize < MIN_CAPACITY ? MIN_CAPACITY : uSize);
        m_vStore.shrink_to_fit();
        Point(uSize);
    }
    // A new top frame whose fields hold whatever an earlier frame left: the caller sets every one.
    [[gnu::always_inline]] CallInfo& PushUnset()
    {
        if (__builtin_expect(m_pEnd == m_pCap, 0))
        {
            Grow(2 * size());
        }
        return *m_pEnd++;
    }
    // A new top frame when Full() said there is room.
    CallInfo& PushSpare() { return *m_pEnd++; }
    CallInfo& emplace_back()
    {
        CallInfo& ci = PushUnset();
        ci = CallInfo();
        return ci;
    }
    void push_back(const CallInfo& ci)
    {
        CallInfo copy = ci; // ci may live in the storage that is about to move
        PushUnset() = copy;
    }

private:
    static constexpr size_t MIN_CAPACITY = 16;

    [[gnu::noinline]] void Grow(size_t uCapacity)
    {
        size_t uSize = size();
        if (uCapacity > MAX_FRAMES)
        {
            uCapacity = uSize < MAX_FRAMES ? MAX_FRAMES : uSize + 1;
        }
        m_vStore.resize(uCapacity);
        Point(uSize);
    }
    void Point(size_t uSize)
    {
        m_pBegin = m_vStore.data();
        m_pEnd = m_pBegin + uSize;
        m_pCap = m_pBegin + m_vStore.size();
    }

    std::vector<CallInfo, BudgetAllocator<CallInfo>> m_vStore;
    CallInfo* m_pBegin = nullptr;
    CallInfo* m_pEnd = nullptr;
    CallInfo* m_pCap = nullptr;
};

} // namespace Sq
