#pragma once

// What the native-call benchmarks of every language share: the trivial native (adds two integers) and the loop
// that runs a script function counting to CALLS_PER_ITERATION.
#include "Engine/NativeState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Orvane3D
{

constexpr int CALLS_PER_ITERATION = 1000;

inline bool FunctionAdd(CNativeState* pState, int, void*)
{
    int32_t a = 0;
    int32_t b = 0;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b))
        return false;
    pState->ReturnNumber(a + b);
    return true;
}

// Runs the script loop named szFunction; TScripts::Run(name, n) is false when the loop did not count to n.
template <typename TScripts> void RunLoop(benchmark::State& state, TScripts& scripts, const char* szFunction)
{
    for (auto _ : state)
    {
        if (!scripts.Run(szFunction, CALLS_PER_ITERATION))
        {
            state.SkipWithError("script failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
}

} // namespace Orvane3D
