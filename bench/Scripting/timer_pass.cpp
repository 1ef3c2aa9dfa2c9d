// The per-frame timer pass with the table full (4096 live timers) against 10 live timers, a few of them due in
// every frame in both cases. The callbacks are native functions that only count, so the figures are the pass itself.
#include "Engine/Function.h"
#include "Scripting/TimerHandlers.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace Orvane3D;

namespace
{
constexpr double FRAME_TIME = 1.0 / 60.0;
constexpr int64_t DUE_PER_FRAME = 4;

class CCountingFunction : public CFunction
{
public:
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override
    {
        ++m_ullCalls;
        return true;
    }

    uint64_t m_ullCalls = 0;
};

void TimerPass(benchmark::State& state)
{
    const int64_t llTimers = state.range(0);
    CTimerHandlers timers(nullptr);
    Strong<CCountingFunction> pFunction(new CCountingFunction());
    // The due timers are spread over the table, the last of them in its last slot.
    for (int64_t i = 0; i < llTimers; ++i)
    {
        bool bDue = (i * DUE_PER_FRAME) / llTimers != ((i + 1) * DUE_PER_FRAME) / llTimers;
        timers.CreateTimer(nullptr, pFunction, bDue ? 0.0 : 1e9, 0);
    }
    if (timers.GetCount() != llTimers)
        state.SkipWithError("the table did not take every timer");
    for (auto _ : state)
        timers.Update(FRAME_TIME);
    state.counters["calls_per_frame"] =
        static_cast<double>(pFunction->m_ullCalls) / static_cast<double>(state.iterations());
    timers.RemoveTimers(nullptr);
}
BENCHMARK(TimerPass)->Arg(10)->Arg(CTimerHandlers::CAPACITY)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
