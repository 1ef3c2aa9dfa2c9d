// A JavaScript loop calling a trivial native (adds two integers) through the reflected API, against the same loop
// calling a hand-written JSNative. Both run in one process so the ratio is measured side by side.
#include "../support/NativeCallBench.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSFunction.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"

#include <benchmark/benchmark.h>
#include <js/Conversions.h>
#include <jsapi.h>

#include <map>
#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{

// The hand-written native the reflected one is measured against.
bool JSAdd(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    int32_t a = 0;
    int32_t b = 0;
    // Returning false leaves the conversion's error pending in the context; missing arguments read
    // as undefined.
    if (!JS::ToInt32(pContext, args.get(0), &a) || !JS::ToInt32(pContext, args.get(1), &b))
        return false;
    args.rval().setInt32(a + b);
    return true;
}

// One VM and environment holding the three loops; each loop returns n only when every iteration
// succeeded.
class CBenchScripts
{
public:
    CBenchScripts()
    {
        // The engine's functions come first, as the vectorLength loop needs its Vec3 constructor.
        m_Scripting.RegisterFunctions();
        // The reflected add that bench.add calls reaches, registered under the "bench" namespace.
        m_Scripting.GetGlobal()->AddNamespace("bench")->RegisterFunction("add", "ii", FunctionAdd);
        m_pVM = std::make_unique<CJSScripting>(&m_Scripting);
        m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment("bench"));
        JSContext* pContext = m_pVM->GetContext();
        {
            // The realm must be entered before defining on the environment's global.
            JSAutoRealm realm(pContext, m_pEnvironment->GetGlobal());
            JS::RootedObject global(pContext, m_pEnvironment->GetGlobal());
            JS_DefineFunction(pContext, global, "rawAdd", JSAdd, 2, 0);
        }
        // Each loop takes its native into a local first, so the measured cost is the call and not
        // the property lookup. vectorLength counts reads of v.length equal to 5, which holds for
        // (3, 4, 0) since 3² + 4² = 25.
        m_pEnvironment->DoString(R"(
            function reflected(n) {
                const add = bench.add;
                let s = 0;
                for (let i = 0; i < n; ++i) s = add(s, 1);
                return s;
            }
            function handWritten(n) {
                const add = rawAdd;
                let s = 0;
                for (let i = 0; i < n; ++i) s = add(s, 1);
                return s;
            }
            function vectorLength(n) {
                const v = new Vec3(3, 4, 0);
                let s = 0;
                for (let i = 0; i < n; ++i) if (v.length === 5) s++;
                return s;
            }
        )",
                                 "bench");
        // A name that fails to resolve leaves no map entry, and Run then returns false for it.
        for (const char* szName : {"reflected", "handWritten", "vectorLength"})
        {
            JSAutoRealm realm(pContext, m_pEnvironment->GetGlobal());
            JS::RootedObject global(pContext, m_pEnvironment->GetGlobal());
            JS::RootedValue function(pContext);
            if (JS_GetProperty(pContext, global, szName, &function) && function.isObject())
                m_Functions[szName] =
                    Strong<CFunction>(new CJSFunction(m_pVM.get(), m_pEnvironment, &function.toObject()));
        }
    }

    ~CBenchScripts()
    {
        // The wrappers were built on the VM and environment, so they are released before either
        // goes.
        m_Functions.clear();
        m_pEnvironment->Destroy();
        m_pVM.reset();
    }

    // Runs the named loop once, as one entry from the server; false when it did not count to n.
    bool Run(const char* szFunction, int n)
    {
        auto it = m_Functions.find(szFunction);
        if (it == m_Functions.end())
            return false;
        CArgumentArray arguments;
        arguments.AddAndOwn(new CArgumentInteger(n));
        CReturnValue result;
        int iResult = 0;
        // False when the call fails, returns nothing, or returns a value other than n.
        return it->second->Call(arguments, &result) && result.GetAt(0) != nullptr &&
               result.GetAt(0)->ToNumber(iResult) && iResult == n;
    }

private:
    CScripting m_Scripting;
    std::unique_ptr<CJSScripting> m_pVM;
    CJSScriptEnvironment* m_pEnvironment = nullptr;
    std::map<std::string, Strong<CFunction>> m_Functions;
};

CBenchScripts& Scripts()
{
    // Built on first use and shared by all three benchmarks, so setup cost is not timed.
    static CBenchScripts scripts;
    return scripts;
}

void BM_ReflectedNative(benchmark::State& state)
{
    RunLoop(state, Scripts(), "reflected");
}

void BM_HandWrittenJSNative(benchmark::State& state)
{
    RunLoop(state, Scripts(), "handWritten");
}

void BM_PropertyGetter(benchmark::State& state)
{
    RunLoop(state, Scripts(), "vectorLength");
}

// Registered, and so run, in this order.
BENCHMARK(BM_HandWrittenJSNative);
BENCHMARK(BM_ReflectedNative);
BENCHMARK(BM_PropertyGetter);

} // namespace

BENCHMARK_MAIN();
