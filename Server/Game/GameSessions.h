#pragma once

#include <cstdint>
#include <functional>

class CClientSession;

namespace Orvane3D
{
class CArgumentArray;
class CEventType;
class CNetMachine;
class CNetMachines;
class Stream;
} // namespace Orvane3D

// The fourth game's session packets: session requests, state, groups and data, the peer relay between clients and
// the game's own network events. Relay and session-data packets need the game's native multiplayer to be on.
class CGameSessions
{
public:
    static constexpr uint16_t MAX_RELAY_LENGTH = 4096;
    static constexpr uint16_t MAX_EVENT_DATA = 1024;
    static constexpr uint8_t EVENT_TYPE_COUNT = 27;

    // The session record of a client; null for a machine without one.
    using SessionOf = std::function<CClientSession*(Orvane3D::CNetMachine*)>;

    CGameSessions(Orvane3D::CNetMachines* pMachines, SessionOf sessionOf);

    void SetEvents(Orvane3D::CEventType* pOnRequestSession, Orvane3D::CEventType* pOnAddIVNetworkEvent);
    void Configure(bool bNativeMultiplayer, int32_t iGameMode, int32_t iEpisode);

    // True when the id is a session packet (handled or dropped); false lets the game switch go on.
    bool ProcessPacket(Orvane3D::CNetMachine* pClient, uint32_t uiPacketId, Orvane3D::Stream* pPayload);

    // The game's name of a network event type; null out of range.
    static const char* GetEventName(uint8_t ucType);

private:
    void HandleRequestSession(Orvane3D::CNetMachine* pClient, CClientSession& session, Orvane3D::Stream* pPayload);
    void HandleSessionState(CClientSession& session, Orvane3D::Stream* pPayload);
    void HandleSessionGroup(CClientSession& session, Orvane3D::Stream* pPayload);
    void HandleSessionData(CClientSession& session, Orvane3D::Stream* pPayload);
    void HandleGetSessionData(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    void HandleRelay(Orvane3D::CNetMachine* pClient, CClientSession& session, Orvane3D::Stream* pPayload, bool bTagged);
    void HandleNetworkEvent(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    // The client in that slot with its session, or null for an empty slot, the console or one out of range.
    Orvane3D::CNetMachine* FindClient(uint32_t uiIndex, CClientSession** ppSession) const;
    static bool Raise(Orvane3D::CEventType* pType, const Orvane3D::CArgumentArray& arguments);

    Orvane3D::CNetMachines* m_pMachines;
    SessionOf m_SessionOf;
    Orvane3D::CEventType* m_pOnRequestSession = nullptr;
    Orvane3D::CEventType* m_pOnAddIVNetworkEvent = nullptr;
    bool m_bNativeMultiplayer = false;
    int32_t m_iGameMode = 8;
    int32_t m_iEpisode = -1;
};
