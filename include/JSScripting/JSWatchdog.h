#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

struct JSContext;

namespace Orvane3D
{

// A thread that asks the context to interrupt the running script once the current entry's time budget is over, or
// once the process holds more than the entry's memory budget beyond what it held when the entry began (memory the
// engine's own heap limit does not see: array contents, long strings, array buffers), and again every few
// milliseconds until the entry ends, so the interrupt callback can abort it.
class CJSWatchdog
{
public:
    CJSWatchdog() = default;
    CJSWatchdog(const CJSWatchdog&) = delete;
    CJSWatchdog& operator=(const CJSWatchdog&) = delete;
    ~CJSWatchdog() { Stop(); }

    // Starts watching an entry that may run for uiMilliseconds more (0: no time budget) and allocate uiMemoryBytes
    // more (0: no memory budget).
    void Arm(JSContext* pContext, uint32_t uiMilliseconds, size_t uiMemoryBytes);
    void Disarm();
    void Stop();
    // Whether the entry being watched went past its memory budget.
    bool IsOverMemory() const { return m_bOverMemory.load(std::memory_order_relaxed); }

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    JSContext* m_pContext = nullptr;
    bool m_bArmed = false;
    bool m_bTimed = false;
    size_t m_uiMemoryBudget = 0;
    size_t m_uiMemoryBaseline = 0;
    std::atomic<bool> m_bOverMemory{false};
    bool m_bStopping = false;
    std::chrono::steady_clock::time_point m_Deadline;
};

} // namespace Orvane3D
