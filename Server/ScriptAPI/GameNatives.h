#pragma once

class CBaseServer;
class CGTAServerManager;
class CWorld;

// The game's part of the script API: its constants, the "gta" namespace (alias "game") with the element classes, and
// every game native. The game server registers it once, when it is built.
class CGameNatives
{
public:
    static void Register(CBaseServer& server, CGTAServerManager& manager, CWorld& world,
                         const bool* pSyncLocalEntities);
};
