#pragma once

class CGTAServer;

namespace Orvane3D
{
class ReflectedNamespace;
} // namespace Orvane3D

// The game server's settings as scripts read them (namespace "server"), its console variables and password, and
// the per-type element lists and counts of the root namespace.
class CServerReadoutScriptAPI
{
public:
    static void Register(CGTAServer* pServer, Orvane3D::ReflectedNamespace* pGlobal);
};
