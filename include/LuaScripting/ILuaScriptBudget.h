#pragma once

struct lua_State;

namespace Orvane3D
{

// What the sandbox's own library functions ask while they do long work in C, where the VM's count hook never runs.
class ILuaScriptBudget
{
public:
    virtual ~ILuaScriptBudget() = default;

    // Whether the running call is past its time budget.
    virtual bool IsOverBudget() = 0;
    // Aborts the running call as the count hook does; raises a Lua error and does not return.
    virtual void RaiseAbort(lua_State* pState) = 0;
};

} // namespace Orvane3D
