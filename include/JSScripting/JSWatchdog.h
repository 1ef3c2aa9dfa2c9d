#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct JSContext;

namespace Orvane3D
{

// A thread that asks the context to interrupt the running script once the current entry's time budget is over,
// and again every few milliseconds until the entry ends, so the interrupt callback can abort it.
class CJSWatchdog
{
public:
    CJSWatchdog() = default;
    CJSWatchdog(const CJSWatchdog&) = delete;
    CJSWatchdog& operator=(const CJSWatchdog&) = delete;
    ~CJSWatchdog() { Stop(); }

    // Starts watching an entry that may run for uiMilliseconds more.
    void Arm(JSContext* pContext, uint32_t uiMilliseconds);
    void Disarm();
    void Stop();

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    JSContext* m_pContext = nullptr;
    bool m_bArmed = false;
    bool m_bStopping = false;
    std::chrono::steady_clock::time_point m_Deadline;
};

} // namespace Orvane3D
