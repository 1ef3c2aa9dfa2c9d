/*
 * Runs password hashing and checking on one background thread so that callers are not blocked.
 * Submit and SubmitNewRecord queue a job under m_Mutex, return a rising ticket, and start the
 * worker when the first job arrives. Work hashes outside the lock and posts results, which
 * TakeResults hands over as a batch. Clear text is wiped once it is no longer needed.
 */
#include "Engine/PasswordVerifier.h"

#include <openssl/crypto.h>

namespace Orvane3D
{
namespace
{
void Wipe(std::string& strText)
{
    OPENSSL_cleanse(strText.data(), strText.size());
    strText.clear();
}
} // namespace

CPasswordVerifier::~CPasswordVerifier()
{
    {
        std::lock_guard lock(m_Mutex);
        // The flag is set under the lock so the worker cannot miss it between checking its
        // predicate and sleeping; queued jobs are wiped here because the worker returns without
        // taking them.
        m_bStopping = true;
        for (SJob& job : m_Jobs)
            Wipe(job.m_strClear);
        m_Jobs.clear();
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

uint64_t CPasswordVerifier::Submit(std::string strClear, const CPasswordHash& record)
{
    return Queue(std::move(strClear), record, false);
}

uint64_t CPasswordVerifier::SubmitNewRecord(std::string strClear)
{
    return Queue(std::move(strClear), CPasswordHash(), true);
}

uint64_t CPasswordVerifier::Queue(std::string strClear, const CPasswordHash& record, bool bNewRecord)
{
    std::lock_guard lock(m_Mutex);
    uint64_t ullTicket = m_ullNextTicket++;
    m_Jobs.push_back({ullTicket, std::move(strClear), record, bNewRecord});
    if (!m_Thread.joinable())
        m_Thread = std::thread(&CPasswordVerifier::Work, this);
    m_Wake.notify_one();
    return ullTicket;
}

std::vector<CPasswordVerifier::SResult> CPasswordVerifier::TakeResults()
{
    std::lock_guard lock(m_Mutex);
    std::vector<SResult> results;
    results.swap(m_Results);
    return results;
}

void CPasswordVerifier::Work()
{
    std::unique_lock lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_bStopping || !m_Jobs.empty(); });
        if (m_bStopping)
            return;
        SJob job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        // The lock is released while hashing so Submit and TakeResults are not held up.
        lock.unlock();
        bool bMatch =
            job.m_bNewRecord ? job.m_Record.Set(job.m_strClear.c_str()) : job.m_Record.Verify(job.m_strClear.c_str());
        Wipe(job.m_strClear);
        lock.lock();
        // For a new record, the flag reports whether Set succeeded and the result carries the
        // record; for a check, the result carries an empty record.
        m_Results.push_back({job.m_ullTicket, bMatch, job.m_bNewRecord ? job.m_Record : CPasswordHash()});
    }
}

} // namespace Orvane3D
