/*
 * Wraps a JavaScript function object as an engine CFunction. Call holds itself and its
 * environment, enters that environment, and converts each engine argument to a JS value. It then
 * calls the function with undefined as this inside the function's realm, and turns the result back
 * into an engine argument.
 */
#include "JSScripting/JSFunction.h"

#include "Engine/Context.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSScripting.h"

#include <js/ValueArray.h>

namespace Orvane3D
{

CJSFunction::CJSFunction(CJSScripting* pScripting, CJSScriptEnvironment* pEnvironment, JSObject* pFunction)
    : m_pScripting(pScripting), m_pEnvironment(pEnvironment), m_Function(pScripting->GetContext(), pFunction)
{
}

ReflectedClass* CJSFunction::GetReflectedClass()
{
    return m_pScripting->GetScripting()->GetFunctionClass();
}

bool CJSFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult)
{
    JSObject* pFunction = GetFunction();
    if (pFunction == nullptr)
        return false;
    // Strong references keep this function and its environment alive for the whole call, even if
    // the script drops them.
    Strong<CFunction> pKeep = Strong<CFunction>::Share(this);
    Strong<CJSScriptEnvironment> pEnvironment = Strong<CJSScriptEnvironment>::Share(m_pEnvironment);
    if (pEnvironment == nullptr || pEnvironment->GetGlobal() == nullptr)
    {
        LogError("The script environment of this JavaScript function is gone.");
        return false;
    }
    if (!m_pScripting->EnterScript(pEnvironment))
        return false;
    JSContext* pContext = m_pScripting->GetContext();
    bool bResult = false;
    {
        JSAutoRealm realm(pContext, pFunction);
        JS::RootedValueVector values(pContext);
        // A failed resize or conversion ends the loop and skips the call, but still reaches error
        // handling and LeaveScript.
        bResult = values.resize(arguments.GetArrayCount());
        for (size_t i = 0; bResult && i < arguments.GetArrayCount(); ++i)
            bResult = m_pScripting->GetJSValue(arguments.GetAt(i), values[i]);
        JS::RootedValue function(pContext, JS::ObjectValue(*pFunction));
        JS::RootedValue result(pContext);
        bResult = bResult && JS::Call(pContext, JS::UndefinedHandleValue, function, values, &result);
        if (bResult && pResult != nullptr)
        {
            CArgument* pValue = m_pScripting->CreateArgument(result);
            // A result that cannot be converted is returned as null, so the caller still receives
            // one value.
            pResult->AddAndOwn(pValue != nullptr ? pValue : CArgument::CreateNull());
        }
        if (!bResult)
            m_pScripting->HandleError();
    }
    // Every path past a successful EnterScript ends here.
    m_pScripting->LeaveScript();
    return bResult;
}

} // namespace Orvane3D
