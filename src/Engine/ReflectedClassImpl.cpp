/*
 * Exposes a ReflectedClass to modules through IReflectedClass and turns results into MODULE_
 * status codes. Each method checks its pointer arguments, reports the change to the module
 * registration through NoteRegistration, and then forwards to the wrapped class. HandOutClass
 * wraps a class for the caller, and Unwrap recovers the wrapped class from an interface pointer.
 */
#include "Engine/ReflectedClassImpl.h"

#include "Engine/ModuleRegistration.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ScriptFunction.h"

namespace Orvane3D
{

int32_t CReflectedClassImpl::HandOutClass(ReflectedClass* pClass, IReflectedClass** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = pClass != nullptr ? new CReflectedClassImpl(pClass) : nullptr;
    // A null class gives no wrapper and MODULE_REFUSED; otherwise a new wrapper is made on every
    // call.
    return *ppOut != nullptr ? MODULE_OK : MODULE_REFUSED;
}

ReflectedClass* CReflectedClassImpl::Unwrap(IReflectedClass* pClass)
{
    // The static_cast requires every IReflectedClass passed here to be a CReflectedClassImpl.
    return pClass != nullptr ? static_cast<CReflectedClassImpl*>(pClass)->m_pClass : nullptr;
}

const char* CReflectedClassImpl::GetName()
{
    return m_pClass->GetName();
}

int32_t CReflectedClassImpl::Clear()
{
    m_pClass->Clear();
    return MODULE_OK;
}

int32_t CReflectedClassImpl::IsA(IReflectedClass* pOther)
{
    ReflectedClass* pClass = Unwrap(pOther);
    if (pClass == nullptr)
        return MODULE_NULL_POINTER;
    // Returns 0 when this class is pOther or derives from it and 1 otherwise, not a boolean.
    return m_pClass->IsA(pClass) ? 0 : 1;
}

int32_t CReflectedClassImpl::RegisterConstructor(const char* szMask, ModuleFunction pfnFunction, void* pUser)
{
    if (szMask == nullptr || pfnFunction == nullptr)
        return MODULE_NULL_POINTER;
    // Only the constructor's mask is checked here; RegisterFunction leaves rejection of a bad mask
    // to the class.
    if (!ScriptFunction::IsValidMask(szMask))
        return MODULE_REFUSED;
    // The change is noted before the class registers anything, as in every registration here, so a
    // refused function or property is still reported.
    NoteRegistration<ReflectedClass*>(&CModuleRegistration::NoteMember, m_pClass);
    m_pClass->RegisterConstructor(szMask, pfnFunction, pUser);
    return MODULE_OK;
}

// pfnRegister picks the hook to set, so clone, move and toString share one null check and one
// registration note.
int32_t CReflectedClassImpl::RegisterHook(void (ReflectedClass::*pfnRegister)(ModuleFunction, void*),
                                          ModuleFunction pfnFunction, void* pUser)
{
    if (pfnFunction == nullptr)
        return MODULE_NULL_POINTER;
    NoteRegistration<ReflectedClass*>(&CModuleRegistration::NoteMember, m_pClass);
    (m_pClass->*pfnRegister)(pfnFunction, pUser);
    return MODULE_OK;
}

int32_t CReflectedClassImpl::RegisterClone(ModuleFunction pfnFunction, void* pUser)
{
    return RegisterHook(&ReflectedClass::RegisterClone, pfnFunction, pUser);
}

int32_t CReflectedClassImpl::RegisterMove(ModuleFunction pfnFunction, void* pUser)
{
    return RegisterHook(&ReflectedClass::RegisterMove, pfnFunction, pUser);
}

int32_t CReflectedClassImpl::RegisterToString(ModuleFunction pfnFunction, void* pUser)
{
    return RegisterHook(&ReflectedClass::RegisterToString, pfnFunction, pUser);
}

int32_t CReflectedClassImpl::RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnFunction,
                                              void* pUser)
{
    if (szName == nullptr || szMask == nullptr || pfnFunction == nullptr)
        return MODULE_NULL_POINTER;
    NoteRegistration<ReflectedClass*>(&CModuleRegistration::NoteMember, m_pClass);
    return m_pClass->RegisterFunction(szName, szMask, pfnFunction, pUser) != nullptr ? MODULE_OK : MODULE_REFUSED;
}

int32_t CReflectedClassImpl::AddProperty(void* pUser, const char* szName, uint8_t kind, ModuleFunction pfnGetter,
                                         ModuleFunction pfnSetter)
{
    if (szName == nullptr || pfnGetter == nullptr)
        return MODULE_NULL_POINTER;
    NoteRegistration<ReflectedClass*>(&CModuleRegistration::NoteMember, m_pClass);
    return m_pClass->AddProperty(pUser, szName, kind, pfnGetter, pfnSetter) != nullptr ? MODULE_OK : MODULE_REFUSED;
}

} // namespace Orvane3D
