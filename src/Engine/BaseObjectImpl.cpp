/*
 * Wraps a CBaseObject in an interface object that modules can use. An owning wrapper adds a
 * reference and stores itself in the object's m_pInterface, which HandOutObject passes to
 * HandOutCached along with a factory for a new wrapper. The owning wrapper's final release clears
 * that field, drops its reference and deletes itself. A borrowed wrapper takes no reference, is
 * not stored and refuses stream queries and destructors. The other methods forward the private
 * pointer, the reflected class and a destructor callback to the wrapped object.
 */
#include "Engine/BaseObjectImpl.h"

#include "Engine/BaseObject.h"
#include "Engine/EventDestruction.h"
#include "Engine/ModuleRegistration.h"
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneReference.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedClassImpl.h"
#include "Engine/Stream.h"
#include "Engine/StreamImpl.h"

namespace Orvane3D
{

CBaseObjectImpl::CBaseObjectImpl(CBaseObject* pObject) : m_pObject(pObject)
{
    m_pObject->AddRef();
    m_pObject->m_pInterface = this;
}

// The borrowed form adds no reference and leaves m_pInterface untouched, so HandOutObject never
// finds it.
CBaseObjectImpl::CBaseObjectImpl(CBaseObject* pObject, SBorrowed) : m_pObject(pObject), m_bBorrowed(true) {}

int32_t CBaseObjectImpl::HandOutObject(CBaseObject* pObject, IBaseObject** ppOut)
{
    return HandOutCached<IBaseObject>(
        pObject != nullptr, pObject != nullptr ? static_cast<CBaseObjectImpl*>(pObject->m_pInterface) : nullptr, ppOut,
        [pObject] { return new CBaseObjectImpl(pObject); });
}

CBaseObject* CBaseObjectImpl::Unwrap(IBaseObject* pObject)
{
    return pObject != nullptr ? static_cast<CBaseObjectImpl*>(pObject)->m_pObject : nullptr;
}

// Only ID_Stream is answered. The stream is the object itself or the value of a CObjectValue
// holding a strong Stream; if neither applies, HandOutStream is given null.
void* CBaseObjectImpl::QueryInterface(const tUUID& id)
{
    if (id != ID_Stream || m_bBorrowed)
        return nullptr;
    Stream* pStream = dynamic_cast<Stream*>(m_pObject);
    if (pStream == nullptr)
    {
        if (auto* pHolder = dynamic_cast<CObjectValue<Strong<Stream>>*>(m_pObject))
            pStream = pHolder->m_Value;
    }
    IStream* pInterface = nullptr;
    CStreamImpl::HandOutStream(pStream, &pInterface);
    return pInterface;
}

void CBaseObjectImpl::OnFinalRelease()
{
    // A borrowed wrapper belongs to the stack frame that made it.
    if (m_bBorrowed)
        return;
    // The object forgets this wrapper before its reference is dropped, since that Release may
    // delete the object.
    m_pObject->m_pInterface = nullptr;
    m_pObject->Release();
    delete this;
}

int32_t CBaseObjectImpl::SetPrivate(void* pPrivate)
{
    m_pObject->m_pPrivate = pPrivate;
    return MODULE_OK;
}

void* CBaseObjectImpl::GetPrivate()
{
    return m_pObject->m_pPrivate;
}

int32_t CBaseObjectImpl::IsA(IReflectedClass* pClass)
{
    ReflectedClass* pWanted = CReflectedClassImpl::Unwrap(pClass);
    if (pWanted == nullptr)
        return MODULE_NULL_POINTER;
    ReflectedClass* pOwn = m_pObject->GetReflectedClass();
    // Returns 0 on a match and 1 otherwise, including for an object with no class.
    return pOwn != nullptr && pOwn->IsA(pWanted) ? 0 : 1;
}

int32_t CBaseObjectImpl::AddDestructor(ModuleDestructor pfnDestructor, void* pUser)
{
    if (pfnDestructor == nullptr)
        return MODULE_NULL_POINTER;
    // An object holds at most one destruction record, so a second registration is refused.
    if (m_bBorrowed || m_pObject->m_pDestructionUserData != nullptr)
        return MODULE_NOT_SUPPORTED;
    m_pObject->m_pDestructionUserData = new CEventDestruction(m_pObject, pfnDestructor, pUser);
    NoteRegistration(&CModuleRegistration::NoteCallback);
    return MODULE_OK;
}

int32_t CBaseObjectImpl::AssignClass(IReflectedClass* pClass)
{
    m_pObject->m_pClass = CReflectedClassImpl::Unwrap(pClass);
    return MODULE_OK;
}

int32_t CBaseObjectImpl::GetReflectedClass(IReflectedClass** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    ReflectedClass* pClass = m_pObject->GetReflectedClass();
    // With no class, *ppOut stays null and the call still reports MODULE_OK.
    return pClass != nullptr ? CReflectedClassImpl::HandOutClass(pClass, ppOut) : MODULE_OK;
}

} // namespace Orvane3D
