/*
 * Maps game packet ids to handlers and runs the one that matches an incoming packet. Each handler
 * reads all of its fields, looks up the ped, vehicle or pickup by id, checks that the sender syncs
 * it, and may raise a script event. It then either relays a rebuilt packet to the other clients or
 * announces it to the clients that have the element. A short payload makes the handler return
 * false, and Handle reports that as malformed.
 */
#include "Game/GamePacketHandler.h"

#include "Engine/ArgumentArray.h"
#include "Engine/MemoryStream.h"
#include "Game/Elements/ServerPed.h"
#include "Game/Elements/ServerVehicle.h"
#include "Game/GTAServerManager.h"
#include "Game/GameEvents.h"
#include "Game/GamePacketFields.h"
#include "Game/GamePacketId.h"
#include "Game/ZAZURodero.h"

#include <optional>
#include <tuple>

using namespace Orvane3D;
using GamePacketFields::Make;
using GamePacketFields::ReadAll;

namespace
{
constexpr uint8_t VEHICLE_REQUEST_EXIT = 1;
constexpr uint8_t VEHICLE_REQUEST_ENTER = 2;
constexpr uint8_t VEHICLE_REQUEST_ENTER_PASSENGER = 3;
constexpr uint8_t RELAY_E_SINGLE = 1;
constexpr uint8_t RELAY_E_VECTORS = 2;
// Upper bound used in HandleRelayE: the float must be greater than zero and at most this value.
constexpr float RELAY_E_MAX = 2.0f;

// An element argument, or null for none.
void AddElement(CArgumentArray& arguments, CBaseObject* pElement)
{
    if (pElement != nullptr)
        arguments.AddObject(pElement);
    else
        arguments.AddNull();
}

} // namespace

CGamePacketHandler::CGamePacketHandler(CGTAServerManager& manager, const CGameEvents& events)
    : m_Manager(manager), m_Events(events)
{
    // Every id is registered once, so registration order does not matter; a later Register on the
    // same id would replace the handler.
    RegisterPedPackets();
    RegisterVehiclePackets();
    Register(PACKET_PICKUP_COLLECTED,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandlePickupCollected(pClient, reader); });
    Register(PACKET_CAMERA_INTERIOR,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleCameraInterior(pClient, reader); });
}

void CGamePacketHandler::Register(uint32_t uiId, Handler handler)
{
    m_Handlers[uiId] = std::move(handler);
}

bool CGamePacketHandler::Handle(ZAZURodero* pClient, uint32_t uiId, Stream* pPayload)
{
    auto it = m_Handlers.find(uiId);
    if (it == m_Handlers.end())
        return false;
    // A missing payload becomes an empty stream, so handlers still run and see a short read
    // instead of dereferencing null.
    Strong<Stream> pEmpty;
    if (pPayload == nullptr)
        pPayload = pEmpty = Strong<Stream>::Adopt(new CMemoryStream(nullptr, 0));
    CBinaryReader reader(pPayload);
    // A malformed packet is only warned about; true is still returned because the id belonged to
    // this layer.
    if (!it->second(pClient, reader))
        pClient->WarnMalformed("Malformed game packet %u from client %i", uiId, pClient->m_iIndex);
    return true;
}

