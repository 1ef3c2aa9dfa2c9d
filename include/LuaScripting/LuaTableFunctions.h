#pragma once

struct lua_State;

namespace Orvane3D
{
class ILuaScriptBudget;

namespace LuaTableFunctions
{
// Replaces concat, move and sort in the table at iTable (which must hold the standard ones) by versions that stop
// when the running call is past its budget: each can run for as long as its arguments say without running any Lua
// code, so the count hook would never see it.
void Install(lua_State* pState, int iTable, ILuaScriptBudget* pBudget);
} // namespace LuaTableFunctions

} // namespace Orvane3D
