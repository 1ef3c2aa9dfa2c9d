#pragma once

#include "Database/DatabaseConnection.h"
#include "Database/DatabaseLimits.h"
#include "Database/DatabaseLocation.h"
#include "Database/DatabaseResult.h"
#include "Database/DatabaseStatement.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvane3D
{
// The server's one database. Statements run on worker threads, each with a connection of its own (one for SQLite,
// a small pool for PostgreSQL), so the caller's loop never waits for them; their answers wait until the caller
// collects them with DispatchFinished, which runs each job's completion function on the caller's thread.
class CDatabase
{
public:
    // Gets the results of the job's statements, in order; a failed statement is the last one.
    using Completion = std::function<void(std::vector<SDatabaseResult>& results)>;

    struct SJob
    {
        std::vector<SDatabaseStatement> m_Statements;
        // All or nothing: the statements run between BEGIN and COMMIT, and a failure rolls them all back.
        bool m_bTransaction = false;
        Completion m_Completion;
        // Runs on the first connection after every ordered job handed over before it, so that writes which must not
        // overtake each other (a ban, then its unban) keep their order even with a pool.
        bool m_bOrdered = false;
    };

    static constexpr size_t POSTGRESQL_POOL_SIZE = 4;

    // Connects, brings the schema up to date and starts the workers; null with the reason (which never holds a
    // password) when the database cannot be opened or reached.
    static std::unique_ptr<CDatabase> Open(const CDatabaseLocation& location, const SDatabaseLimits& limits,
                                           std::string& strError);
    // Jobs still queued are run to the end, so a write the caller has handed over is not lost; their completion
    // functions are not called.
    ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // Queues the job on the caller's side; Flush hands what is queued to the workers at once, so that a frame's many
    // statements cost one wake-up of the workers rather than one each. The caller's thread only.
    void Submit(SJob job);
    void Flush();
    // Flushes, then calls the completion functions of the jobs finished since the last call; the number called.
    size_t DispatchFinished();
    // Jobs handed over whose completion has not been called yet.
    size_t GetPendingCount() const;
    // Runs the statements and waits for them: for start-up only, never from a frame.
    std::vector<SDatabaseResult> RunNow(std::vector<SDatabaseStatement> statements, bool bTransaction = false);

    const SDatabaseLimits& GetLimits() const { return m_Limits; }
    CDatabaseLocation::eKind GetKind() const { return m_Kind; }

private:
    struct SFinished
    {
        Completion m_Completion;
        std::vector<SDatabaseResult> m_Results;
    };

    CDatabase(CDatabaseLocation::eKind kind, const SDatabaseLimits& limits);
    void Work(IDatabaseConnection* pConnection, bool bTakesOrdered);
    std::vector<SDatabaseResult> Run(IDatabaseConnection& connection, const SJob& job) const;

    CDatabaseLocation::eKind m_Kind;
    SDatabaseLimits m_Limits;
    std::vector<std::unique_ptr<IDatabaseConnection>> m_Connections;
    std::vector<std::thread> m_Workers;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<SJob> m_Jobs;
    std::deque<SJob> m_OrderedJobs;
    // Submitted, not flushed yet; touched by the caller's thread only.
    std::vector<SJob> m_Outgoing;
    std::vector<SFinished> m_Finished;
    size_t m_uiPending = 0;
    bool m_bStopping = false;
};
} // namespace Orvane3D
