#pragma once

namespace Orvane3D
{
class CNetObjectMgr;
class ReflectedClass;
class ReflectedNamespace;

// The script class "Client": one net machine's identity, player, flags, address, ping, kick and client data.
class CClientScriptAPI
{
public:
    // Registers "Client" in the namespace; the player setter and "disconnect" exist only in server mode.
    static ReflectedClass* RegisterClass(CNetObjectMgr* pMgr, ReflectedNamespace* pNamespace);
};
} // namespace Orvane3D
