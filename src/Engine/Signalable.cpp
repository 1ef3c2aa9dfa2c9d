/*
 * Signalable is an event flag guarded by a lock and a condition variable. Signal sets the flag and
 * wakes every waiter. With auto-reset on, IsSignalled and both waits clear the flag when they see
 * it set, so only the first waiter to retake the lock passes; the others recheck the predicate and
 * keep waiting.
 */
#include "Engine/Signalable.h"

#include <chrono>

namespace Orvane3D
{
void Signalable::Signal()
{
    CLockable::CLock lock(m_Lock);
    m_bSignalled = true;
    m_Condition.notify_all();
}

bool Signalable::IsSignalled()
{
    CLockable::CLock lock(m_Lock);
    bool bSignalled = m_bSignalled;
    // With auto-reset, reading the flag also consumes it, so two calls in a row after one Signal
    // return true and then false.
    if (m_bAutoReset)
        m_bSignalled = false;
    return bSignalled;
}

void Signalable::Reset()
{
    CLockable::CLock lock(m_Lock);
    m_bSignalled = false;
}

void Signalable::WaitForSignal()
{
    CLockable::CLock lock(m_Lock);
    m_Condition.wait(m_Lock, [this] { return m_bSignalled; });
    if (m_bAutoReset)
        m_bSignalled = false;
}

bool Signalable::WaitForSignal(uint32_t uiMilliseconds)
{
    CLockable::CLock lock(m_Lock);
    bool bSignalled =
        m_Condition.wait_for(m_Lock, std::chrono::milliseconds(uiMilliseconds), [this] { return m_bSignalled; });
    // On timeout the flag is left as it is and false is returned.
    if (bSignalled && m_bAutoReset)
        m_bSignalled = false;
    return bSignalled;
}
} // namespace Orvane3D
