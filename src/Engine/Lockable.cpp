/*
 * Wraps a POSIX mutex created as recursive, so the thread holding it may lock it again; each Lock
 * must be matched by an Unlock.
 */
#include "Engine/Lockable.h"

namespace Orvane3D
{
CLockable::CLockable()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CLockable::~CLockable()
{
    pthread_mutex_destroy(&m_Mutex);
}

void CLockable::Lock()
{
    pthread_mutex_lock(&m_Mutex);
}

void CLockable::Unlock()
{
    pthread_mutex_unlock(&m_Mutex);
}

bool CLockable::TryLock()
{
    // Fails without waiting when another thread holds the mutex; the owning thread succeeds again
    // because the mutex is recursive.
    return pthread_mutex_trylock(&m_Mutex) == 0;
}
} // namespace Orvane3D
