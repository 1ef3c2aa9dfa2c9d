#pragma once

#include <js/Promise.h>
#include <jsapi.h>

#include <deque>
#include <memory>

namespace Orvane3D
{

class CJSScripting;

// Promise reactions wait here until the server's entry into JavaScript that queued them is over; then they run in
// order, each as an entry of its own, never inside the resolution that queued them.
class CJSJobQueue : public JS::JobQueue
{
public:
    explicit CJSJobQueue(CJSScripting* pScripting) : m_pScripting(pScripting) {}

    JSObject* getIncumbentGlobal(JSContext* pContext) override;
    bool enqueuePromiseJob(JSContext* pContext, JS::HandleObject promise, JS::HandleObject job,
                           JS::HandleObject allocationSite, JS::HandleObject incumbentGlobal) override;
    void runJobs(JSContext* pContext) override;
    bool empty() const override { return m_Jobs.empty(); }

    void Clear() { m_Jobs.clear(); }

private:
    using Jobs = std::deque<std::unique_ptr<JS::PersistentRootedObject>>;

    // While a debugger interrupts, the jobs queued so far wait aside.
    class CSavedJobs : public SavedJobQueue
    {
    public:
        explicit CSavedJobs(Jobs& jobs) : m_Jobs(jobs) { m_Saved.swap(jobs); }
        ~CSavedJobs() override { m_Jobs.swap(m_Saved); }

    private:
        Jobs& m_Jobs;
        Jobs m_Saved;
    };

    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* pContext) override;

    CJSScripting* m_pScripting;
    Jobs m_Jobs;
    bool m_bDraining = false;
};

} // namespace Orvane3D
