/*
 * A script closure seen by the engine as a function object. It holds the closure through the
 * scripting's state handle, and Call runs it inside the environment it was created for via
 * CallInEnvironment. A closure that is no longer set, or whose environment has been released,
 * makes Call return false without running.
 */
#include "SquirrelScripting/SqFunction.h"

#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "SquirrelScripting/SqScripting.h"

namespace Orvane3D
{

CSqFunction::CSqFunction(CSqScripting* pScripting, CSqScriptEnvironment* pEnvironment, const Sq::Value& closure)
    : m_pScripting(pScripting), m_pEnvironment(pEnvironment)
{
    m_Closure.Set(closure, pScripting->GetStateHandle());
}

ReflectedClass* CSqFunction::GetReflectedClass()
{
    return m_pScripting->GetScripting()->GetFunctionClass();
}

bool CSqFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult)
{
    if (!m_Closure.IsSet())
        return false;
    // Holds this function across the call, so dropping the last other reference from inside the
    // script cannot delete it mid-call.
    Strong<CFunction> pKeep = Strong<CFunction>::Share(this);
    Strong<CSqScriptEnvironment> pEnvironment = Strong<CSqScriptEnvironment>::Share(m_pEnvironment);
    // A null share means the environment has already been released.
    if (pEnvironment == nullptr)
    {
        LogError("sqvm: the script environment of this function is gone.");
        return false;
    }
    return m_pScripting->CallInEnvironment(pEnvironment, m_Closure.Get(), &arguments, pResult);
}

} // namespace Orvane3D
