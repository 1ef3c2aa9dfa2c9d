/*
 * Keeps a Lua value alive through a registry reference, together with the shared state handle, so
 * that Clear and CopyTo can reach that state without being given it.
 */
#include "LuaScripting/LuaStrongReference.h"

#include <lua.hpp>

namespace Orvane3D
{

void CLuaStrongReference::Set(lua_State* pState, int iIndex, std::shared_ptr<CLuaStateHandle> pOwner)
{
    // Pushing before Clear keeps the value on the stack even when Clear releases it, as when a
    // reference is copied onto itself.
    lua_pushvalue(pState, iIndex);
    Clear();
    m_pOwner = std::move(pOwner);
    m_iRef = luaL_ref(pState, LUA_REGISTRYINDEX);
}

void CLuaStrongReference::Clear()
{
    if (IsSet())
        luaL_unref(m_pOwner->GetState(), LUA_REGISTRYINDEX, m_iRef);
    m_iRef = -1;
    m_pOwner.reset();
}

void CLuaStrongReference::Push(lua_State* pState) const
{
    if (!IsSet())
    {
        lua_pushnil(pState);
        return;
    }
    lua_rawgeti(pState, LUA_REGISTRYINDEX, m_iRef);
}

void CLuaStrongReference::CopyTo(CLuaStrongReference& target) const
{
    if (!IsSet())
    {
        target.Clear();
        return;
    }
    lua_State* pState = m_pOwner->GetState();
    Push(pState);
    target.Set(pState, -1, m_pOwner);
    lua_pop(pState, 1);
}

} // namespace Orvane3D
