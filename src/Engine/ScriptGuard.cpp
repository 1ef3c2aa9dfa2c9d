/*
 * Tracks one script run per guard. Nested Enter and Leave pairs count depth, and only the
 * outermost pair starts the clock and changes the process-wide count of running guards. While a
 * run is active, elapsed time is checked against an optional timeout. Aborts and their owners are
 * collected for the caller to take, and heap usage is read from glibc or from the address
 * sanitizer.
 */
#include "Engine/ScriptGuard.h"

#include "Engine/BaseObject.h"

#include <ctime>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define SCRIPT_GUARD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIPT_GUARD_UNDER_ASAN 1
#endif
#endif
#if defined(SCRIPT_GUARD_UNDER_ASAN)
// Provided by the sanitizer's runtime.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace Orvane3D
{
namespace
{
// The coarse clock costs a few nanoseconds: the bindings read it often while scripts run.
uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Example: 2 s and 345678901 ns give 2345 ms.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
} // namespace

std::atomic<int> CScriptGuard::s_iRunning{0};

void CScriptGuard::Enter()
{
    if (m_uiDepth++ > 0)
        return;
    m_ullStartMs = NowMs();
    m_bAbortNoted = false;
    s_iRunning.fetch_add(1, std::memory_order_relaxed);
}

bool CScriptGuard::Leave()
{
    // A Leave without a matching Enter is ignored; the result is true only when the outermost run
    // ends.
    if (m_uiDepth == 0 || --m_uiDepth > 0)
        return false;
    s_iRunning.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

uint32_t CScriptGuard::GetElapsed() const
{
    if (m_uiDepth == 0)
        return 0;
    uint64_t ullNow = NowMs();
    // A start time later than now yields 0 instead of wrapping around.
    return ullNow > m_ullStartMs ? static_cast<uint32_t>(ullNow - m_ullStartMs) : 0;
}

bool CScriptGuard::IsOverBudget() const
{
    // A timeout of 0 turns the budget off.
    return m_uiTimeoutMs != 0 && m_uiDepth > 0 && GetElapsed() >= m_uiTimeoutMs;
}

void CScriptGuard::NoteAbort(CBaseObject* pOwner)
{
    // Only the first abort of each outermost run is counted, because Enter clears the flag.
    if (m_bAbortNoted)
        return;
    m_bAbortNoted = true;
    ++m_ullAborts;
    if (pOwner != nullptr)
        m_AbortedOwners.push_back(Strong<CBaseObject>::Share(pOwner));
}

std::vector<Strong<CBaseObject>> CScriptGuard::TakeAbortedOwners()
{
    std::vector<Strong<CBaseObject>> owners;
    // The swap hands the list over and leaves the guard's own list empty.
    owners.swap(m_AbortedOwners);
    return owners;
}

bool CScriptGuard::TakeMemoryError()
{
    // Reading the flag also clears it, so each memory error is reported once.
    bool bError = m_bMemoryError;
    m_bMemoryError = false;
    return bError;
}

void CScriptGuard::ReleaseFreedMemory()
{
    // Asks glibc to give free heap memory back to the system.
    malloc_trim(0);
}

size_t CScriptGuard::GetAllocatedBytes()
{
#if defined(SCRIPT_GUARD_UNDER_ASAN)
    // The sanitizer's allocator replaces the system's, which then reports nothing.
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // Adds the bytes in use in the malloc arenas to those in separately mapped blocks.
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace Orvane3D
