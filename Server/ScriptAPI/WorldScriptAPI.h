#pragma once

class CWorld;

namespace Orvane3D
{
class ReflectedNamespace;
} // namespace Orvane3D

// The world's clock (namespace "gta" child "time"), weather and bridge for scripts.
class CWorldScriptAPI
{
public:
    static void Register(CWorld* pWorld, Orvane3D::ReflectedNamespace* pGame);
};
