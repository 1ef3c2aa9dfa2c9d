#pragma once

#include "Engine/OrvaneReference.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{

// The limits on script code that every language binding enforces, so that no script can hang or exhaust the
// server: a time budget for each entry from the server into a script (an event, a command, a timer, a network
// event, an export) and a cap on each VM's heap.
//
// A binding calls Enter before it runs script code for the server and Leave after. Entries nest (a script calls a
// native that raises an event that another script, maybe of another language, handles); the nested ones share the
// outermost entry's budget. While code runs the binding polls IsOverBudget from wherever its engine lets it look in
// regularly (a Lua count hook, the Squirrel runtime's interrupt, a JavaScript interrupt callback that a
// watchdog requests) and aborts the call with TimeoutMessage. Its allocator refuses growth past GetMemoryLimit and
// calls NoteMemoryError; when the outermost entry ends, TakeMemoryError tells the binding to collect its garbage,
// after which ReleaseFreedMemory hands what was freed back to the system.
//
// A binding that aborts a call reports it with NoteAbort, naming the owner of the running script (its resource):
// whoever started the entry can tell from GetAbortCount that it was aborted (a timer disarms itself), and the
// owners are collected for the resource manager, which stops a resource that keeps being aborted.
class CScriptGuard
{
public:
    static constexpr uint32_t DEFAULT_TIMEOUT_MS = 5000;
    static constexpr uint32_t DEFAULT_MEMORY_MB = 512;
    static constexpr const char* TIMEOUT_MESSAGE = "script took too long (%d ms)";

    CScriptGuard() = default;
    CScriptGuard(const CScriptGuard&) = delete;
    CScriptGuard& operator=(const CScriptGuard&) = delete;

    // 0 turns the budget off.
    void SetTimeout(uint32_t uiMilliseconds) { m_uiTimeoutMs = uiMilliseconds; }
    uint32_t GetTimeout() const { return m_uiTimeoutMs; }
    // Bytes each VM's heap may hold; 0 means no cap.
    void SetMemoryLimit(size_t uiBytes) { m_uiMemoryLimit = uiBytes; }
    size_t GetMemoryLimit() const { return m_uiMemoryLimit; }

    void Enter();
    // True when the outermost entry ended.
    bool Leave();
    bool IsRunning() const { return m_uiDepth > 0; }
    // Milliseconds since the outermost entry began (0 when none runs).
    uint32_t GetElapsed() const;
    bool IsOverBudget() const;

    // Once per outermost entry; later reports of the same entry (as it unwinds) are ignored.
    void NoteAbort(CBaseObject* pOwner);
    // How many outermost entries have been aborted so far.
    uint64_t GetAbortCount() const { return m_ullAborts; }
    // The owners noted since the last call, once for each aborted entry.
    std::vector<Strong<CBaseObject>> TakeAbortedOwners();

    void NoteMemoryError() { m_bMemoryError = true; }
    // Whether an allocation was refused since the last call; clears the note.
    bool TakeMemoryError();
    // Returns the heap's free pages to the system.
    static void ReleaseFreedMemory();
    // Bytes the process's allocator has handed out and not had back, for engines whose own limit does not see
    // every allocation of a script.
    static size_t GetAllocatedBytes();

    // Async-signal-safe: whether script code of any guard is running in the process.
    static bool IsAnyScriptRunning() { return s_iRunning.load(std::memory_order_relaxed) > 0; }

private:
    uint32_t m_uiTimeoutMs = DEFAULT_TIMEOUT_MS;
    size_t m_uiMemoryLimit = size_t{DEFAULT_MEMORY_MB} << 20;
    uint32_t m_uiDepth = 0;
    uint64_t m_ullStartMs = 0;
    bool m_bMemoryError = false;
    bool m_bAbortNoted = false;
    uint64_t m_ullAborts = 0;
    std::vector<Strong<CBaseObject>> m_AbortedOwners;

    static std::atomic<int> s_iRunning;
    static_assert(std::atomic<int>::is_always_lock_free);
};

} // namespace Orvane3D
