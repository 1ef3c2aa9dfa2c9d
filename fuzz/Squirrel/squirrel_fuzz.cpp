// Fuzz target for the Squirrel compiler, VM and standard library: any source text compiles or fails cleanly, and
// runs within an instruction budget, a regexp step limit and a memory cap.
#include "SqStdLib.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 16384)
    {
        return 0;
    }
    Sq::MemoryBudget::s_uLimit = Sq::MemoryBudget::s_uUsed + 64 * 1024 * 1024;
    Sq::MemoryBudget::s_uTakenLimit = Sq::MemoryBudget::s_uTaken + 256 * 1024 * 1024;
    {
        Sq::CState state;
        state.m_fnPrint = [](std::string_view) {};
        state.m_fnError = [](std::string_view) {};
        state.SetInstructionBudget(100000);
        state.m_uRegexpStepLimit = 100000;
        Sq::Value root(new Sq::CTable(&state));
        Sq::Value thread(new Sq::CVM(&state, root));
        Sq::CVM& vm = *thread.Thr();
        Sq::RegisterBaseLib(vm);
        // Everything but the file objects and host access: blobs, math, time, format, regexp.
        Sq::RegisterBlobLib(vm);
        Sq::RegisterMathLib(vm);
        Sq::RegisterSystemLib(vm);
        Sq::RegisterStringLib(vm);
        Sq::Value closure;
        std::string_view source(reinterpret_cast<const char*>(pData), uSize);
        if (vm.Compile(source, "fuzz", closure, nullptr))
        {
            vm.Call(closure, root, nullptr, 0, nullptr);
            state.CollectGarbage(nullptr);
        }
    }
    Sq::MemoryBudget::s_uLimit = 0;
    Sq::MemoryBudget::s_uTakenLimit = 0;
    return 0;
}
