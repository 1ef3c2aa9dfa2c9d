#include "Network/WebServiceThread.h"

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/RateLimiter.h"

#include <cstring>
#include <libwebsockets.h>
#include <mutex>
#include <string>

namespace Orvane3D
{
namespace
{
// The library's own error lines: what an outsider can cause (a refused accept, a bad frame) it may cause millions of
// times, so they reach the log a few a minute.
void EmitLibraryLine(int, const char* szLine)
{
    static std::mutex s_Lock;
    static CRateLimiter s_Lines(5.0 / 60.0, 5.0);
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        if (szLine == nullptr || !s_Lines.TryTake(OS::GetTicks()))
            return;
    }
    std::string strLine(szLine, strnlen(szLine, 512));
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        strLine.pop_back();
    LogWarn("Web library: %s", strLine.c_str());
}

void QuietLibrary()
{
    static std::once_flag s_Once;
    std::call_once(s_Once, [] { lws_set_log_level(LLL_ERR, EmitLibraryLine); });
}
} // namespace

CWebServiceThread::CWebServiceThread(const char* szThreadName) : Thread(szThreadName) {}

CWebServiceThread::~CWebServiceThread()
{
    Stop();
}

bool CWebServiceThread::Start(const lws_context_creation_info& info)
{
    if (m_pContext != nullptr)
        return false;
    QuietLibrary();
    // The vhost is made apart from the context: the library leaks when a default vhost cannot bind, and a separate
    // one fails cleanly. A context that only connects out needs its vhost all the same.
    lws_context_creation_info contextInfo = info;
    contextInfo.options |= LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    m_pContext = lws_create_context(&contextInfo);
    if (m_pContext == nullptr)
        return false;
    m_bStop = false;
    if (lws_create_vhost(m_pContext, &contextInfo) != nullptr && Thread::Start())
        return true;
    lws_context_destroy(m_pContext);
    m_pContext = nullptr;
    return false;
}

void CWebServiceThread::Stop()
{
    if (m_pContext == nullptr)
        return;
    m_bStop = true;
    lws_cancel_service(m_pContext);
    Join();
    lws_context_destroy(m_pContext);
    m_pContext = nullptr;
    TakeAll(m_ServiceLock, m_ServiceTasks);
    TakeAll(m_MainLock, m_MainTasks);
}

bool CWebServiceThread::IsServiceThread() const
{
    return m_bInService && pthread_equal(m_ServiceThread, pthread_self()) != 0;
}

void CWebServiceThread::Post(Task task)
{
    {
        CLockable::CLock lock(m_ServiceLock);
        m_ServiceTasks.push_back(std::move(task));
    }
    if (m_pContext != nullptr)
        lws_cancel_service(m_pContext);
}

void CWebServiceThread::PostToMain(Task task)
{
    CLockable::CLock lock(m_MainLock);
    m_MainTasks.push_back(std::move(task));
}

size_t CWebServiceThread::RunMainTasks()
{
    std::vector<Task> tasks = TakeAll(m_MainLock, m_MainTasks);
    for (Task& task : tasks)
        task();
    return tasks.size();
}

std::vector<CWebServiceThread::Task> CWebServiceThread::TakeAll(CLockable& lock, std::vector<Task>& tasks)
{
    CLockable::CLock guard(lock);
    std::vector<Task> taken;
    taken.swap(tasks);
    return taken;
}

int CWebServiceThread::Main()
{
    m_ServiceThread = pthread_self();
    m_bInService = true;
    while (!m_bStop)
    {
        // Sleeps until a connection has work or another thread wakes it.
        lws_service(m_pContext, 0);
        for (Task& task : TakeAll(m_ServiceLock, m_ServiceTasks))
            task();
    }
    m_bInService = false;
    return 0;
}
} // namespace Orvane3D
