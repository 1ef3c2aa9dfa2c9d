#pragma once

class CBaseServer;
class CGTAServerManager;

namespace Orvane3D
{
class ReflectedNamespace;
} // namespace Orvane3D

// The game server's settings as scripts read them (namespace "server"), its console variables and password, and
// the per-type element lists and counts of the root namespace.
class CServerReadoutScriptAPI
{
public:
    // The settings of the base server, the distances and element lists of the game's manager, and the game server's
    // flag for local entities.
    static void Register(CBaseServer* pServer, CGTAServerManager* pMgr, const bool* pSyncLocalEntities,
                         Orvane3D::ReflectedNamespace* pGlobal);
};
