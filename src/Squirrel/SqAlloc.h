#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace Sq
{

struct Value;

// Counts the bytes the runtime holds so a host (or the fuzzer) can cap the memory a script may take.
struct MemoryBudget
{
    static inline thread_local size_t s_uUsed = 0;
    static inline thread_local size_t s_uLimit = 0;
    // Bytes ever taken, against an optional cap: bounds the work of scripts that churn through memory.
    static inline thread_local size_t s_uTaken = 0;
    static inline thread_local size_t s_uTakenLimit = 0;
    // Set when a cap refused an allocation; whoever acts on it clears it.
    static inline thread_local bool s_bRefused = false;

    static void Take(size_t uBytes)
    {
        if ((s_uLimit != 0 && s_uUsed + uBytes > s_uLimit) || (s_uTakenLimit != 0 && s_uTaken + uBytes > s_uTakenLimit))
        {
            s_bRefused = true;
            throw std::bad_alloc();
        }
        s_uUsed += uBytes;
        s_uTaken += uBytes;
    }
    static void Give(size_t uBytes) { s_uUsed -= uBytes < s_uUsed ? uBytes : s_uUsed; }
};

template <class T> struct BudgetAllocator
{
    using value_type = T;
    BudgetAllocator() = default;
    template <class U> BudgetAllocator(const BudgetAllocator<U>&) {}
    T* allocate(size_t n)
    {
        MemoryBudget::Take(n * sizeof(T));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n)
    {
        MemoryBudget::Give(n * sizeof(T));
        ::operator delete(p);
    }
    template <class U> bool operator==(const BudgetAllocator<U>&) const { return true; }
};

using ValueVec = std::vector<Value, BudgetAllocator<Value>>;

} // namespace Sq
