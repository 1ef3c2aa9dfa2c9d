/*
 * Tells the cross-language tests how to reach Lua: globals are read through the environment's own
 * table and converted as tostring does, and the binding gets its heap cap and live-reference
 * counter.
 */
#pragma once

#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaScripting/ScriptReference.h"
#include "support/ScriptLanguage.h"

#include <lua.hpp>

namespace Orvane3D
{

// A global of the environment converted with tostring.
inline std::string LuaGlobal(CScriptEnvironment* pEnvironment, const char* szName)
{
    lua_State* pState = static_cast<CLuaScripting*>(pEnvironment->GetVM())->GetActiveState();
    static_cast<CLuaScriptEnvironment*>(pEnvironment)->PushTable(pState);
    lua_getfield(pState, -1, szName);
    std::string strValue = luaL_tolstring(pState, -1, nullptr);
    // Pops the environment table, the field and the converted string; strValue already holds its
    // own copy of the text.
    lua_pop(pState, 3);
    return strValue;
}

inline const SScriptLanguage g_LuaLanguage = DescribeBinding<CLuaScripting, CLuaScriptEnvironment>(
    "Lua", "lua", "lua", CLIENT_SCRIPT_LUA, "%s = %s", size_t{32} << 20, &LuaGlobal, &CScriptReference::GetLiveCount);

} // namespace Orvane3D
