/*
 * Each line is appended under m_Lock with the next sequence number from 1 (a null text as empty),
 * and the oldest line is dropped past CAPACITY; After copies under the same lock.
 */
#include "WebAdmin/LogRing.h"

#include "WebAdmin/SequencedEntries.h"

void CLogRing::OnLogLine(Orvane3D::eLogType type, const char* szText)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Lines.push_back({m_ullNext++, type, szText != nullptr ? szText : ""});
    if (m_Lines.size() > CAPACITY)
        m_Lines.pop_front();
}

std::vector<CLogRing::SLine> CLogRing::After(uint64_t ullSequence, size_t uiLimit)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return EntriesAfter(m_Lines, ullSequence, uiLimit);
}
