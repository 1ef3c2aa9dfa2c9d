/*
 * Ties an engine object to its JavaScript wrapper. The wrapper's reserved slot 0 points to the
 * record, while the record keeps the wrapper weakly in m_pWrapper, updated after each collection,
 * plus an optional strong root. Finalising the wrapper queues the record for deletion, and
 * attaching a wrapper cancels that. Detach cuts every link when the scripting side goes away.
 */
#include "JSScripting/JSReferenceable.h"

#include "Engine/BaseObject.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSScriptingClass.h"

#include <js/GCAPI.h>
#include <js/Object.h>

namespace Orvane3D
{

std::atomic<size_t> CJSReferenceable::s_uiLiveCount{0};

CJSReferenceable::CJSReferenceable(CJSScripting* pScripting, CBaseObject* pObject, CJSScriptingClass* pClass)
    : m_pScripting(pScripting), m_pObject(pObject), m_pClass(pClass)
{
    ++s_uiLiveCount;
    m_pScripting->AddRecord(this);
}

CJSReferenceable::~CJSReferenceable()
{
    --s_uiLiveCount;
    // A detached record has no scripting instance left to update.
    if (m_pScripting == nullptr)
        return;
    m_pScripting->RemoveRecord(this);
    // The object goes first: its wrapper lives on without one and says so when used.
    if (m_pWrapper != nullptr)
        JS::SetReservedSlot(m_pWrapper, 0, JS::UndefinedValue());
    m_Root.reset();
}

CJSReferenceable* CJSReferenceable::FromWrapper(JSObject* pWrapper)
{
    if (!CJSScriptingClass::IsBindingObject(pWrapper))
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<CJSReferenceable>(pWrapper, 0);
}

void CJSReferenceable::Attach(JSObject* pWrapper)
{
    JS::SetReservedSlot(pWrapper, 0, JS::PrivateValue(this));
    m_pWrapper = pWrapper;
    m_pScripting->CancelDeletion(this);
}

void CJSReferenceable::Root(JSContext* pContext)
{
    // The root is created on first use and only retargeted after that.
    if (!m_Root.initialized())
        m_Root.init(pContext, m_pWrapper);
    else
        m_Root = m_pWrapper;
}

bool CJSReferenceable::Destruct()
{
    if (m_pScripting == nullptr || m_pWrapper == nullptr)
        return false;
    // Dropping the root leaves the wrapper to the collector; false means there was nothing to
    // release.
    m_Root.reset();
    return true;
}

bool CJSReferenceable::OnFinalised(JSObject* pWrapper)
{
    // A wrapper made after this one died (the weak pointer already moved on) is not affected.
    if (m_pScripting == nullptr || (m_pWrapper != nullptr && m_pWrapper != pWrapper))
        return false;
    m_pWrapper = nullptr;
    m_pScripting->QueueDeletion(this);
    return true;
}

void CJSReferenceable::UpdateWeakPointer(JSTracer* pTracer)
{
    if (m_pWrapper != nullptr)
        JS_UpdateWeakPointerAfterGCUnbarriered(pTracer, &m_pWrapper);
}

void CJSReferenceable::Detach()
{
    if (m_pWrapper != nullptr)
        JS::SetReservedSlot(m_pWrapper, 0, JS::UndefinedValue());
    m_pWrapper = nullptr;
    m_Root.reset();
    // With m_pScripting cleared, the destructor and OnFinalised stop early.
    m_pScripting = nullptr;
}

} // namespace Orvane3D
