/*
 * Exposes a ReflectedNamespace to modules through IReflectedNamespace with MODULE_ status codes.
 * Methods check pointer arguments, forward to the wrapped namespace and report successful changes
 * to the module registration through NoteRegistration. Namespaces and classes are handed out as
 * newly allocated wrappers, and a new class may take as its base a class handed out earlier.
 */
#include "Engine/ReflectedNamespaceImpl.h"

#include "Engine/ModuleRegistration.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedClassImpl.h"
#include "Engine/ReflectedNamespace.h"

namespace Orvane3D
{

int32_t CReflectedNamespaceImpl::HandOutNamespace(ReflectedNamespace* pNamespace, IReflectedNamespace** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = pNamespace != nullptr ? new CReflectedNamespaceImpl(pNamespace) : nullptr;
    // A null namespace yields MODULE_NOT_FOUND here, where the class version yields
    // MODULE_REFUSED.
    return *ppOut != nullptr ? MODULE_OK : MODULE_NOT_FOUND;
}

ReflectedNamespace* CReflectedNamespaceImpl::AddChild(ReflectedNamespace* pParent, const char* szName)
{
    size_t uiBefore = pParent->GetNamespaces().size();
    ReflectedNamespace* pChild = pParent->AddNamespace(szName);
    // The flag tells whether a namespace was created: 3 children before and 4 after gives true,
    // while reusing an existing name keeps the count and gives false.
    NoteRegistration<ReflectedNamespace*, ReflectedNamespace*, bool>(
        &CModuleRegistration::NoteNamespace, pParent, pChild, pParent->GetNamespaces().size() > uiBefore);
    return pChild;
}

int32_t CReflectedNamespaceImpl::Clear()
{
    m_pNamespace->Clear();
    return MODULE_OK;
}

int32_t CReflectedNamespaceImpl::GetNamespace(const char* szName, IReflectedNamespace** ppOut)
{
    if (szName == nullptr || ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    // *ppOut was cleared above, so the caller sees a null pointer on every failure after the
    // argument checks.
    ReflectedNamespace* pChild = m_pNamespace->GetNamespace(szName);
    return pChild != nullptr ? HandOutNamespace(pChild, ppOut) : MODULE_NOT_FOUND;
}

int32_t CReflectedNamespaceImpl::AddNamespace(const char* szName, IReflectedNamespace** ppOut)
{
    if (szName == nullptr || ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    return HandOutNamespace(AddChild(m_pNamespace, szName), ppOut);
}

int32_t CReflectedNamespaceImpl::RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnFunction,
                                                  void* pUser)
{
    if (szName == nullptr || szMask == nullptr || pfnFunction == nullptr)
        return MODULE_NULL_POINTER;
    // Unlike the class wrapper, this notes the registration only after the namespace accepts the
    // member.
    if (m_pNamespace->RegisterFunction(szName, szMask, pfnFunction, pUser) == nullptr)
        return MODULE_REFUSED;
    NoteRegistration<ReflectedNamespace*>(&CModuleRegistration::NoteMember, m_pNamespace);
    return MODULE_OK;
}

int32_t CReflectedNamespaceImpl::AddProperty(void* pUser, const char* szName, uint8_t kind, ModuleFunction pfnGetter,
                                             ModuleFunction pfnSetter)
{
    if (szName == nullptr || pfnGetter == nullptr)
        return MODULE_NULL_POINTER;
    if (m_pNamespace->AddProperty(pUser, szName, kind, pfnGetter, pfnSetter) == nullptr)
        return MODULE_REFUSED;
    NoteRegistration<ReflectedNamespace*>(&CModuleRegistration::NoteMember, m_pNamespace);
    return MODULE_OK;
}

int32_t CReflectedNamespaceImpl::NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pBase)
{
    if (ppOut == nullptr || szName == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    // A null pBase unwraps to null and creates a class with no base.
    ReflectedClass* pClass = m_pNamespace->NewClass(szName, CReflectedClassImpl::Unwrap(pBase));
    if (pClass == nullptr)
        return MODULE_REFUSED;
    NoteRegistration<ReflectedNamespace*, ReflectedClass*>(&CModuleRegistration::NoteClass, m_pNamespace, pClass);
    return CReflectedClassImpl::HandOutClass(pClass, ppOut);
}

const char* CReflectedNamespaceImpl::GetName()
{
    return m_pNamespace->GetName();
}

} // namespace Orvane3D
