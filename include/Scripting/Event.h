#pragma once

#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/EventType.h"

namespace Orvane3D
{
class ReflectedClass;
class ReflectedNamespace;

// One trigger of an event type as scripts see it (class "Event").
class CEvent : public CBaseObject
{
public:
    explicit CEvent(CEventType* pType);

    CEventType* GetType() const { return m_pType; }

private:
    // Strong: a script may keep the event after the registry let go of its types.
    Strong<CEventType> m_pType;
};

// Registers "Event" with its read-only properties "name" and "description".
ReflectedClass* RegisterEventClass(ReflectedNamespace* pNamespace);
} // namespace Orvane3D
