#pragma once

// What the Lua benchmarks share: calling one of an environment's loops once.
#include "LuaScripting/LuaScriptEnvironment.h"

#include <lua.hpp>

namespace Orvane3D
{
// Calls the environment's function szFunction(n) once; false when it failed or did not count to n.
inline bool CallLuaLoop(lua_State* pState, CLuaScriptEnvironment* pEnvironment, const char* szFunction, int n)
{
    pEnvironment->PushTable(pState);
    lua_getfield(pState, -1, szFunction);
    lua_remove(pState, -2);
    lua_pushinteger(pState, n);
    if (!pEnvironment->Call(1, true))
        return false;
    lua_Integer iResult = lua_tointeger(pState, -1);
    lua_pop(pState, 1);
    return iResult == n;
}
} // namespace Orvane3D
