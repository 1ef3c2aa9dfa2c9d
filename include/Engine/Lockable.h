#pragma once

#include <pthread.h>

namespace Orvane3D
{
// A recursive mutex: a thread that holds it may take it again.
class CLockable
{
public:
    CLockable();
    ~CLockable();
    CLockable(const CLockable&) = delete;
    CLockable& operator=(const CLockable&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

    // BasicLockable names, so standard waiting primitives can use the lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // Scope guard: locks on construction, unlocks on destruction.
    class CLock
    {
    public:
        explicit CLock(CLockable& lockable) : m_Lockable(lockable) { m_Lockable.Lock(); }
        ~CLock() { m_Lockable.Unlock(); }
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        CLockable& m_Lockable;
    };

private:
    pthread_mutex_t m_Mutex;
};
} // namespace Orvane3D
