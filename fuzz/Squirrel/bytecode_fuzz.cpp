// Fuzz target for the bytecode reader: any file is refused with an error or loads into a function that saves back to
// the same bytes and runs within an instruction budget and a memory cap.
#include "SqBytecode.h"
#include "SqStdLib.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 65536)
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
        Sq::RegisterBlobLib(vm);
        Sq::RegisterMathLib(vm);
        Sq::RegisterSystemLib(vm);
        Sq::RegisterStringLib(vm);
        std::string_view data(reinterpret_cast<const char*>(pData), uSize);
        Sq::Value closure;
        std::string error;
        if (Sq::LoadClosure(&state, data, closure, error))
        {
            std::string saved;
            if (!Sq::SaveClosure(closure, saved, error) || saved != data)
            {
                __builtin_trap();
            }
            vm.Call(closure, root, nullptr, 0, nullptr);
            state.CollectGarbage(nullptr);
        }
    }
    Sq::MemoryBudget::s_uLimit = 0;
    Sq::MemoryBudget::s_uTakenLimit = 0;
    return 0;
}
