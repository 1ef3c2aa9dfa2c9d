#pragma once

#include "Engine/Lockable.h"
#include "Engine/Thread.h"

#include <atomic>
#include <functional>
#include <vector>

struct lws_context;
struct lws_context_creation_info;

namespace Orvane3D
{
// One web context serviced on a thread of its own. The web library is not thread-safe, so while the thread runs only
// it touches the context and its connections; the one call other threads make is the wake-up. Work crosses over in
// two locked queues: Post hands a task to the service thread (which wakes to run it), and PostToMain hands a task from
// a callback to the main thread, which runs them in RunMainTasks once per frame. So the rest of the server still sees
// every web event on the main thread.
class CWebServiceThread : private Thread
{
public:
    using Task = std::function<void()>;

    explicit CWebServiceThread(const char* szThreadName);
    ~CWebServiceThread() override;
    CWebServiceThread(const CWebServiceThread&) = delete;
    CWebServiceThread& operator=(const CWebServiceThread&) = delete;

    // Creates the context and its one vhost from the info on the calling thread, so that a listener that cannot be
    // opened fails here, then starts the thread. A client-only context passes CONTEXT_PORT_NO_LISTEN as the port.
    // False (with nothing left running) when any step fails or when already started.
    bool Start(const lws_context_creation_info& info);
    // Wakes the thread, waits for it to end, then destroys the context, which closes every connection. Tasks still
    // queued in either direction are dropped. Safe when never started.
    void Stop();
    bool IsStarted() const { return m_pContext != nullptr; }
    // For the service thread's own use (and before Start or after Stop, when no thread runs).
    lws_context* GetContext() const { return m_pContext; }
    bool IsServiceThread() const;

    // Any thread: runs the task on the service thread at its next wake-up, which this call causes.
    void Post(Task task);
    // The service thread: queues the task for the next RunMainTasks.
    void PostToMain(Task task);
    // The main thread: runs the tasks queued for it, in order; the number run.
    size_t RunMainTasks();

private:
    int Main() override;
    static std::vector<Task> TakeAll(CLockable& lock, std::vector<Task>& tasks);

    lws_context* m_pContext = nullptr;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bInService{false};
    pthread_t m_ServiceThread{};
    CLockable m_ServiceLock;
    std::vector<Task> m_ServiceTasks;
    CLockable m_MainLock;
    std::vector<Task> m_MainTasks;
};
} // namespace Orvane3D
