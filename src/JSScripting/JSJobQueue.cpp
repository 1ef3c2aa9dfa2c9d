/*
 * Queues promise jobs for the JS engine and runs them first in, first out. Each job is held in a
 * persistent root until it runs, then called in its own environment's realm between EnterScript
 * and LeaveScript. m_bDraining stops a nested runJobs from starting a second loop, and jobs queued
 * while draining run in the same loop.
 */
#include "JSScripting/JSJobQueue.h"

#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"

namespace Orvane3D
{

JSObject* CJSJobQueue::getIncumbentGlobal(JSContext* pContext)
{
    CJSScriptEnvironment* pEnvironment = m_pScripting->GetCurrentEnvironment();
    JSObject* pGlobal = pEnvironment != nullptr ? pEnvironment->GetGlobal() : nullptr;
    // The environment now running a script wins; otherwise the context's current global is used.
    return pGlobal != nullptr ? pGlobal : JS::CurrentGlobalOrNull(pContext);
}

bool CJSJobQueue::enqueuePromiseJob(JSContext* pContext, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                                    JS::HandleObject)
{
    m_Jobs.push_back(std::make_unique<JS::PersistentRootedObject>(pContext, job));
    return true;
}

void CJSJobQueue::runJobs(JSContext* pContext)
{
    if (m_bDraining)
        return;
    m_bDraining = true;
    while (!m_Jobs.empty())
    {
        // The job is rooted on the stack before pop_front destroys its persistent root.
        JS::RootedObject job(pContext, m_Jobs.front()->get());
        m_Jobs.pop_front();
        CJSScriptEnvironment* pEnvironment = CJSScripting::EnvironmentOf(job);
        // A job of a stopped resource's environment has nothing left to run for.
        if (pEnvironment == nullptr || pEnvironment->GetGlobal() == nullptr || !m_pScripting->EnterScript(pEnvironment))
            continue;
        {
            JSAutoRealm realm(pContext, job);
            JS::RootedValue function(pContext, JS::ObjectValue(*job));
            JS::RootedValue result(pContext);
            if (!JS::Call(pContext, JS::UndefinedHandleValue, function, JS::HandleValueArray::empty(), &result))
                m_pScripting->HandleError();
        }
        m_pScripting->LeaveScript();
    }
    m_bDraining = false;
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> CJSJobQueue::saveJobQueue(JSContext*)
{
    return js::UniquePtr<SavedJobQueue>(js_new<CSavedJobs>(m_Jobs));
}

} // namespace Orvane3D
