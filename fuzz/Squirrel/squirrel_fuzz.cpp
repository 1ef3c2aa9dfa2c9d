// Fuzz target for the Squirrel compiler, VM and standard library: any source text compiles or fails cleanly, and
// runs within an instruction budget, a regexp step limit and a memory cap.
#include "FuzzSandbox.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 16384)
    {
        return 0;
    }
    CFuzzSandbox sandbox;
    Sq::Value closure;
    std::string_view source(reinterpret_cast<const char*>(pData), uSize);
    if (sandbox.Vm().Compile(source, "fuzz", closure, nullptr))
    {
        sandbox.Run(closure);
    }
    return 0;
}