void CGamePacketHandler::RegisterPedPackets()
{
    Register(PACKET_PED_VEHICLE_REQUEST,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleVehicleRequest(pClient, reader); });
    Register(PACKET_PED_WASTED,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleWasted(pClient, reader); });
    Register(PACKET_PED_FALL,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleFall(pClient, reader); });
    Register(PACKET_PED_RELAY_E,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleRelayE(pClient, reader); });

    // The ped id, then the packet's own fields, relayed unchanged.
    auto relay =
        [this]<typename... Fields>(uint32_t uiId, std::optional<CGameEvents::EEvent> event, std::tuple<Fields...>)
    {
        Register(uiId,
                 [this, uiId, event](ZAZURodero* pClient, CBinaryReader& reader)
                 {
                     int32_t iPed = -1;
                     std::tuple<Fields...> fields;
                     // std::apply expands the tuple so ReadAll fills the ped id and each field in
                     // order.
                     if (!std::apply([&](Fields&... values) { return ReadAll(reader, iPed, values...); }, fields))
                         return false;
                     CServerPed* pPed = SyncedPed(pClient, iPed);
                     // A ped that is unknown or not synced by this client is ignored; the packet
                     // still counts as well-formed.
                     if (pPed == nullptr)
                         return true;
                     if (event)
                     {
                         CArgumentArray arguments(1);
                         arguments.AddObject(pPed);
                         // The result is not checked, so a handler cannot stop the relay.
                         m_Events.Raise(*event, arguments);
                     }
                     Relay(pClient,
                           std::apply([&](const Fields&... values) { return Make(uiId, iPed, values...); }, fields));
                     return true;
                 });
    };
    relay(PACKET_PED_JUMP, CGameEvents::PED_JUMP, std::tuple<>());
    relay(PACKET_PED_CROUCH, CGameEvents::PED_CROUCH, std::tuple<>());
    relay(PACKET_PED_UNCROUCH, CGameEvents::PED_UNCROUCH, std::tuple<>());
    relay(PACKET_PED_RELAY_A, std::nullopt, std::tuple<uint8_t, int32_t, int32_t>());
    relay(PACKET_PED_RELAY_B, std::nullopt, std::tuple<uint8_t>());
    relay(PACKET_PED_RELAY_C, std::nullopt, std::tuple<uint8_t>());
    relay(PACKET_PED_RELAY_D, std::nullopt, std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>());
    relay(PACKET_PED_RELAY_F, std::nullopt, std::tuple<>());
}

void CGamePacketHandler::RegisterVehiclePackets()
{
    Register(PACKET_VEHICLE_ENGINE,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleEngine(pClient, reader); });
    Register(PACKET_VEHICLE_STATE_FLAG,
             [this](ZAZURodero* pClient, CBinaryReader& reader) { return HandleStateFlag(pClient, reader); });
}

CNetObject* CGamePacketHandler::Element(int32_t iId, int32_t iType) const
{
    // A negative id returns null without a lookup.
    if (iId < 0)
        return nullptr;
    CNetObject* pElement = m_Manager.FromId(iId);
    return pElement != nullptr && pElement->IsType(iType) ? pElement : nullptr;
}

CNetObject* CGamePacketHandler::SyncedElement(ZAZURodero* pClient, int32_t iId, int32_t iType) const
{
    CNetObject* pElement = Element(iId, iType);
    // Packets about an element only count when this client is that element's syncer.
    return pElement != nullptr && pElement->GetSyncer() == pClient ? pElement : nullptr;
}

CServerPed* CGamePacketHandler::SyncedPed(ZAZURodero* pClient, int32_t iId) const
{
    return dynamic_cast<CServerPed*>(SyncedElement(pClient, iId, ELEMENT_PED));
}

CServerVehicle* CGamePacketHandler::SyncedVehicle(ZAZURodero* pClient, int32_t iId) const
{
    return dynamic_cast<CServerVehicle*>(SyncedElement(pClient, iId, ELEMENT_VEHICLE));
}

