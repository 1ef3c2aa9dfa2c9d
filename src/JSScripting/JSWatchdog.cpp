#include "JSScripting/JSWatchdog.h"

#include <js/Interrupt.h>

namespace Orvane3D
{

namespace
{
// How often an entry past its budget is asked again, in case the first request came between two checks.
constexpr std::chrono::milliseconds REPEAT_INTERVAL{10};
} // namespace

void CJSWatchdog::Arm(JSContext* pContext, uint32_t uiMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pContext = pContext;
    m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uiMilliseconds);
    m_bArmed = true;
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
        if (std::chrono::steady_clock::now() < m_Deadline)
        {
            m_Wake.wait_until(lock, m_Deadline);
            continue;
        }
        // Safe from any thread: the context only raises a flag that the script checks.
        JS_RequestInterruptCallback(m_pContext);
        m_Wake.wait_for(lock, REPEAT_INTERVAL);
    }
}

} // namespace Orvane3D
