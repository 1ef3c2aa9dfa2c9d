/*
 * Gives scripts setTimeout, setInterval and setImmediate plus their clear functions, backed by a
 * fixed-capacity table of timer slots. The table holds a reference to each registered timer and
 * keeps a count, a lowest-free-slot hint and an end one past the highest used slot. Update adds
 * the frame time to every timer and fires due ones through Fire. Fire copes with callbacks that
 * remove timers and disarms timers whose call was aborted.
 */
#include "Scripting/TimerHandlers.h"

#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptGuard.h"
#include "Engine/Scripting.h"
#include "Scripting/Resource.h"

#include <algorithm>
#include <limits>

namespace Orvane3D
{
using TimerHandlers::CScriptTimer;

namespace
{
CTimerHandlers* Registry(void* pUser)
{
    return static_cast<CTimerHandlers*>(pUser);
}

// The function, then (with a delay) the delay in milliseconds, then the values handed to the function.
template <bool bDelayed, int32_t iRepetitions> bool FunctionCreateTimer(CNativeState* pState, int argc, void* pUser)
{
    // setTimeout(fn, 1500, a, b) gives a one-shot 1.5 second timer calling fn(a, b); setInterval
    // uses repetitions 0, which never runs out, and setImmediate takes no delay, so its values
    // start at argument 1.
    CFunction* pFunction = pState->CheckFunction(0);
    if (pFunction == nullptr)
        return false;
    uint32_t uiDelay = 0;
    if (bDelayed && !pState->CheckNumber(1, uiDelay))
        return false;
    size_t uiFirst = bDelayed ? 2 : 1;
    CScriptTimer* pTimer = Registry(pUser)->CreateTimer(pState->GetResource(), pFunction, uiDelay / 1000.0,
                                                        iRepetitions, pState->GetArguments(), uiFirst);
    if (pTimer != nullptr)
        pState->ReturnObject(pTimer);
    else
        pState->ReturnNull();
    return true;
}

bool FunctionClearTimer(CNativeState* pState, int argc, void* pUser)
{
    CBaseObject* pObject = nullptr;
    if (!pState->CheckClass(Registry(pUser)->GetTimerClass(), 0, false, &pObject))
        return false;
    // Returns false to the script for a timer already cleared or finished, since its slot is then
    // -1.
    pState->ReturnBoolean(Registry(pUser)->RemoveTimer(static_cast<CScriptTimer*>(pObject)));
    return true;
}
} // namespace

CTimerHandlers::CTimerHandlers(CScripting* pScripting)
{
    if (pScripting == nullptr)
        return;
    RegisterFunctions(pScripting);
    m_pGuard = &pScripting->GetGuard();
}

CTimerHandlers::~CTimerHandlers()
{
    RemoveTimers(nullptr);
}

void CTimerHandlers::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    m_pTimerClass = pGlobal->NewClass("Timer");
    pGlobal->RegisterFunction("setTimeout", "ci*", FunctionCreateTimer<true, 1>, this);
    pGlobal->RegisterFunction("setInterval", "ci*", FunctionCreateTimer<true, 0>, this);
    pGlobal->RegisterFunction("setImmediate", "c*", FunctionCreateTimer<false, 1>, this);
    for (const char* szName : {"clearTimeout", "clearInterval", "clearImmediate"})
        pGlobal->RegisterFunction(szName, "x", FunctionClearTimer, this);
}

CScriptTimer* CTimerHandlers::CreateTimer(CResource* pResource, CFunction* pFunction, double dInterval,
                                          int32_t iRepetitions, const CArgumentArray* pArguments, size_t uiFirst)
{
    if (pFunction == nullptr || m_iCount >= CAPACITY)
        return nullptr;
    Strong<CScriptTimer> pTimer(new CScriptTimer(pResource, pFunction, dInterval, iRepetitions));
    pTimer->m_pClass = m_pTimerClass;
    if (pArguments != nullptr)
        pTimer->CopyArguments(*pArguments, uiFirst);
    if (!AddTimer(pTimer))
        return nullptr;
    // The raw pointer stays valid once pTimer is gone because AddTimer took the table's own
    // reference.
    return pTimer;
}

bool CTimerHandlers::AddTimer(CScriptTimer* pTimer)
{
    if (pTimer == nullptr || pTimer->IsRegistered() || m_iCount >= CAPACITY)
        return false;
    // Every slot below m_iFirstFree is in use, so the search starts there: with slots 0 and 1 used
    // and 2 free, the timer takes slot 2, and the hint and end both move to 3.
    int32_t iSlot = m_iFirstFree;
    while (m_InUse[iSlot] != 0)
        ++iSlot;
    m_InUse[iSlot] = 1;
    m_Timers[iSlot] = pTimer;
    pTimer->AddRef();
    pTimer->m_iSlot = iSlot;
    // The stamp lets Update tell a timer added during its own pass from one that was already
    // there.
    pTimer->m_ullCreatedInPass = m_ullPass;
    ++m_iCount;
    m_iFirstFree = iSlot + 1;
    if (iSlot >= m_iEnd)
        m_iEnd = iSlot + 1;
    return true;
}

