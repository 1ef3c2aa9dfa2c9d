// A Squirrel loop calling a trivial native (adds two integers) through the reflected API, against the same loop
// calling a hand-written native closure. Both run in one process so the ratio is measured side by side.
#include "../support/NativeCallBench.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScripting.h"

#include "SqApi.h"

#include <memory>

using namespace Orvane3D;

namespace
{

// Hand-written counterpart of FunctionAdd: reads the two integer slots after the first one of the
// ".ii" mask and returns their sum truncated to 32 bits, so add(s, 1) with s = 41 gives 42.
Sq::Int SqAdd(Sq::CVM& vm)
{
    const Sq::Value& a = vm.Arg(2);
    const Sq::Value& b = vm.Arg(3);
    if (a.m_eType != Sq::EType::Integer || b.m_eType != Sq::EType::Integer)
        return vm.Error("integer expected");
    return vm.Return(Sq::Value::FromInt(static_cast<int32_t>(a.m_i + b.m_i)));
}

class CBenchScripts
{
public:
    CBenchScripts()
    {
        m_Scripting.RegisterFunctions();
        // The reflected add lives on m_Scripting before the VM and the environment below are built
        // from it.
        m_Scripting.GetGlobal()->AddNamespace("bench")->RegisterFunction("add", "ii", FunctionAdd);
        m_pVM = std::make_unique<CSqScripting>(&m_Scripting);
        m_pEnvironment = static_cast<CSqScriptEnvironment*>(m_pVM->CreateEnvironment("bench"));
        Sq::CVM& vm = *m_pEnvironment->GetThread();
        // rawAdd bypasses the reflected API: a closure taking three values, so a script call
        // add(s, 1) passes two integers after the first slot.
        Sq::SetSlot(m_pEnvironment->GetRootTable(), vm.NewString("rawAdd"),
                    Sq::NewNativeClosureWith(vm.m_pState, SqAdd, "rawAdd", {}, 3, ".ii"));
        // Each loop returns n only when every step counts: the adders add 1 n times, and
        // vectorLength counts 5 as the length of (3, 4, 0).
        m_pEnvironment->DoString(R"(
            function reflected(n) {
                local add = bench.add, s = 0;
                for (local i = 0; i < n; i++) s = add(s, 1);
                return s;
            }
            function handWritten(n) {
                local add = rawAdd, s = 0;
                for (local i = 0; i < n; i++) s = add(s, 1);
                return s;
            }
            function vectorLength(n) {
                local v = Vec3(3, 4, 0), s = 0;
                for (local i = 0; i < n; i++) if (v.length == 5) s++;
                return s;
            }
        )",
                                 "bench");
    }

    // The environment goes before the VM, and m_Scripting, declared first, outlives both.
    ~CBenchScripts()
    {
        m_pEnvironment->Destroy();
        m_pVM.reset();
    }

    // Runs the named loop once; false when it did not count to n.
    bool Run(const char* szFunction, int n)
    {
        Sq::CVM& vm = *m_pEnvironment->GetThread();
        Sq::Value function = Sq::GetSlot(m_pEnvironment->GetRootTable(), vm.NewString(szFunction));
        CArgumentArray arguments;
        arguments.AddNumber(n);
        CReturnValue result;
        int iResult = 0;
        // With n = 1000 a run passes only if the call succeeds, returns exactly one value and that
        // value reads back as 1000.
        return m_pVM->CallInEnvironment(m_pEnvironment, function, &arguments, &result) && result.GetArrayCount() == 1 &&
               result.GetAt(0)->ToNumber(iResult) && iResult == n;
    }

private:
    CScripting m_Scripting;
    std::unique_ptr<CSqScripting> m_pVM;
    CSqScriptEnvironment* m_pEnvironment = nullptr;
};

CBenchScripts& Scripts()
{
    // Built on first use and shared by all three benchmarks.
    static CBenchScripts scripts;
    return scripts;
}

void BM_ReflectedNative(benchmark::State& state)
{
    RunLoop(state, Scripts(), "reflected");
}

void BM_HandWrittenNativeClosure(benchmark::State& state)
{
    RunLoop(state, Scripts(), "handWritten");
}

void BM_PropertyGetter(benchmark::State& state)
{
    RunLoop(state, Scripts(), "vectorLength");
}

// Registered in this order, so Google Benchmark runs and reports the hand-written closure first.
BENCHMARK(BM_HandWrittenNativeClosure);
BENCHMARK(BM_ReflectedNative);
BENCHMARK(BM_PropertyGetter);

} // namespace

BENCHMARK_MAIN();
