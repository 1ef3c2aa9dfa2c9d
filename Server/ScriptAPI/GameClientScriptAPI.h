#pragma once

class CGTAServerManager;

namespace Orvane3D
{
class ReflectedNamespace;
} // namespace Orvane3D

// What the game adds for clients: the "Client" members "cameraInterior" and "trainers", and "fadeCamera".
class CGameClientScriptAPI
{
public:
    static void Register(CGTAServerManager* pMgr, Orvane3D::ReflectedNamespace* pGlobal,
                         Orvane3D::ReflectedNamespace* pGame);
};
