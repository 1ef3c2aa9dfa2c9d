#pragma once

#include "Engine/UserData.h"
#include "LuaScripting/LuaStrongReference.h"

#include <atomic>
#include <cstddef>

namespace Orvane3D
{

class CBaseObject;

// The Lua binding's record on an engine object shown to Lua: the anchor table that maps the object's one
// userdata (weakly) and the userdata's pointer slot, which is cleared when either side goes away first.
class CScriptReference : public IUserData
{
public:
    explicit CScriptReference(CBaseObject* pObject);
    ~CScriptReference() override;

    CBaseObject* GetObject() const { return m_pObject; }
    CLuaStrongReference& GetAnchor() { return m_Anchor; }
    // The userdata's slot that points back here; null when no userdata is live.
    CScriptReference** GetUserdataSlot() const { return m_ppUserdata; }
    void SetUserdataSlot(CScriptReference** ppSlot) { m_ppUserdata = ppSlot; }

    static size_t GetLiveCount() { return s_uiLiveCount.load(); }

private:
    CBaseObject* m_pObject;
    CLuaStrongReference m_Anchor;
    CScriptReference** m_ppUserdata = nullptr;

    static std::atomic<size_t> s_uiLiveCount;
};

} // namespace Orvane3D
