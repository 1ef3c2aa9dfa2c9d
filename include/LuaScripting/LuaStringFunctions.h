#pragma once

struct lua_State;

namespace Orvane3D
{
class ILuaScriptBudget;

namespace LuaStringFunctions
{
// Sets find, match, gmatch, gsub and rep in the table at iTable: the standard behaviour, but pattern matching that
// stops when the running call is past its budget, and repetition that asks for its whole result at once (so the
// heap cap refuses it before any work) and does no work for an empty result.
void Install(lua_State* pState, int iTable, ILuaScriptBudget* pBudget);
} // namespace LuaStringFunctions

} // namespace Orvane3D
