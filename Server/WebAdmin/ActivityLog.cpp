/*
 * Keeps a bounded, numbered history of server activity. Add stamps each entry with the next
 * sequence number and the wall-clock time, and drops the oldest entry once there are more than
 * CAPACITY. After reads forward from a sequence number, and Search scans backward by text.
 */
#include "WebAdmin/ActivityLog.h"

#include "WebAdmin/SequencedEntries.h"

#include "WebAdmin/WallClock.h"

#include <algorithm>
#include <cctype>

namespace
{
std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}
} // namespace

void CActivityLog::Add(std::string strKind, std::string strWho, std::string strText)
{
    // Sequence numbers start at 1 and only grow, so GetLastSequence gives 0 before the first Add.
    m_Entries.push_back({m_ullNext++, WallClockMs(), std::move(strKind), std::move(strWho), std::move(strText)});
    if (m_Entries.size() > CAPACITY)
        m_Entries.pop_front();
}

std::vector<CActivityLog::SEntry> CActivityLog::After(uint64_t ullSequence, size_t uiLimit) const
{
    return EntriesAfter(m_Entries, ullSequence, uiLimit);
}

std::vector<CActivityLog::SEntry> CActivityLog::Search(const std::string& strQuery, size_t uiLimit) const
{
    std::string strWanted = Lower(strQuery);
    std::vector<SEntry> result;
    for (auto it = m_Entries.rbegin(); it != m_Entries.rend() && result.size() < uiLimit; ++it)
    {
        // The query must appear as one piece of the lower-cased "kind who text", so "chat bob"
        // matches a chat entry from bob. An empty query matches every entry.
        if (strWanted.empty() ||
            Lower(it->m_strKind + " " + it->m_strWho + " " + it->m_strText).find(strWanted) != std::string::npos)
            result.push_back(*it);
    }
    return result;
}
