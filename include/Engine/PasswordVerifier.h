#pragma once

#include "Engine/PasswordHash.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvane3D
{

// Checks clear-text passwords against hash records, and makes new records, on a thread of its own, so that the
// deliberately slow hash never holds up the caller's loop. Each job gets a ticket; the caller collects the answers
// whenever it likes.
class CPasswordVerifier
{
public:
    struct SResult
    {
        uint64_t m_ullTicket;
        // A check: the text matched. A new record: it was made.
        bool m_bMatch;
        // The new record, for a job from SubmitNewRecord.
        CPasswordHash m_Record;
    };

    CPasswordVerifier() = default;
    // Checks still waiting are dropped; the one being worked on is finished first.
    ~CPasswordVerifier();
    CPasswordVerifier(const CPasswordVerifier&) = delete;
    CPasswordVerifier& operator=(const CPasswordVerifier&) = delete;

    // Queues a check of the text against the record as it is now; the worker starts with the first check.
    uint64_t Submit(std::string strClear, const CPasswordHash& record);
    // Queues the making of a new record (with a fresh salt) for the text.
    uint64_t SubmitNewRecord(std::string strClear);
    // The answers that arrived since the last call, oldest first.
    std::vector<SResult> TakeResults();

private:
    struct SJob
    {
        uint64_t m_ullTicket;
        std::string m_strClear;
        CPasswordHash m_Record;
        bool m_bNewRecord;
    };

    uint64_t Queue(std::string strClear, const CPasswordHash& record, bool bNewRecord);
    void Work();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<SJob> m_Jobs;
    std::vector<SResult> m_Results;
    uint64_t m_ullNextTicket = 1;
    bool m_bStopping = false;
    std::thread m_Thread;
};

} // namespace Orvane3D
