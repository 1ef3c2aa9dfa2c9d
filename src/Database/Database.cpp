/*
 * Runs database statement jobs on worker threads, one thread per connection, and hands the results
 * back to the thread that submits the jobs. Submit collects jobs locally. Flush moves them, under
 * the mutex, into one of two queues: the ordered queue, which only the first worker serves, so its
 * jobs run one at a time in submission order; or the shared queue, which any worker serves.
 * Workers add results to a finished list. DispatchFinished drains that list and runs the
 * completions on the calling thread. RunNow makes a blocking call over this same path.
 */
#include "Database/Database.h"

#include "Database/DatabaseMigrations.h"
#include "Database/PostgresConnection.h"
#include "Database/SQLiteConnection.h"

#include <future>

namespace Orvane3D
{
std::unique_ptr<CDatabase> CDatabase::Open(const CDatabaseLocation& location, const SDatabaseLimits& limits,
                                           std::string& strError)
{
    std::unique_ptr<CDatabase> pDatabase(new CDatabase(location.GetKind(), limits));
    // SQLite gets a single connection, so every job runs on one worker; PostgreSQL gets a pool of
    // POSTGRESQL_POOL_SIZE.
    size_t uiConnections = location.GetKind() == CDatabaseLocation::KIND_SQLITE ? 1 : POSTGRESQL_POOL_SIZE;
    for (size_t i = 0; i < uiConnections; i++)
    {
        std::unique_ptr<IDatabaseConnection> pConnection;
        if (location.GetKind() == CDatabaseLocation::KIND_SQLITE)
            pConnection = CSQLiteConnection::Open(location.GetTarget(), strError);
        else
            pConnection = CPostgresConnection::Open(location.GetTarget(), limits, strError);
        // One failed connection abandons the whole database; strError keeps that connection's
        // reason.
        if (!pConnection)
            return nullptr;
        pDatabase->m_Connections.push_back(std::move(pConnection));
    }
    // Migrations run on the first connection before any worker starts, so no job sees an older
    // schema.
    if (!CDatabaseMigrations::Apply(*pDatabase->m_Connections.front(), strError))
        return nullptr;
    for (size_t i = 0; i < pDatabase->m_Connections.size(); i++)
        pDatabase->m_Workers.emplace_back(&CDatabase::Work, pDatabase.get(), pDatabase->m_Connections[i].get(), i == 0);
    return pDatabase;
}

CDatabase::CDatabase(CDatabaseLocation::eKind kind, const SDatabaseLimits& limits) : m_Kind(kind), m_Limits(limits) {}

CDatabase::~CDatabase()
{
    // Flushing first hands any locally held jobs to the queues. Work returns only once its queue
    // is empty, so queued jobs still run. Results of jobs that finish after m_bStopping is set are
    // not kept.
    Flush();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    m_Wake.notify_all();
    for (std::thread& worker : m_Workers)
        worker.join();
}

void CDatabase::Submit(SJob job)
{
    m_Outgoing.push_back(std::move(job));
}

void CDatabase::Flush()
{
    if (m_Outgoing.empty())
        return;
    size_t uiCount = m_Outgoing.size();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (SJob& job : m_Outgoing)
            (job.m_bOrdered ? m_OrderedJobs : m_Jobs).push_back(std::move(job));
        m_uiPending += uiCount;
    }
    m_Outgoing.clear();
    // Every worker: an ordered job is for the first one only.
    m_Wake.notify_all();
}

size_t CDatabase::DispatchFinished()
{
    Flush();
    std::vector<SFinished> finished;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Finished.empty())
            return 0;
        finished.swap(m_Finished);
        // Pending drops only when a result is dispatched, so GetPendingCount covers jobs that are
        // unflushed, queued, running or finished but not yet dispatched.
        m_uiPending -= finished.size();
    }
    // Outside the lock: a completion may submit further jobs.
    for (SFinished& job : finished)
    {
        if (job.m_Completion)
            job.m_Completion(job.m_Results);
    }
    return finished.size();
}

size_t CDatabase::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_uiPending + m_Outgoing.size();
}

std::vector<SDatabaseResult> CDatabase::RunNow(std::vector<SDatabaseStatement> statements, bool bTransaction)
{
    auto pPromise = std::make_shared<std::promise<std::vector<SDatabaseResult>>>();
    std::future<std::vector<SDatabaseResult>> answer = pPromise->get_future();
    SJob job{std::move(statements), bTransaction, {}};
    // Flushing first queues earlier jobs ahead of this one. This job goes to the shared queue, not
    // the ordered one.
    Flush();
    {
        // Run on a worker so that the connection stays with its thread; the answer comes straight back.
        std::unique_lock<std::mutex> lock(m_Mutex);
        job.m_Completion = [pPromise](std::vector<SDatabaseResult>& done) { pPromise->set_value(std::move(done)); };
        m_Jobs.push_back(std::move(job));
        m_uiPending++;
    }
    m_Wake.notify_all();
    // The promise is set by the completion, which runs only inside DispatchFinished, so the wait
    // must keep dispatching; other jobs' completions run meanwhile too.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        DispatchFinished();
    return answer.get();
}

void CDatabase::Work(IDatabaseConnection* pConnection, bool bTakesOrdered)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (true)
    {
        // Worker 0 wakes for either queue, the others only for the shared one; worker 0 prefers
        // the ordered queue whenever that queue holds jobs.
        m_Wake.wait(lock, [&] { return m_bStopping || !m_Jobs.empty() || (bTakesOrdered && !m_OrderedJobs.empty()); });
        std::deque<SJob>& queue = bTakesOrdered && !m_OrderedJobs.empty() ? m_OrderedJobs : m_Jobs;
        // After the wait, an empty chosen queue means m_bStopping is set.
        if (queue.empty())
            return;
        SJob job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        std::vector<SDatabaseResult> results = Run(*pConnection, job);
        lock.lock();
        if (!m_bStopping)
            m_Finished.push_back({std::move(job.m_Completion), std::move(results)});
    }
}

std::vector<SDatabaseResult> CDatabase::Run(IDatabaseConnection& connection, const SJob& job) const
{
    std::vector<SDatabaseResult> results;
    // Without a transaction, statements run until the first failure; results hold one entry per
    // statement run, with the failing one last.
    if (!job.m_bTransaction)
    {
        for (const SDatabaseStatement& statement : job.m_Statements)
        {
            results.push_back(connection.Execute(statement, m_Limits));
            if (!results.back().m_bOk)
                break;
        }
        return results;
    }
    SDatabaseResult begin = connection.Execute({"BEGIN", {}}, m_Limits);
    if (!begin.m_bOk)
    {
        results.push_back(std::move(begin));
        return results;
    }
    for (const SDatabaseStatement& statement : job.m_Statements)
    {
        results.push_back(connection.Execute(statement, m_Limits));
        if (!results.back().m_bOk)
        {
            // For example, with three statements where the second fails, ROLLBACK runs and the
            // results hold two entries, the last one not ok.
            connection.Execute({"ROLLBACK", {}}, m_Limits);
            return results;
        }
    }
    SDatabaseResult commit = connection.Execute({"COMMIT", {}}, m_Limits);
    if (!commit.m_bOk)
    {
        // A failed COMMIT adds its own result after the statements' results, so the last entry is
        // not ok even though every statement succeeded.
        connection.Execute({"ROLLBACK", {}}, m_Limits);
        results.push_back(std::move(commit));
    }
    return results;
}
} // namespace Orvane3D
