/*
 * Gives each triggered event a strong reference to its type and shows the type's name and
 * description to scripts through a reflected "Event" class whose property getters read from that
 * type.
 */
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
// The text of the event's type named by the template argument ("name" or "description").
template <const std::string& (CEventType::*Text)() const>
bool FunctionEventGetText(CNativeState* pState, int argc, void* pUser)
{
    CEvent* pEvent = nullptr;
    // pUser is read as the reflected class, and a call whose this is not such an event fails.
    if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pEvent))
        return false;
    const CEventType* pType = pEvent->GetType();
    // An event without a type yields an empty string.
    pState->ReturnString(pType != nullptr ? (pType->*Text)().c_str() : "");
    return true;
}
} // namespace

CEvent::CEvent(CEventType* pType) : m_pType(Strong<CEventType>::Share(pType))
{
    // The class comes from the registry that owns the type. With no type or no registry, the event
    // has a null class.
    CEventHandlers* pRegistry = pType != nullptr ? pType->GetRegistry() : nullptr;
    m_pClass = pRegistry != nullptr ? pRegistry->GetEventClass() : nullptr;
}

ReflectedClass* RegisterEventClass(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("Event");
    // Both getters share one function, chosen by the member pointer given as the template
    // argument.
    pClass->AddProperty(pClass, "name", ARGUMENT_STRING, FunctionEventGetText<&CEventType::GetName>);
    pClass->AddProperty(pClass, "description", ARGUMENT_STRING, FunctionEventGetText<&CEventType::GetDescription>);
    return pClass;
}
} // namespace Orvane3D
