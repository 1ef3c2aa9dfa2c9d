#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
class CNetMachine;
} // namespace Orvane3D

// A client's part in the fourth game's own multiplayer sessions: its session mode and episode, whether its peer
// relays are limited to its episode, and the small data block it publishes to other clients.
class CClientSession
{
public:
    static constexpr size_t MAX_DATA = 255;

    // Each stores the values and tells the client what to do.
    void QuickMatch(Orvane3D::CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode);
    void HostSession(Orvane3D::CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode);
    // Takes the host's mode and episode.
    void JoinSession(Orvane3D::CNetMachine* pClient, const CClientSession& host, int32_t iHostIndex);

    void SetData(const uint8_t* pData, size_t uiLength);
    void ClearData();

    // Grouped clients exchange relays only with ungrouped ones and those of their own episode.
    bool CanRelayTo(const CClientSession& target) const;

    bool m_bRelayGrouped = false;
    int32_t m_iSessionGameMode = -1;
    int32_t m_iSessionEpisode = 0;
    bool m_bHasSessionData = false;
    size_t m_uiSessionDataLength = 0;
    std::array<uint8_t, MAX_DATA + 1> m_SessionData{};
};
