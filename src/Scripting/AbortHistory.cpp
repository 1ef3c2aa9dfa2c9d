/*
 * Keeps abort times within a sliding WINDOW_MS; Note reports true and forgets them all once
 * ABORTS_BEFORE_STOP gather.
 */
#include "Scripting/AbortHistory.h"

namespace Orvane3D
{

bool CAbortHistory::Note(uint64_t ullNowMs)
{
    while (!m_Times.empty() && ullNowMs - m_Times.front() >= WINDOW_MS)
        m_Times.pop_front();
    m_Times.push_back(ullNowMs);
    if (m_Times.size() < ABORTS_BEFORE_STOP)
        return false;
    m_Times.clear();
    return true;
}

} // namespace Orvane3D