bool CTimerHandlers::RemoveTimer(CScriptTimer* pTimer)
{
    if (pTimer == nullptr)
        return false;
    int32_t iSlot = pTimer->m_iSlot;
    if (iSlot < 0 || iSlot >= CAPACITY || m_InUse[iSlot] == 0 || m_Timers[iSlot] != pTimer)
        return false;
    m_InUse[iSlot] = 0;
    m_Timers[iSlot] = nullptr;
    --m_iCount;
    // Freeing a slot below the hint lowers it, and the end shrinks past trailing free slots: with
    // slots 0 and 3 used and the end at 4, removing 3 leaves the end at 1.
    if (iSlot < m_iFirstFree)
        m_iFirstFree = iSlot;
    while (m_iEnd > 0 && m_InUse[m_iEnd - 1] == 0)
        --m_iEnd;
    pTimer->m_iSlot = -1;
    pTimer->m_dElapsed = 0.0;
    pTimer->ReleaseCall();
    pTimer->Release();
    return true;
}

void CTimerHandlers::RemoveTimers(CResource* pResource)
{
    for (int32_t i = 0; i < m_iEnd; ++i)
    {
        CScriptTimer* pTimer = m_Timers[i];
        if (pTimer != nullptr && (pResource == nullptr || pTimer->m_pResource == pResource))
            RemoveTimer(pTimer);
    }
}

void CTimerHandlers::Update(double dFrameTime)
{
    uint64_t ullPass = ++m_ullPass;
    // The end moves while callbacks run: timers they create are seen (and left for the next pass).
    for (int32_t i = 0; i < m_iEnd; ++i)
    {
        CScriptTimer* pTimer = m_Timers[i];
        if (pTimer == nullptr || pTimer->m_ullCreatedInPass == ullPass)
            continue;
        pTimer->m_dElapsed += dFrameTime;
        // Due once elapsed time plus the tolerance reaches the interval: a 1.0 s timer on 0.4 s
        // frames sees 0.4, 0.8 and 1.2 and, with a tolerance under 0.2 s, fires on the third pass.
        if (pTimer->m_dInterval > pTimer->m_dElapsed + DUE_TOLERANCE)
            continue;
        Fire(pTimer, i);
    }
}

double CTimerHandlers::GetTimeUntilNextDue() const
{
    double dSoonest = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < m_iEnd; ++i)
    {
        const CScriptTimer* pTimer = m_Timers[i];
        if (pTimer != nullptr)
            dSoonest = std::min(dSoonest, std::max(pTimer->m_dInterval - pTimer->m_dElapsed, 0.0));
    }
    return dSoonest;
}

void CTimerHandlers::Fire(CScriptTimer* pTimer, int32_t iSlot)
{
    // The callback may clear this timer, stop its resource or clear the whole table.
    Strong<CScriptTimer> pKeep = Strong<CScriptTimer>::Share(pTimer);
    Strong<CFunction> pFunction = pTimer->m_pFunction;
    // Sampled before the call, so any change afterwards means this call was aborted.
    uint64_t ullAborts = m_pGuard != nullptr ? m_pGuard->GetAbortCount() : 0;
    pTimer->m_bRunning = true;
    if (pFunction != nullptr)
    {
        pFunction->Call(pTimer->m_Arguments, nullptr);
    }
    pTimer->m_bRunning = false;
    // A different slot means the timer was removed during the call, so the release skipped while
    // it ran is done now.
    if (pTimer->m_iSlot != iSlot)
    {
        pTimer->ReleaseCall();
        return;
    }
    if (m_pGuard != nullptr && m_pGuard->GetAbortCount() != ullAborts)
    {
        // Registered still, so its resource is running.
        LogWarn("Timer of resource '%s' disarmed: its function was aborted for running too long",
                pTimer->m_pResource != nullptr ? pTimer->m_pResource->GetName().c_str() : "?");
        RemoveTimer(pTimer);
        return;
    }
    // Elapsed restarts at zero rather than carrying the overshoot, so a late firing delays the
    // next one; repetitions count down only when positive, so 1 removes the timer now and 0 keeps
    // it forever.
    pTimer->m_dElapsed = 0.0;
    if (pTimer->m_iRemaining > 0 && --pTimer->m_iRemaining == 0)
        RemoveTimer(pTimer);
}
} // namespace Orvane3D
