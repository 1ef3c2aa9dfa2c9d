#include "LuaScripting/LuaTableFunctions.h"

#include "LuaScripting/ILuaScriptBudget.h"

#include <lua.hpp>

// Every function here may leave through a Lua error (a long jump): nothing on their frames has a destructor.
namespace Orvane3D
{

namespace
{
// How many elements go by between looks at the clock.
constexpr lua_Integer ELEMENTS_PER_CHECK = 1024;

ILuaScriptBudget* Budget(lua_State* pState)
{
    return static_cast<ILuaScriptBudget*>(lua_touserdata(pState, lua_upvalueindex(1)));
}

void CheckBudget(lua_State* pState)
{
    if (Budget(pState)->IsOverBudget())
        Budget(pState)->RaiseAbort(pState);
}

// Hands the call as it is to the standard function (upvalue 2).
int CallStandard(lua_State* pState)
{
    lua_pushvalue(pState, lua_upvalueindex(2));
    lua_insert(pState, 1);
    lua_call(pState, lua_gettop(pState) - 1, LUA_MULTRET);
    return lua_gettop(pState);
}

void AddField(lua_State* pState, luaL_Buffer* pBuffer, lua_Integer iIndex)
{
    lua_geti(pState, 1, iIndex);
    if (lua_isstring(pState, -1) == 0)
        luaL_error(pState, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(pState, -1),
                   static_cast<LUAI_UACINT>(iIndex));
    luaL_addvalue(pBuffer);
}

// Only tables are joined here: anything else goes to the standard function, which raises its own error.
int LuaConcat(lua_State* pState)
{
    if (!lua_istable(pState, 1))
        return CallStandard(pState);
    size_t uiSeparatorLength = 0;
    const char* pSeparator = luaL_optlstring(pState, 2, "", &uiSeparatorLength);
    lua_Integer iIndex = luaL_optinteger(pState, 3, 1);
    lua_Integer iLast = lua_isnoneornil(pState, 4) ? luaL_len(pState, 1) : luaL_checkinteger(pState, 4);
    luaL_Buffer buffer;
    luaL_buffinit(pState, &buffer);
    for (lua_Integer iDone = 1; iIndex < iLast; ++iIndex, ++iDone)
    {
        AddField(pState, &buffer, iIndex);
        luaL_addlstring(&buffer, pSeparator, uiSeparatorLength);
        if (iDone % ELEMENTS_PER_CHECK == 0)
            CheckBudget(pState);
    }
    if (iIndex == iLast)
        AddField(pState, &buffer, iIndex);
    luaL_pushresult(&buffer);
    return 1;
}

// One slice of a move through the standard function: a1, f, e, t, a2 at stack slots 1 to 5.
void MoveSlice(lua_State* pState, lua_Integer iFirst, lua_Integer iLast, lua_Integer iTarget)
{
    lua_pushvalue(pState, lua_upvalueindex(2));
    lua_pushvalue(pState, 1);
    lua_pushinteger(pState, iFirst);
    lua_pushinteger(pState, iLast);
    lua_pushinteger(pState, iTarget);
    lua_pushvalue(pState, 5);
    lua_call(pState, 5, 0);
}

// A long move goes to the standard function in slices, in the order it would take itself (from the end when the
// ranges overlap with the target after the source), with a look at the budget between slices.
int LuaMove(lua_State* pState)
{
    lua_Integer iFirst = luaL_checkinteger(pState, 2);
    lua_Integer iLast = luaL_checkinteger(pState, 3);
    lua_Integer iTarget = luaL_checkinteger(pState, 4);
    // The difference in unsigned arithmetic: the range may span more than the signed type holds.
    bool bShort = static_cast<lua_Unsigned>(iLast) - static_cast<lua_Unsigned>(iFirst) < ELEMENTS_PER_CHECK;
    if (iLast < iFirst || bShort || !lua_istable(pState, 1))
        return CallStandard(pState);
    luaL_argcheck(pState, iFirst > 0 || iLast < LUA_MAXINTEGER + iFirst, 3, "too many elements to move");
    lua_Integer iCount = iLast - iFirst + 1;
    luaL_argcheck(pState, iTarget <= LUA_MAXINTEGER - iCount + 1, 4, "destination wrap around");
    lua_settop(pState, 5);
    if (lua_isnil(pState, 5))
    {
        lua_pushvalue(pState, 1);
        lua_replace(pState, 5);
    }
    luaL_checktype(pState, 5, LUA_TTABLE);
    bool bBackwards = iTarget > iFirst && iTarget <= iLast && lua_rawequal(pState, 1, 5) != 0;
    for (lua_Integer iDone = 0; iDone < iCount; iDone += ELEMENTS_PER_CHECK)
    {
        lua_Integer iSlice = iCount - iDone < ELEMENTS_PER_CHECK ? iCount - iDone : ELEMENTS_PER_CHECK;
        lua_Integer iOffset = bBackwards ? iCount - iDone - iSlice : iDone;
        MoveSlice(pState, iFirst + iOffset, iFirst + iOffset + iSlice - 1, iTarget + iOffset);
        CheckBudget(pState);
    }
    lua_pushvalue(pState, 5);
    return 1;
}

// The order the sort uses: the script's function, or '<'; with a look at the budget on every comparison.
int LuaSortOrder(lua_State* pState)
{
    CheckBudget(pState);
    if (lua_isnil(pState, lua_upvalueindex(2)))
    {
        lua_pushboolean(pState, lua_compare(pState, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_pushvalue(pState, lua_upvalueindex(2));
    lua_insert(pState, 1);
    lua_call(pState, lua_gettop(pState) - 1, 1);
    return 1;
}

int LuaSort(lua_State* pState)
{
    if (!lua_istable(pState, 1))
        return CallStandard(pState);
    if (!lua_isnoneornil(pState, 2))
        luaL_checktype(pState, 2, LUA_TFUNCTION);
    lua_settop(pState, 2);
    lua_pushvalue(pState, lua_upvalueindex(2));
    lua_pushvalue(pState, 1);
    lua_pushvalue(pState, lua_upvalueindex(1));
    lua_pushvalue(pState, 2);
    lua_pushcclosure(pState, LuaSortOrder, 2);
    lua_call(pState, 2, 0);
    return 0;
}
} // namespace

namespace LuaTableFunctions
{
void Install(lua_State* pState, int iTable, ILuaScriptBudget* pBudget)
{
    static constexpr luaL_Reg FUNCTIONS[] = {{"concat", LuaConcat}, {"move", LuaMove}, {"sort", LuaSort}};
    iTable = lua_absindex(pState, iTable);
    for (const luaL_Reg& function : FUNCTIONS)
    {
        lua_pushlightuserdata(pState, pBudget);
        lua_getfield(pState, iTable, function.name);
        lua_pushcclosure(pState, function.func, 2);
        lua_setfield(pState, iTable, function.name);
    }
}
} // namespace LuaTableFunctions

} // namespace Orvane3D
