/*
 * Wraps a joinable POSIX thread that runs the virtual Main. Start launches and names the thread,
 * Join waits for it and clears m_bRunning, and the destructor detaches a running thread that was
 * never joined. m_Started is signalled when Main begins and reset after it returns.
 */
#include "Engine/Thread.h"

#include <cstdint>

namespace Orvane3D
{
Thread::Thread(const char* szName) : m_strName(szName != nullptr ? szName : "") {}

Thread::~Thread()
{
    if (m_bRunning)
        pthread_detach(m_Thread);
}

bool Thread::Start()
{
    if (m_bRunning)
        return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool bStarted = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE) == 0 &&
                    pthread_create(&m_Thread, &attributes, &Thread::ThreadMain, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!bStarted)
        return false;
    // The kernel limits thread names to 15 characters.
    pthread_setname_np(m_Thread, m_strName.substr(0, 15).c_str());
    m_bRunning = true;
    return true;
}

void Thread::Join()
{
    // Joining a thread that was never started or is already joined does nothing.
    if (!m_bRunning)
        return;
    pthread_join(m_Thread, nullptr);
    m_bRunning = false;
}

void* Thread::ThreadMain(void* pThread)
{
    Thread* pSelf = static_cast<Thread*>(pThread);
    pSelf->m_Started.Signal();
    int iResult = pSelf->Main();
    pSelf->m_Started.Reset();
    // Main's int result becomes the thread's exit value; Join passes nullptr and discards it.
    return reinterpret_cast<void*>(static_cast<intptr_t>(iResult));
}
} // namespace Orvane3D
