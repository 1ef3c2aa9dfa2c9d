#pragma once

class CGTAServerManager;

namespace Orvane3D
{
class ReflectedNamespace;
} // namespace Orvane3D

// The element creation functions of the "gta" namespace and "spawnPlayer" in the root namespace. What a script
// creates belongs to its resource; a spawned player belongs to its client.
class CElementFactoryScriptAPI
{
public:
    static void Register(CGTAServerManager* pMgr, Orvane3D::ReflectedNamespace* pGlobal,
                         Orvane3D::ReflectedNamespace* pGame);
};
