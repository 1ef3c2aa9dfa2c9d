#pragma once

#include "Engine/ArgumentArray.h"
#include "Engine/BaseObject.h"
#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"

#include <cstdint>

namespace Orvane3D
{
class CResource;
class CTimerHandlers;

namespace TimerHandlers
{
// A function that a script asked to run later: once, a number of times or without end. Scripts see it as "Timer";
// the object outlives its registration as long as a script holds it.
class CScriptTimer : public CBaseObject
{
public:
    // iRepetitions: 1 for a one-shot timer, 0 for unlimited repetitions.
    CScriptTimer(CResource* pResource, CFunction* pFunction, double dInterval, int32_t iRepetitions);

    // Takes copies of the values from uiFirst on.
    void CopyArguments(const CArgumentArray& arguments, size_t uiFirst);

    CResource* GetResource() const { return m_pResource; }
    int32_t GetSlot() const { return m_iSlot; }
    bool IsRegistered() const { return m_iSlot >= 0; }
    double GetInterval() const { return m_dInterval; }
    int32_t GetRemaining() const { return m_iRemaining; }

private:
    friend class Orvane3D::CTimerHandlers;

    // Lets go of the function and its arguments, unless a call of the function is still running.
    void ReleaseCall();

    // Only compared, never followed: the registry removes a resource's timers when it stops.
    CResource* m_pResource;
    int32_t m_iSlot = -1;
    double m_dInterval;
    double m_dElapsed = 0.0;
    int32_t m_iRemaining;
    CArgumentArray m_Arguments;
    Strong<CFunction> m_pFunction;
    // The timer pass that registered this timer: it first runs in the pass after it.
    uint64_t m_ullCreatedInPass = 0;
    bool m_bRunning = false;
};
} // namespace TimerHandlers
} // namespace Orvane3D
