/*
 * Registers every game event with the script event system from one table, in enum order, and keeps
 * the resulting types in an array indexed by CGameEvents::EEvent. Raise and Get then look each
 * event up by its enum value.
 */
#include "Game/GameEvents.h"

#include "Core/ServerEvents.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"

using namespace Orvane3D;

namespace
{
struct SGameEvent
{
    const char* szName;
    const char* szDescription;
    // The number of arguments a handler receives when the event is raised.
    int iArguments;
    bool bCancellable;
    // The element the event is about comes first: handlers may be bound to it.
    bool bElementSource;
};

// In the order of CGameEvents::EEvent.
constexpr SGameEvent s_Events[CGameEvents::COUNT] = {
    {"OnPedCrouch", "Called when a ped starts crouching", 1, false, true},
    {"OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true, true},
    {"OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true, true},
    {"OnPedFall", "Called when a ped starts falling to floor", 4, false, true},
    {"OnPedJump", "Called when a ped starts jumping", 1, false, true},
    {"OnPedSpawn", "Called when a ped is spawned.", 1, false, true},
    {"OnPedUncrouch", "Called when a ped starts uncrouching", 1, false, true},
    {"OnPedWasted", "Called when a ped is wasted.", 5, false, true},
    {"OnPickupCollected", "Called when a pickup is collected", 2, false, true},
    {"OnRequestSession", "Called when a session is requested", 2, true, false},
    {"OnAddIVNetworkEvent", "Called when IV adds a network event", 5, false, false},
};
} // namespace

CGameEvents::CGameEvents(CEventHandlers* pEvents)
{
    for (size_t i = 0; i < COUNT; ++i)
    {
        const SGameEvent& event = s_Events[i];
        CEventType* pType =
            pEvents->CreateEventType(event.szName, event.szDescription, event.iArguments, event.bCancellable);
        // When creation returns null, the type of that name is looked up instead. The source
        // argument is only set on a type made here.
        if (pType == nullptr)
            pType = pEvents->GetEventType(event.szName);
        else if (event.bElementSource)
            pType->SetSourceArgument(0);
        m_Types[i] = pType;
    }
}

bool CGameEvents::Raise(EEvent eEvent, const Orvane3D::CArgumentArray& arguments) const
{
    // The EEvent value indexes m_Types directly, so it must be below COUNT.
    return TriggerServerEvent(m_Types[eEvent], arguments);
}
