// What charging script time to resources costs. Entry: the server calling a Lua function (as it does for an event
// handler or a timer) with no frame profile active against one active. Export: one resource's Lua loop calling
// another resource's function as a plain Lua call against the call an export takes, which runs the function in,
// and charges it to, its own resource.
#include "../support/LuaLoopCall.h"
#include "../support/NativeCallBench.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentFunction.h"
#include "Engine/FrameProfile.h"
#include "Engine/ReturnValue.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaFunction.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/ExportedFunction.h"
#include "Scripting/Resource.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>

using namespace Orvane3D;

namespace
{

class CBenchScripts
{
public:
    CBenchScripts()
    {
        m_Scripting.RegisterFunctions();
        m_pVM = std::make_unique<CLuaScripting>(&m_Scripting);
        m_pLib = static_cast<CLuaScriptEnvironment*>(m_pVM->CScriptingVM::CreateEnvironment(m_pLibResource, "lib"));
        m_pUser = static_cast<CLuaScriptEnvironment*>(m_pVM->CScriptingVM::CreateEnvironment(m_pUserResource, "user"));
        m_pLib->DoString("function work(x) return x + 1 end", "lib");
        lua_State* pState = m_pVM->GetState();
        m_pLib->PushTable(pState);
        lua_getfield(pState, -1, "work");
        m_pWork = Strong<CFunction>(new CLuaFunction(m_pVM.get(), m_pLib, pState, -1));
        lua_pop(pState, 2);
        Strong<CFunction> pExported(new CExportedFunction(&m_Scripting, m_pWork));
        m_pUser->PushTable(pState);
        CArgumentFunction plain(m_pWork);
        m_pVM->PushArgument(&plain, pState, m_pUser);
        lua_setfield(pState, -2, "plain");
        CArgumentFunction exported(pExported);
        m_pVM->PushArgument(&exported, pState, m_pUser);
        lua_setfield(pState, -2, "exported");
        lua_pop(pState, 1);
        m_pUser->DoString(R"(
            function callPlain(n) local s = 0 for i = 1, n do s = plain(s) end return s end
            function callExported(n) local s = 0 for i = 1, n do s = exported(s) end return s end
        )",
                          "user");
    }

    ~CBenchScripts()
    {
        m_pWork = nullptr;
        m_pLib->Destroy();
        m_pUser->Destroy();
        m_pVM.reset();
    }

    // Runs the user's named loop once; false when it did not count to n.
    bool Run(const char* szFunction, int n) { return CallLuaLoop(m_pVM->GetState(), m_pUser, szFunction, n); }

    CFunction* GetWork() const { return m_pWork; }

private:
    CScripting m_Scripting;
    Strong<CResource> m_pLibResource{new CResource(nullptr, "lib")};
    Strong<CResource> m_pUserResource{new CResource(nullptr, "user")};
    std::unique_ptr<CLuaScripting> m_pVM;
    CLuaScriptEnvironment* m_pLib = nullptr;
    CLuaScriptEnvironment* m_pUser = nullptr;
    Strong<CFunction> m_pWork;
};

CBenchScripts& Scripts()
{
    static CBenchScripts scripts;
    return scripts;
}

void BM_Entry(benchmark::State& state)
{
    CFrameProfile profile;
    if (state.range(0) != 0)
        CFrameProfile::SetActive(&profile);
    CArgumentArray arguments(1);
    arguments.AddNumber(1);
    for (auto _ : state)
    {
        CReturnValue result;
        if (!Scripts().GetWork()->Call(arguments, &result))
        {
            state.SkipWithError("script failed");
            break;
        }
    }
    CFrameProfile::SetActive(nullptr);
}

void BM_Export(benchmark::State& state)
{
    CFrameProfile profile;
    CFrameProfile::SetActive(&profile);
    RunLoop(state, Scripts(), state.range(0) != 0 ? "callExported" : "callPlain");
    CFrameProfile::SetActive(nullptr);
}

BENCHMARK(BM_Entry)->ArgName("profiled")->Arg(0)->Arg(1);
BENCHMARK(BM_Export)->ArgName("as_export")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