bool CGamePacketHandler::HandleVehicleRequest(ZAZURodero* pClient, CBinaryReader& reader)
{
    int32_t iPed = -1;
    uint8_t ucAction = 0;
    int32_t iVehicle = -1;
    if (!ReadAll(reader, iPed, ucAction))
        return false;
    bool bEnter = ucAction == VEHICLE_REQUEST_ENTER || ucAction == VEHICLE_REQUEST_ENTER_PASSENGER;
    // The vehicle id follows only for the two enter actions; an exit carries just the ped id and
    // the action.
    if (bEnter && !ReadAll(reader, iVehicle))
        return false;
    CServerPed* pPed = SyncedPed(pClient, iPed);
    if (pPed == nullptr)
        return true;
    if (ucAction == VEHICLE_REQUEST_EXIT)
    {
        // An exit from a ped that is in no vehicle is ignored.
        if (pPed->m_iVehicleId == INVALID_NETWORK_ID)
            return true;
        CArgumentArray arguments(2);
        arguments.AddObject(pPed);
        AddElement(arguments, pPed->GetVehicle());
        // The exit goes out only when no handler prevented it.
        if (m_Events.Raise(CGameEvents::PED_EXIT_VEHICLE, arguments))
            Announce(pPed, Make(PACKET_PED_VEHICLE_REQUEST, iPed, ucAction));
        return true;
    }
    // Other action values are read but have no effect.
    if (!bEnter)
        return true;
    // The vehicle only has to exist; it need not be synced by the sender.
    auto* pVehicle = dynamic_cast<CServerVehicle*>(Element(iVehicle, ELEMENT_VEHICLE));
    if (pVehicle == nullptr)
        return true;
    CArgumentArray arguments(3);
    arguments.AddObject(pPed);
    arguments.AddObject(pVehicle);
    // 1 marks the driver seat request, 0 the passenger one.
    arguments.AddNumber(ucAction == VEHICLE_REQUEST_ENTER ? 1 : 0);
    if (!m_Events.Raise(CGameEvents::PED_ENTER_VEHICLE, arguments))
        return true;
    // On an allowed entry the vehicle's syncer becomes the ped's syncer before the other clients
    // are told.
    pVehicle->SetSyncer(pPed->GetSyncer(), false);
    Announce(pPed, Make(PACKET_PED_VEHICLE_REQUEST, iPed, ucAction, iVehicle));
    return true;
}

bool CGamePacketHandler::HandleWasted(ZAZURodero* pClient, CBinaryReader& reader)
{
    int32_t iPed = -1;
    int32_t iAttacker = -1;
    uint8_t ucWeapon = 0;
    uint8_t ucBodyPart = 0;
    if (!ReadAll(reader, iPed, iAttacker, ucWeapon, ucBodyPart))
        return false;
    CServerPed* pPed = SyncedPed(pClient, iPed);
    if (pPed == nullptr)
        return true;
    // The flag is set before the event, whatever handlers do.
    pPed->m_bWasted = true;
    CArgumentArray arguments(5);
    arguments.AddObject(pPed);
    // The attacker may be any element type; -1 or an unknown id becomes a null argument.
    AddElement(arguments, Element(iAttacker, ELEMENT_ELEMENT));
    arguments.AddNumber(ucWeapon);
    arguments.AddNumber(ucBodyPart);
    // The reporting client is the fifth argument.
    arguments.AddObject(pClient);
    m_Events.Raise(CGameEvents::PED_WASTED, arguments);
    return true;
}

bool CGamePacketHandler::HandleEngine(ZAZURodero* pClient, CBinaryReader& reader)
{
    int32_t iVehicle = -1;
    uint8_t ucEngine = 0;
    if (!ReadAll(reader, iVehicle, ucEngine))
        return false;
    if (CServerVehicle* pVehicle = SyncedVehicle(pClient, iVehicle))
        pVehicle->SetEngine(ucEngine != 0);
    return true;
}

bool CGamePacketHandler::HandleStateFlag(ZAZURodero* pClient, CBinaryReader& reader)
{
    int32_t iVehicle = -1;
    uint8_t ucValue = 0;
    if (!ReadAll(reader, iVehicle, ucValue))
        return false;
    CServerVehicle* pVehicle = SyncedVehicle(pClient, iVehicle);
    // A value equal to the current flag is not announced again.
    if (pVehicle == nullptr || pVehicle->m_bStateFlag == (ucValue != 0))
        return true;
    pVehicle->m_bStateFlag = ucValue != 0;
    Announce(pVehicle, Make(PACKET_VEHICLE_STATE_FLAG, iVehicle, static_cast<uint8_t>(pVehicle->m_bStateFlag)));
    return true;
}

