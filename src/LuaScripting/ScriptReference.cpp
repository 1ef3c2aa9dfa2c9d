#include "LuaScripting/ScriptReference.h"

namespace Orvane3D
{

std::atomic<size_t> CScriptReference::s_uiLiveCount{0};

CScriptReference::CScriptReference(CBaseObject* pObject) : m_pObject(pObject)
{
    ++s_uiLiveCount;
}

CScriptReference::~CScriptReference()
{
    // The object dies while Lua may still hold its userdata: the userdata then reads as an empty instance.
    if (m_ppUserdata != nullptr)
        *m_ppUserdata = nullptr;
    m_Anchor.Clear();
    --s_uiLiveCount;
}

} // namespace Orvane3D
