#pragma once

struct lua_State;

namespace Orvane3D
{

namespace LuaLibrary
{
// Removes from the state's global libraries whatever reaches files, processes or the environment of the process.
void RestrictGlobals(lua_State* pState);
// Fills the environment table at the top of the stack with the safe base functions, a per-environment copy of each
// library (without the forbidden members) and the environment's own load and print.
void FillEnvironment(lua_State* pState);
// The chunk that defines thread.create and thread.wait.
const char* GetPrelude();
} // namespace LuaLibrary

} // namespace Orvane3D
