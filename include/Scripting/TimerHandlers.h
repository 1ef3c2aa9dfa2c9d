#pragma once

#include "Scripting/ScriptTimer.h"

#include <array>
#include <cstdint>

namespace Orvane3D
{
class CScripting;
class CScriptGuard;
class ReflectedClass;

// The table of script timers, advanced once per frame. A timer takes the lowest free of a fixed number of slots and
// the table holds one reference to it until it expires, is cleared or its resource stops.
//
// Callbacks may create and clear timers (their own included) while the pass runs: no slot moves, a timer cleared
// further on is skipped, and a timer created during the pass first runs in the next one, whatever its slot.
//
// A timer whose callback was aborted for running too long is removed: it would only be aborted again.
class CTimerHandlers
{
public:
    static constexpr int32_t CAPACITY = 4096;
    // Frame times are sums of rounded steps: ten frames of 0.1 s must make a second.
    static constexpr double DUE_TOLERANCE = 1e-6;

    // Registers "setTimeout", "setInterval", "setImmediate", the clearing natives and the class "Timer" when a
    // scripting registry is given.
    explicit CTimerHandlers(CScripting* pScripting);
    ~CTimerHandlers();
    CTimerHandlers(const CTimerHandlers&) = delete;
    CTimerHandlers& operator=(const CTimerHandlers&) = delete;

    // A registered timer that calls the function with copies of the arguments from uiFirst on; null when the table
    // is full (the timer is discarded). dInterval is in seconds; iRepetitions 1 runs once, 0 without end.
    TimerHandlers::CScriptTimer* CreateTimer(CResource* pResource, CFunction* pFunction, double dInterval,
                                             int32_t iRepetitions, const CArgumentArray* pArguments = nullptr,
                                             size_t uiFirst = 0);
    // Takes the lowest free slot; false when the table is full or the timer is registered already.
    bool AddTimer(TimerHandlers::CScriptTimer* pTimer);
    // False when the timer is not registered here.
    bool RemoveTimer(TimerHandlers::CScriptTimer* pTimer);
    // Every timer of the resource; with none, every timer.
    void RemoveTimers(CResource* pResource);
    // The timer pass: dFrameTime seconds have gone by since the last one.
    void Update(double dFrameTime);

    // Seconds until the soonest timer falls due (0 when one is due now); infinity without timers.
    double GetTimeUntilNextDue() const;

    int32_t GetCount() const { return m_iCount; }
    ReflectedClass* GetTimerClass() const { return m_pTimerClass; }

private:
    void RegisterFunctions(CScripting* pScripting);
    void Fire(TimerHandlers::CScriptTimer* pTimer, int32_t iSlot);

    int32_t m_iCount = 0;
    // One past the highest slot in use, so that a pass over a few timers stays short.
    int32_t m_iEnd = 0;
    // No slot below this one is free.
    int32_t m_iFirstFree = 0;
    uint64_t m_ullPass = 0;
    std::array<uint8_t, CAPACITY> m_InUse{};
    std::array<TimerHandlers::CScriptTimer*, CAPACITY> m_Timers{};
    ReflectedClass* m_pTimerClass = nullptr;
    // Tells whether a callback was aborted; null without a scripting registry.
    const CScriptGuard* m_pGuard = nullptr;
};
} // namespace Orvane3D
