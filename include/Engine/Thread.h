#pragma once

#include "Engine/Signalable.h"

#include <pthread.h>
#include <string>

namespace Orvane3D
{
// A named operating-system thread. A thread object destroyed while its thread still runs detaches it.
class Thread
{
public:
    explicit Thread(const char* szName);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the thread already runs or cannot be created.
    bool Start();
    void Join();
    bool IsRunning() const { return m_bRunning; }
    const std::string& GetName() const { return m_strName; }

    // Signalled while the thread body runs.
    Signalable& GetStartedSignal() { return m_Started; }

protected:
    virtual int Main() = 0;

private:
    static void* ThreadMain(void* pThread);

    std::string m_strName;
    bool m_bRunning = false;
    pthread_t m_Thread{};
    Signalable m_Started;
};
} // namespace Orvane3D
