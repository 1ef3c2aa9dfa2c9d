#include "WebAdmin/LogRing.h"

#include <algorithm>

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
    std::vector<SLine> result;
    for (auto it = m_Lines.rbegin(); it != m_Lines.rend() && it->m_ullSequence > ullSequence; ++it)
    {
        if (result.size() >= uiLimit)
            break;
        result.push_back(*it);
    }
    std::reverse(result.begin(), result.end());
    return result;
}
