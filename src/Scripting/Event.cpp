#include "Scripting/Event.h"

#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Scripting/EventHandlers.h"

namespace Orvane3D
{
namespace
{
CEvent* GetThisEvent(CNativeState* pState, void* pUser)
{
    CEvent* pEvent = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pEvent))
        return nullptr;
    return pEvent;
}

bool FunctionEventGetName(CNativeState* pState, int argc, void* pUser)
{
    CEvent* pEvent = GetThisEvent(pState, pUser);
    if (pEvent == nullptr)
        return false;
    pState->ReturnString(pEvent->GetType()->GetName().c_str());
    return true;
}

bool FunctionEventGetDescription(CNativeState* pState, int argc, void* pUser)
{
    CEvent* pEvent = GetThisEvent(pState, pUser);
    if (pEvent == nullptr)
        return false;
    pState->ReturnString(pEvent->GetType()->GetDescription().c_str());
    return true;
}
} // namespace

CEvent::CEvent(CEventType* pType) : m_pType(Strong<CEventType>::Share(pType))
{
    CEventHandlers* pRegistry = pType->GetRegistry();
    m_pClass = pRegistry != nullptr ? pRegistry->GetEventClass() : nullptr;
}

ReflectedClass* RegisterEventClass(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("Event");
    pClass->AddProperty(pClass, "name", ARGUMENT_STRING, FunctionEventGetName);
    pClass->AddProperty(pClass, "description", ARGUMENT_STRING, FunctionEventGetDescription);
    return pClass;
}
} // namespace Orvane3D
