#include "WebAdmin/ActivityLog.h"

#include <algorithm>
#include <cctype>
#include <ctime>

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
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t ullTime = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    m_Entries.push_back({m_ullNext++, ullTime, std::move(strKind), std::move(strWho), std::move(strText)});
    if (m_Entries.size() > CAPACITY)
        m_Entries.pop_front();
}

std::vector<CActivityLog::SEntry> CActivityLog::After(uint64_t ullSequence, size_t uiLimit) const
{
    std::vector<SEntry> result;
    for (auto it = m_Entries.rbegin(); it != m_Entries.rend() && it->m_ullSequence > ullSequence; ++it)
    {
        if (result.size() >= uiLimit)
            break;
        result.push_back(*it);
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::vector<CActivityLog::SEntry> CActivityLog::Search(const std::string& strQuery, size_t uiLimit) const
{
    std::string strWanted = Lower(strQuery);
    std::vector<SEntry> result;
    for (auto it = m_Entries.rbegin(); it != m_Entries.rend() && result.size() < uiLimit; ++it)
    {
        if (strWanted.empty() ||
            Lower(it->m_strKind + " " + it->m_strWho + " " + it->m_strText).find(strWanted) != std::string::npos)
            result.push_back(*it);
    }
    return result;
}
