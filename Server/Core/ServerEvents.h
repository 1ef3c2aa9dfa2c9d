#pragma once

#include "Engine/ArgumentArray.h"
#include "Scripting/EventType.h"

// Triggers a server event; false when a handler prevented the default of a cancellable one. A missing event type
// lets everything through.
inline bool TriggerServerEvent(Orvane3D::CEventType* pType, const Orvane3D::CArgumentArray& arguments)
{
    if (pType == nullptr)
        return true;
    if (!pType->IsCancellable())
    {
        pType->Trigger(arguments);
        return true;
    }
    bool bPrevented = false;
    pType->Trigger(arguments, bPrevented);
    return !bPrevented;
}
