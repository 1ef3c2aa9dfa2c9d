#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaStrongReference.h"

struct lua_State;

namespace Orvane3D
{

class CLuaScripting;
class ReflectedClass;

// A Lua function held by the engine (event handlers, commands, timers).
class CLuaFunction : public CFunction
{
public:
    CLuaFunction(CLuaScripting* pScripting, CLuaScriptEnvironment* pEnvironment, lua_State* pState, int iIndex);

    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;
    ReflectedClass* GetReflectedClass() override;

    CLuaScripting* GetScripting() const { return m_pScripting; }
    const CLuaStrongReference& GetReference() const { return m_Reference; }
    // Null once the environment is gone.
    CLuaScriptEnvironment* GetEnvironment() const { return m_pEnvironment; }

private:
    CLuaScripting* m_pScripting;
    // Weak: a function kept by an object that Lua holds must not keep its environment alive in a cycle.
    Weak<CLuaScriptEnvironment> m_pEnvironment;
    CLuaStrongReference m_Reference;
};

} // namespace Orvane3D
