#pragma once

#include "Engine/Lockable.h"
#include "Engine/Signalable.h"

#include <cstddef>
#include <vector>

namespace Orvane3D
{
// Hands work items from producer threads to the main thread. Producers Push; the main thread Flushes the pending
// items into its working list, uses them and Clears them, and the finaliser frees each one.
class CPumpedEventLoop
{
public:
    using Finaliser = void (*)(void* pItem);

    explicit CPumpedEventLoop(Finaliser pFinaliser);
    ~CPumpedEventLoop();
    CPumpedEventLoop(const CPumpedEventLoop&) = delete;
    CPumpedEventLoop& operator=(const CPumpedEventLoop&) = delete;

    void Push(void* pItem);
    void Flush();
    size_t Count() const { return m_Working.size(); }
    void* GetEvent(size_t uiIndex) const { return m_Working[uiIndex]; }
    void Clear();

    // Frees and forgets the working list only; pending items stay.
    void ClearWorking();

    Signalable& GetPendingSignal() { return m_Pending; }

private:
    CLockable m_Lock;
    Signalable m_Pending;
    std::vector<void*> m_PendingItems;
    std::vector<void*> m_Working;
    Finaliser m_pFinaliser;
};
} // namespace Orvane3D
