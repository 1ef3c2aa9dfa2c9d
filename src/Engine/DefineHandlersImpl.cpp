/*
 * Module-facing wrapper that adds named signed or unsigned constants to an underlying
 * CDefineHandlers and reports status codes, refusing null names.
 */
#include "Engine/DefineHandlersImpl.h"

#include "Engine/DefineHandlers.h"

namespace Orvane3D
{

int32_t CDefineHandlersImpl::DefineSigned(const char* szName, int32_t iValue)
{
    if (szName == nullptr)
        return MODULE_NULL_POINTER;
    // The cast picks the signed overload, which decides the stored unsigned flag.
    m_pDefines->Define(szName, static_cast<int>(iValue));
    return MODULE_OK;
}

int32_t CDefineHandlersImpl::DefineUnsigned(const char* szName, uint32_t uiValue)
{
    if (szName == nullptr)
        return MODULE_NULL_POINTER;
    m_pDefines->Define(szName, static_cast<unsigned>(uiValue));
    return MODULE_OK;
}

} // namespace Orvane3D
