/*
 * Implements the host interface that a native module receives while it registers. It reports the
 * API version, creates argument factories and base objects by interface id, and gives access to
 * scripting and to the module's namespace. It also forwards log lines and takes error reports.
 * SetInternalName creates the module's namespace under the global one, and GetNamespace fails
 * until that has happened. SetError stores its text in m_strError and sets m_bHasError, which the
 * loader reads after RegisterModule returns.
 */
#include "Engine/ModuleInterfaceImpl.h"

#include "Engine/ArgumentFactoryImpl.h"
#include "Engine/BaseObject.h"
#include "Engine/BaseObjectImpl.h"
#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/OrvaneReference.h"
#include "Engine/ReflectedNamespaceImpl.h"
#include "Engine/Scripting.h"
#include "Engine/ScriptingImpl.h"

#include <cstring>

namespace Orvane3D
{

int32_t CModuleInterfaceImpl::GetAPIVersion(uint32_t& uiMajor, uint32_t& uiMinor)
{
    uiMajor = 1;
    uiMinor = 1;
    return MODULE_OK;
}

// Ids outside the known list are rejected first, and that check also records the miss with the
// module registration. Known ids other than the two created here fall through to MODULE_NOT_FOUND.
int32_t CModuleInterfaceImpl::CreateInstance(const tUUID& id, void** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    if (!IsKnownInterfaceId(id))
        return MODULE_NOT_FOUND;
    if (id == ID_ArgumentFactory)
    {
        *ppOut = static_cast<IArgumentFactory*>(new CArgumentFactoryImpl());
        return MODULE_OK;
    }
    if (id == ID_BaseObject)
    {
        Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(new CBaseObject());
        return CBaseObjectImpl::HandOutObject(pObject, reinterpret_cast<IBaseObject**>(ppOut));
    }
    return MODULE_NOT_FOUND;
}

int32_t CModuleInterfaceImpl::GetScripting(IScripting** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = new CScriptingImpl(m_pScripting);
    return MODULE_OK;
}

int32_t CModuleInterfaceImpl::GetNamespace(IReflectedNamespace** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    if (m_pNamespace == nullptr)
    {
        Orvane3D::SetError("Module not registered");
        return MODULE_FAILED;
    }
    return CReflectedNamespaceImpl::HandOutNamespace(m_pNamespace, ppOut);
}

int32_t CModuleInterfaceImpl::SetInternalName(const char* szName)
{
    if (szName == nullptr)
        return MODULE_NULL_POINTER;
    // Each interface gets one namespace: a second call fails and leaves the first in place.
    if (m_pNamespace != nullptr)
    {
        Orvane3D::SetError("Module already registered");
        return MODULE_FAILED;
    }
    m_pNamespace = CReflectedNamespaceImpl::AddChild(m_pScripting->GetGlobal(), szName);
    // A null from AddChild is reported as MODULE_REFUSED, a different code from the
    // already-registered failure above.
    return m_pNamespace != nullptr ? MODULE_OK : MODULE_REFUSED;
}

int32_t CModuleInterfaceImpl::Log(uint32_t uiLevel, const char* szText)
{
    // Levels 0 through 6 are cast straight to eLogType.
    if (uiLevel > 6)
        return MODULE_OUT_OF_RANGE;
    if (szText == nullptr)
        return MODULE_NULL_POINTER;
    LogMessage(static_cast<eLogType>(uiLevel), "%s", szText);
    return MODULE_OK;
}

int32_t CModuleInterfaceImpl::SetError(const char* szText)
{
    m_strError = szText != nullptr ? szText : "";
    Orvane3D::SetError("%s", m_strError.c_str());
    m_bHasError = true;
    return MODULE_OK;
}

const char* CModuleInterfaceImpl::GetError()
{
    // Copies the engine error text into a static buffer of the same size and forces a terminator
    // at the end. The returned pointer therefore does not change when g_szError is later
    // overwritten, only at the next GetError call. All callers share this one buffer.
    static char s_szCopy[sizeof(g_szError)];
    std::memcpy(s_szCopy, g_szError, sizeof(s_szCopy));
    s_szCopy[sizeof(s_szCopy) - 1] = '\0';
    return s_szCopy;
}

} // namespace Orvane3D
