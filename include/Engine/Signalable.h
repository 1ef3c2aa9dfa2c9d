#pragma once

#include "Engine/Lockable.h"

#include <condition_variable>
#include <cstdint>

namespace Orvane3D
{
// An event that threads signal and wait for. A manual-reset event stays signalled until Reset; an auto-reset event
// is cleared by the first IsSignalled that sees it.
class Signalable
{
public:
    Signalable() = default;
    explicit Signalable(bool bAutoReset) : m_bAutoReset(bAutoReset) {}
    Signalable(const Signalable&) = delete;
    Signalable& operator=(const Signalable&) = delete;

    // Sets the flag and wakes every waiting thread.
    void Signal();
    bool IsSignalled();
    void Reset();

    // Waits until the flag is set. An auto-reset event is cleared by the wait that consumes it.
    void WaitForSignal();
    // Waits at most the given number of milliseconds; true when the event was signalled.
    bool WaitForSignal(uint32_t uiMilliseconds);

private:
    CLockable m_Lock;
    std::condition_variable_any m_Condition;
    bool m_bSignalled = false;
    bool m_bAutoReset = false;
};
} // namespace Orvane3D
