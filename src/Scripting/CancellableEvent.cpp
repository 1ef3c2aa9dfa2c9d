#include "Scripting/CancellableEvent.h"

#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Scripting/EventHandlers.h"

namespace Orvane3D
{
namespace
{
CCancellableEvent* GetThisEvent(CNativeState* pState, void* pUser)
{
    CCancellableEvent* pEvent = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pEvent))
        return nullptr;
    return pEvent;
}

bool FunctionPreventDefault(CNativeState* pState, int argc, void* pUser)
{
    CCancellableEvent* pEvent = GetThisEvent(pState, pUser);
    if (pEvent == nullptr)
        return false;
    pEvent->PreventDefault();
    return true;
}

bool FunctionIsDefaultPrevented(CNativeState* pState, int argc, void* pUser)
{
    CCancellableEvent* pEvent = GetThisEvent(pState, pUser);
    if (pEvent == nullptr)
        return false;
    pState->ReturnBoolean(pEvent->IsDefaultPrevented());
    return true;
}
} // namespace

CCancellableEvent::CCancellableEvent(CEventType* pType) : CEvent(pType)
{
    CEventHandlers* pRegistry = pType != nullptr ? pType->GetRegistry() : nullptr;
    m_pClass = pRegistry != nullptr ? pRegistry->GetCancellableEventClass() : nullptr;
}

ReflectedClass* RegisterCancellableEventClass(ReflectedNamespace* pNamespace, ReflectedClass* pEventClass)
{
    ReflectedClass* pClass = pNamespace->NewClass("CancellableEvent", pEventClass);
    pClass->RegisterFunction("preventDefault", "t", FunctionPreventDefault, pClass);
    pClass->RegisterFunction("isDefaultPrevented", "t", FunctionIsDefaultPrevented, pClass);
    return pClass;
}
} // namespace Orvane3D
