#pragma once

#include "Game/GameSessions.h"

#include <cstdint>
#include <utility>

namespace Orvane3D
{
class CNetObjectMgr;
class ReflectedNamespace;
} // namespace Orvane3D

// "quickMatch", "hostSession" and "joinSession" in the game's namespace: scripts send clients into the fourth game's
// own sessions. Every one fails with "GTA IV specific function." on another game.
class CSessionScriptAPI
{
public:
    // The natives keep a pointer to this object, which must outlive the namespace's use.
    CSessionScriptAPI(Orvane3D::CNetObjectMgr* pObjectMgr, CGameSessions::SessionOf sessionOf)
        : m_pObjectMgr(pObjectMgr), m_SessionOf(std::move(sessionOf))
    {
    }

    void RegisterFunctions(Orvane3D::ReflectedNamespace* pNamespace);
    void SetGameId(int32_t iGameId) { m_iGameId = iGameId; }

    bool IsIV() const { return m_iGameId == 5; }
    Orvane3D::CNetObjectMgr* GetObjectMgr() const { return m_pObjectMgr; }
    CClientSession* SessionOf(Orvane3D::CNetMachine* pClient) const { return m_SessionOf(pClient); }

private:
    Orvane3D::CNetObjectMgr* m_pObjectMgr;
    CGameSessions::SessionOf m_SessionOf;
    int32_t m_iGameId = 1;
};
