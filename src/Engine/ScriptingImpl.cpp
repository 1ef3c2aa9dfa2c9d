/*
 * CScriptingImpl is the module-interface wrapper around a CScripting. It forwards global namespace
 * access, garbage collection and define handlers, and returns module status codes. Unwrap recovers
 * the CScripting, which works only when the IScripting is really a CScriptingImpl.
 */
#include "Engine/ScriptingImpl.h"

#include "Engine/DefineHandlersImpl.h"
#include "Engine/ReflectedNamespaceImpl.h"
#include "Engine/Scripting.h"

namespace Orvane3D
{

CScripting* CScriptingImpl::Unwrap(IScripting* pScripting)
{
    return pScripting != nullptr ? static_cast<CScriptingImpl*>(pScripting)->m_pScripting : nullptr;
}

int32_t CScriptingImpl::GetGlobal(IReflectedNamespace** ppOut)
{
    return CReflectedNamespaceImpl::HandOutNamespace(m_pScripting->GetGlobal(), ppOut);
}

int32_t CScriptingImpl::CollectGarbage()
{
    m_pScripting->CollectGarbage();
    return MODULE_OK;
}

int32_t CScriptingImpl::GetDefineHandlers(IDefineHandlers** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = new CDefineHandlersImpl(&m_pScripting->GetDefineHandlers());
    return MODULE_OK;
}

} // namespace Orvane3D
