#pragma once

#include <array>
#include <cstddef>

namespace Orvane3D
{
class CArgumentArray;
class CEventHandlers;
class CEventType;
} // namespace Orvane3D

// The game's script events. They are registered when the server is built, so scripts can add handlers
// (and list them) before anything raises one.
class CGameEvents
{
public:
    enum EEvent : size_t
    {
        PED_CROUCH,
        PED_ENTER_VEHICLE,
        PED_EXIT_VEHICLE,
        PED_FALL,
        PED_JUMP,
        PED_SPAWN,
        PED_UNCROUCH,
        PED_WASTED,
        PICKUP_COLLECTED,
        REQUEST_SESSION,
        ADD_IV_NETWORK_EVENT,
        COUNT
    };

    explicit CGameEvents(Orvane3D::CEventHandlers* pEvents);

    Orvane3D::CEventType* Get(EEvent eEvent) const { return m_Types[eEvent]; }
    // Raises the event; false when a handler prevented the default of a cancellable one.
    bool Raise(EEvent eEvent, const Orvane3D::CArgumentArray& arguments) const;

private:
    std::array<Orvane3D::CEventType*, COUNT> m_Types{};
};
