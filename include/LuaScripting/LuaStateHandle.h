#pragma once

struct lua_State;

namespace Orvane3D
{

// The VM's Lua state as the references see it: null once the state is closed, so that references that outlive
// the VM drop nothing.
class CLuaStateHandle
{
public:
    explicit CLuaStateHandle(lua_State* pState) : m_pState(pState) {}

    lua_State* GetState() const { return m_pState; }
    void Detach() { m_pState = nullptr; }

private:
    lua_State* m_pState;
};

} // namespace Orvane3D
