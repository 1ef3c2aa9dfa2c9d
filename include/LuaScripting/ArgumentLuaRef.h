#pragma once

#include "Engine/Argument.h"
#include "LuaScripting/LuaStrongReference.h"

namespace Orvane3D
{

// A Lua value that has no other conversion (threads, foreign userdata). It travels as its kind byte only.
class CArgumentLuaRef : public CArgument
{
public:
    CArgumentLuaRef() : CArgument(ARGUMENT_LUAREF) {}

    CArgument* Clone() const override;

    CLuaStrongReference& GetReference() { return m_Reference; }
    const CLuaStrongReference& GetReference() const { return m_Reference; }

private:
    CLuaStrongReference m_Reference;
};

} // namespace Orvane3D
