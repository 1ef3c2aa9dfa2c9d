// A Lua loop calling a trivial native (adds two integers) through the reflected API, against the same loop calling
// a hand-written lua_CFunction. Both run in one process so the ratio is measured side by side.
#include "../support/LuaLoopCall.h"
#include "../support/NativeCallBench.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>

using namespace Orvane3D;

namespace
{

// The hand-written native the reflected one is measured against.
int LuaAdd(lua_State* pState)
{
    // luaL_checkinteger raises a Lua error when an argument is not an integer.
    lua_Integer a = luaL_checkinteger(pState, 1);
    lua_Integer b = luaL_checkinteger(pState, 2);
    // The sum is cut to 32 bits.
    lua_pushinteger(pState, static_cast<int32_t>(a + b));
    return 1;
}

class CBenchScripts
{
public:
    CBenchScripts()
    {
        m_Scripting.RegisterFunctions();
        m_Scripting.GetGlobal()->AddNamespace("bench")->RegisterFunction("add", "ii", FunctionAdd);
        m_pVM = std::make_unique<CLuaScripting>(&m_Scripting);
        m_pEnvironment = static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment("bench"));
        lua_State* pState = m_pVM->GetState();
        // The environment's table is pushed, the function goes above it, and setfield at -2 stores
        // it as rawAdd; the pop then leaves the stack as it was.
        m_pEnvironment->PushTable(pState);
        lua_pushcfunction(pState, LuaAdd);
        lua_setfield(pState, -2, "rawAdd");
        lua_pop(pState, 1);
        // Each loop takes its native into a local first, so the measured cost is the call and not
        // the table lookup. vectorLength counts reads of v.length equal to 5, true for (3, 4, 0).
        m_pEnvironment->DoString(R"(
            function reflected(n)
                local add, s = bench.add, 0
                for i = 1, n do s = add(s, 1) end
                return s
            end
            function handWritten(n)
                local add, s = rawAdd, 0
                for i = 1, n do s = add(s, 1) end
                return s
            end
            function vectorLength(n)
                local v, s = Vec3(3, 4, 0), 0
                for i = 1, n do if v.length == 5 then s = s + 1 end end
                return s
            end
        )",
                                 "bench");
    }

    ~CBenchScripts()
    {
        // The environment is destroyed while its VM still exists.
        m_pEnvironment->Destroy();
        m_pVM.reset();
    }

    // Runs the named loop once; false when it did not count to n.
    bool Run(const char* szFunction, int n) { return CallLuaLoop(m_pVM->GetState(), m_pEnvironment, szFunction, n); }

private:
    CScripting m_Scripting;
    std::unique_ptr<CLuaScripting> m_pVM;
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
};

CBenchScripts& Scripts()
{
    // Built on first use and shared by all three benchmarks, so setup is not timed.
    static CBenchScripts scripts;
    return scripts;
}

void BM_ReflectedNative(benchmark::State& state)
{
    RunLoop(state, Scripts(), "reflected");
}

void BM_HandWrittenCFunction(benchmark::State& state)
{
    RunLoop(state, Scripts(), "handWritten");
}

void BM_PropertyGetter(benchmark::State& state)
{
    RunLoop(state, Scripts(), "vectorLength");
}

// Registered, and so run, in this order.
BENCHMARK(BM_HandWrittenCFunction);
BENCHMARK(BM_ReflectedNative);
BENCHMARK(BM_PropertyGetter);

} // namespace

BENCHMARK_MAIN();