bool CGamePacketHandler::HandleFall(ZAZURodero* pClient, CBinaryReader& reader)
{
    int32_t iPed = -1;
    int32_t iA = 0;
    int32_t iB = 0;
    uint8_t ucC = 0;
    if (!ReadAll(reader, iPed, iA, iB, ucC))
        return false;
    CServerPed* pPed = SyncedPed(pClient, iPed);
    if (pPed == nullptr)
        return true;
    CArgumentArray arguments(4);
    arguments.AddObject(pPed);
    arguments.AddNumber(iA);
    arguments.AddNumber(iB);
    // The byte is passed as signed, so 255 reaches scripts as -1.
    arguments.AddNumber(static_cast<int8_t>(ucC));
    m_Events.Raise(CGameEvents::PED_FALL, arguments);
    // The fall event cannot be prevented, so the packet is relayed after it in every case.
    Relay(pClient, Make(PACKET_PED_FALL, iPed, iA, iB, ucC));
    return true;
}

bool CGamePacketHandler::HandleRelayE(ZAZURodero* pClient, CBinaryReader& reader)
{
    uint8_t ucKind = 0;
    int32_t iPed = -1;
    if (!ReadAll(reader, ucKind, iPed))
        return false;
    CVector3D vecFirst;
    CVector3D vecSecond;
    float fValue = 0.0f;
    // The kind byte decides the layout: kind 1 is kind, ped and a float; kind 2 adds two vectors
    // before the float.
    if (ucKind == RELAY_E_SINGLE && !ReadAll(reader, fValue))
        return false;
    if (ucKind == RELAY_E_VECTORS && !ReadAll(reader, vecFirst, vecSecond, fValue))
        return false;
    // An unknown kind, a value outside (0, 2] (for example 2.5), NaN (which fails the > test), or
    // a ped not synced by the sender is dropped without a warning.
    if ((ucKind != RELAY_E_SINGLE && ucKind != RELAY_E_VECTORS) || !(fValue > 0.0f && fValue <= RELAY_E_MAX) ||
        SyncedPed(pClient, iPed) == nullptr)
        return true;
    Relay(pClient, ucKind == RELAY_E_SINGLE ? Make(PACKET_PED_RELAY_E, ucKind, iPed, fValue)
                                            : Make(PACKET_PED_RELAY_E, ucKind, iPed, vecFirst, vecSecond, fValue));
    return true;
}

bool CGamePacketHandler::HandlePickupCollected(ZAZURodero* pClient, CBinaryReader& reader)
{
    int32_t iPickup = -1;
    int32_t iPed = -1;
    if (!ReadAll(reader, iPickup, iPed))
        return false;
    // The pickup must be synced by the sender, while the ped can be any existing ped.
    CNetObject* pPickup = SyncedElement(pClient, iPickup, ELEMENT_PICKUP);
    CNetObject* pPed = Element(iPed, ELEMENT_PED);
    if (pPickup == nullptr || pPed == nullptr)
        return true;
    CArgumentArray arguments(2);
    arguments.AddObject(pPickup);
    arguments.AddObject(pPed);
    m_Events.Raise(CGameEvents::PICKUP_COLLECTED, arguments);
    return true;
}

bool CGamePacketHandler::HandleCameraInterior(ZAZURodero* pClient, CBinaryReader& reader)
{
    uint8_t ucInterior = 0;
    if (!ReadAll(reader, ucInterior))
        return false;
    // Stored as sent, so any value from 0 to 255 is accepted.
    pClient->m_ucCameraInterior = ucInterior;
    return true;
}

void CGamePacketHandler::Relay(ZAZURodero* pClient, Packet* pPacket)
{
    // Relay rebuilds the packet and sends it to everyone but the original sender.
    m_Manager.SendPacketExcluding(pPacket, pClient);
}

void CGamePacketHandler::Announce(CNetObject* pElement, Packet* pPacket)
{
    // Announce reaches only the clients that have the element, including the sender if it has one.
    m_Manager.SendObjectRelatedPacket(pPacket, pElement);
}
