/*
 * Holds a script function by a strong reference so the function can be called from outside, and
 * shows it to scripts through the host's function class.
 */
#include "Scripting/ExportedFunction.h"

#include "Engine/Scripting.h"

namespace Orvane3D
{

CExportedFunction::CExportedFunction(CScripting* pScripting, CFunction* pFunction)
    : m_pScripting(pScripting), m_pFunction(Strong<CFunction>::Share(pFunction))
{
}

bool CExportedFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult)
{
    // The call may clear the exports that hold this function.
    Strong<CFunction> pFunction = m_pFunction;
    return pFunction != nullptr && pFunction->Call(arguments, pResult);
}

ReflectedClass* CExportedFunction::GetReflectedClass()
{
    return m_pScripting != nullptr ? m_pScripting->GetFunctionClass() : nullptr;
}

} // namespace Orvane3D
