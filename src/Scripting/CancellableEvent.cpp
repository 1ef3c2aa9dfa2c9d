/*
 * Gives cancellable events their script class: the constructor finds it through the event type's
 * registry, and registration derives CancellableEvent from the event class with default prevention
 * added.
 */
#include "Scripting/CancellableEvent.h"

#include "Engine/ReflectedNamespace.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/ScriptObjectNatives.h"

namespace Orvane3D
{
CCancellableEvent::CCancellableEvent(CEventType* pType) : CEvent(pType)
{
    // A null type, or a type without a registry, leaves m_pClass null.
    CEventHandlers* pRegistry = pType != nullptr ? pType->GetRegistry() : nullptr;
    m_pClass = pRegistry != nullptr ? pRegistry->GetCancellableEventClass() : nullptr;
}

ReflectedClass* RegisterCancellableEventClass(ReflectedNamespace* pNamespace, ReflectedClass* pEventClass)
{
    ReflectedClass* pClass = pNamespace->NewClass("CancellableEvent", pEventClass);
    RegisterDefaultPrevention<CCancellableEvent>(pClass);
    return pClass;
}
} // namespace Orvane3D
