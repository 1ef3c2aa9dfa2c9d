#pragma once

#include "Scripting/Event.h"

namespace Orvane3D
{
// An event whose handlers may prevent the trigger's default action (class "CancellableEvent").
class CCancellableEvent : public CEvent
{
public:
    explicit CCancellableEvent(CEventType* pType);

    void PreventDefault() { m_bDefaultPrevented = true; }
    bool IsDefaultPrevented() const { return m_bDefaultPrevented; }

private:
    bool m_bDefaultPrevented = false;
};

// Registers "CancellableEvent", derived from the given "Event" class, with "preventDefault" and
// "isDefaultPrevented".
ReflectedClass* RegisterCancellableEventClass(ReflectedNamespace* pNamespace, ReflectedClass* pEventClass);
} // namespace Orvane3D
