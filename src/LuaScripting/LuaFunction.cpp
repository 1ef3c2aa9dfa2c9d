/*
 * Wraps a Lua function value as an engine function. The constructor takes a reference to the value
 * at a stack index, tied to the VM's state handle. Call pushes that value and the converted
 * arguments, runs it through the VM's protected call in the function's environment, and turns at
 * most one result back into an argument.
 */
#include "LuaScripting/LuaFunction.h"

#include "Engine/OrvaneArguments.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScripting.h"

#include <lua.hpp>

namespace Orvane3D
{

CLuaFunction::CLuaFunction(CLuaScripting* pScripting, CLuaScriptEnvironment* pEnvironment, lua_State* pState,
                           int iIndex)
    : m_pScripting(pScripting), m_pEnvironment(pEnvironment)
{
    m_Reference.Set(pState, iIndex, pScripting->GetStateHandle());
}

ReflectedClass* CLuaFunction::GetReflectedClass()
{
    return m_pScripting->GetScripting()->GetFunctionClass();
}

bool CLuaFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult)
{
    // With no owner state the reference can no longer reach its Lua state, and the call fails;
    // otherwise it runs on the VM's active state.
    lua_State* pState = m_Reference.GetOwnerState() != nullptr ? m_pScripting->GetActiveState() : nullptr;
    if (pState == nullptr)
        return false;
    // Both strong references keep this function and its environment alive, even if the script
    // drops them during the call.
    Strong<CFunction> pKeep = Strong<CFunction>::Share(this);
    Strong<CLuaScriptEnvironment> pEnvironment = Strong<CLuaScriptEnvironment>::Share(m_pEnvironment);
    int iCount = static_cast<int>(arguments.GetArrayCount());
    // One slot for the function, one per argument, and one spare.
    if (!lua_checkstack(pState, iCount + 2))
        return false;
    m_Reference.Push(pState);
    for (int i = 0; i < iCount; ++i)
        m_pScripting->PushArgument(arguments.GetAt(static_cast<size_t>(i)), pState, pEnvironment);
    int iResults = pResult != nullptr ? 1 : 0;
    if (!m_pScripting->ProtectedCall(pState, pEnvironment, iCount, iResults))
        return false;
    if (pResult == nullptr)
        return true;
    // The result is converted with this environment current, so a function returned by the script
    // is bound to it.
    if (pEnvironment != nullptr)
        m_pScripting->PushEnvironment(pEnvironment);
    CArgument* pValue = m_pScripting->CreateArgument(pState, -1);
    if (pEnvironment != nullptr)
        m_pScripting->PopEnvironment();
    lua_pop(pState, 1);
    // A value that cannot be converted still yields a null, so the caller always gets exactly one
    // result.
    pResult->AddAndOwn(pValue != nullptr ? pValue : CArgument::CreateNull());
    return true;
}

} // namespace Orvane3D
