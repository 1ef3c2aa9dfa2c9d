#include "JSScripting/JSWatchdog.h"

#include "Engine/ScriptGuard.h"

#include <js/Interrupt.h>

#include <algorithm>

namespace Orvane3D
{

namespace
{
// How often an entry past its budget is asked again, in case the first request came between two checks, and how
// often the memory of an entry with a memory budget is looked at.
constexpr std::chrono::milliseconds REPEAT_INTERVAL{10};
} // namespace

void CJSWatchdog::Arm(JSContext* pContext, uint32_t uiMilliseconds, size_t uiMemoryBytes)
{
    size_t uiBaseline = uiMemoryBytes != 0 ? CScriptGuard::GetAllocatedBytes() : 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pContext = pContext;
    m_bTimed = uiMilliseconds != 0;
    m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uiMilliseconds);
    m_uiMemoryBudget = uiMemoryBytes;
    m_uiMemoryBaseline = uiBaseline;
    m_bOverMemory.store(false, std::memory_order_relaxed);
    m_bArmed = m_bTimed || uiMemoryBytes != 0;
    if (!m_bArmed)
        return;
    if (!m_Thread.joinable())
        m_Thread = std::thread(&CJSWatchdog::Run, this);
    m_Wake.notify_one();
}

void CJSWatchdog::Disarm()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bArmed = false;
}

void CJSWatchdog::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
        m_Wake.notify_one();
    }
    if (m_Thread.joinable())
        m_Thread.join();
}

void CJSWatchdog::Run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bStopping)
    {
        if (!m_bArmed)
        {
            m_Wake.wait(lock);
            continue;
        }
        if (!m_bOverMemory.load(std::memory_order_relaxed) && m_uiMemoryBudget != 0 &&
            CScriptGuard::GetAllocatedBytes() > m_uiMemoryBaseline + m_uiMemoryBudget)
            m_bOverMemory.store(true, std::memory_order_relaxed);
        bool bOverTime = m_bTimed && std::chrono::steady_clock::now() >= m_Deadline;
        if (!bOverTime && !m_bOverMemory.load(std::memory_order_relaxed))
        {
            // Memory is looked at every few milliseconds; time only at the deadline.
            auto wake = m_uiMemoryBudget != 0 ? std::chrono::steady_clock::now() + REPEAT_INTERVAL : m_Deadline;
            m_Wake.wait_until(lock, m_bTimed ? std::min(wake, m_Deadline) : wake);
            continue;
        }
        // Safe from any thread: the context only raises a flag that the script checks.
        JS_RequestInterruptCallback(m_pContext);
        m_Wake.wait_for(lock, REPEAT_INTERVAL);
    }
}

} // namespace Orvane3D
