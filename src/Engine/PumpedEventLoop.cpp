/*
 * Collects opaque items from producers into a pending list, and Flush moves them as a batch to a
 * working list. Any item cleared from either list is passed to the optional finaliser. m_Pending
 * is signalled while items wait and reset once they are moved or cleared.
 */
#include "Engine/PumpedEventLoop.h"

namespace Orvane3D
{
CPumpedEventLoop::CPumpedEventLoop(Finaliser pFinaliser) : m_pFinaliser(pFinaliser) {}

CPumpedEventLoop::~CPumpedEventLoop()
{
    Clear();
}

void CPumpedEventLoop::Push(void* pItem)
{
    CLockable::CLock lock(m_Lock);
    m_PendingItems.push_back(pItem);
    m_Pending.Signal();
}

void CPumpedEventLoop::Flush()
{
    CLockable::CLock lock(m_Lock);
    m_Working.insert(m_Working.end(), m_PendingItems.begin(), m_PendingItems.end());
    m_PendingItems.clear();
    m_Pending.Reset();
}

void CPumpedEventLoop::ClearWorking()
{
    CLockable::CLock lock(m_Lock);
    for (void* pItem : m_Working)
    {
        if (m_pFinaliser != nullptr)
            m_pFinaliser(pItem);
    }
    m_Working.clear();
}

void CPumpedEventLoop::Clear()
{
    CLockable::CLock lock(m_Lock);
    for (void* pItem : m_PendingItems)
    {
        if (m_pFinaliser != nullptr)
            m_pFinaliser(pItem);
    }
    m_PendingItems.clear();
    // Called while this thread already holds m_Lock.
    ClearWorking();
    m_Pending.Reset();
}
} // namespace Orvane3D
