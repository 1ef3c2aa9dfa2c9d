#pragma once

namespace Orvane3D
{
class CDefineHandlers;
} // namespace Orvane3D

// The named constants of the game server that every script sees: chat types, disconnect reasons, the server's
// version, the games and the element types.
class CGameScriptConstants
{
public:
    static void Define(Orvane3D::CDefineHandlers& defines);
};
