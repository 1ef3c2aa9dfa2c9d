// Fuzz target for the bytecode reader: any file is refused with an error or loads into a function that saves back to
// the same bytes and runs within an instruction budget and a memory cap.
#include "FuzzSandbox.h"
#include "SqBytecode.h"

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
    CFuzzSandbox sandbox;
    std::string_view data(reinterpret_cast<const char*>(pData), uSize);
    Sq::Value closure;
    std::string error;
    if (!Sq::LoadClosure(&sandbox.State(), data, closure, error))
    {
        return 0;
    }
    std::string saved;
    if (!Sq::SaveClosure(closure, saved, error) || saved != data)
    {
        __builtin_trap();
    }
    sandbox.Run(closure);
    return 0;
}
