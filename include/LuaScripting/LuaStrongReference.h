#pragma once

#include "LuaScripting/LuaStateHandle.h"

#include <memory>

namespace Orvane3D
{

// A registry reference to one Lua value. Every Lua value the binding keeps is held through one of these.
class CLuaStrongReference
{
public:
    CLuaStrongReference() = default;
    CLuaStrongReference(const CLuaStrongReference&) = delete;
    CLuaStrongReference& operator=(const CLuaStrongReference&) = delete;
    ~CLuaStrongReference() { Clear(); }

    // References the value at iIndex of pState (dropping any earlier reference).
    void Set(lua_State* pState, int iIndex, std::shared_ptr<CLuaStateHandle> pOwner);
    // Returns the reference number to the registry's free list.
    void Clear();
    // Pushes the value (nil when empty or when the state is gone).
    void Push(lua_State* pState) const;
    // A second reference to the same value.
    void CopyTo(CLuaStrongReference& target) const;

    bool IsSet() const { return m_iRef >= 0 && m_pOwner != nullptr && m_pOwner->GetState() != nullptr; }
    int GetRef() const { return m_iRef; }
    lua_State* GetOwnerState() const { return m_pOwner != nullptr ? m_pOwner->GetState() : nullptr; }

private:
    std::shared_ptr<CLuaStateHandle> m_pOwner;
    int m_iRef = -1;
};

} // namespace Orvane3D
