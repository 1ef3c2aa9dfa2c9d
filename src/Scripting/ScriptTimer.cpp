/*
 * Keeps one timer's resource, interval, remaining repetitions, function and the extra values it
 * passes to the function on each firing.
 */
#include "Scripting/ScriptTimer.h"

namespace Orvane3D::TimerHandlers
{
CScriptTimer::CScriptTimer(CResource* pResource, CFunction* pFunction, double dInterval, int32_t iRepetitions)
    : m_pResource(pResource), m_dInterval(dInterval), m_iRemaining(iRepetitions),
      m_pFunction(Strong<CFunction>::Share(pFunction))
{
}

void CScriptTimer::CopyArguments(const CArgumentArray& arguments, size_t uiFirst)
{
    size_t uiCount = arguments.GetArrayCount();
    // Starting at or past the end copies nothing; with four arguments and uiFirst 2, the last two
    // are kept.
    if (uiFirst >= uiCount)
        return;
    m_Arguments.Resize(uiCount - uiFirst);
    for (size_t i = uiFirst; i < uiCount; ++i)
        m_Arguments.Add(arguments.GetAt(i));
}

void CScriptTimer::ReleaseCall()
{
    // A firing timer keeps its function and arguments until the call returns; Fire releases them
    // afterwards if the timer was removed meanwhile.
    if (m_bRunning)
        return;
    m_Arguments.Clear();
    m_pFunction = nullptr;
}
} // namespace Orvane3D::TimerHandlers
