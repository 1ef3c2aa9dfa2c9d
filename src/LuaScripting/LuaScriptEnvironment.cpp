/*
 * Gives each script environment its own table in the VM's one Lua state. Initialise fills that
 * table with the restricted library copies, the engine's integer constants and the global
 * namespace, then runs the prelude. DoFile and DoString compile text-only chunks and set the table
 * as each chunk's first upvalue, so the chunk's globals resolve in it. They then run the chunk
 * through the VM's protected call. After Detach, the remaining calls return false without touching
 * the state.
 */
#include "LuaScripting/LuaScriptEnvironment.h"

#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "LuaScripting/LuaLibrary.h"
#include "LuaScripting/LuaScripting.h"

#include <lua.hpp>

#include <cstring>

namespace Orvane3D
{

namespace
{
constexpr size_t READ_BLOCK_SIZE = 512;

struct SStreamReader
{
    Stream* m_pStream;
    char m_rgBuffer[READ_BLOCK_SIZE];
};

const char* ReadStreamBlock(lua_State* pState, void* pData, size_t* pSize)
{
    auto* pReader = static_cast<SStreamReader*>(pData);
    *pSize = static_cast<size_t>(pReader->m_pStream->Read(pReader->m_rgBuffer, sizeof(pReader->m_rgBuffer)));
    return *pSize > 0 ? pReader->m_rgBuffer : nullptr;
}

// Lua chunk names beginning with '@' are shown as file names in messages.
std::string ChunkName(const char* szName)
{
    return std::string("@") + (szName != nullptr ? szName : "?");
}
} // namespace

CLuaScriptEnvironment::CLuaScriptEnvironment(CLuaScripting* pScripting, const char* szName)
    : CScriptEnvironment(pScripting), m_pScripting(pScripting), m_strName(szName != nullptr ? szName : "")
{
    m_pScripting->AddEnvironment(this);
}

CLuaScriptEnvironment::~CLuaScriptEnvironment()
{
    // After Detach there is no VM to unregister from.
    if (m_pScripting != nullptr)
        m_pScripting->RemoveEnvironment(this);
    m_Table.Clear();
}

void CLuaScriptEnvironment::Detach()
{
    m_Table.Clear();
    m_pScripting = nullptr;
}

bool CLuaScriptEnvironment::Initialise()
{
    lua_State* pState = m_pScripting->GetState();
    lua_newtable(pState);
    LuaLibrary::FillEnvironment(pState);
    // m_Table refers to the new table from here on; the table stays at the top of the stack while
    // constants and the namespace are added, until the pop.
    m_Table.Set(pState, -1, m_pScripting->GetStateHandle());
    CopyConstants(pState);
    m_pScripting->ExposeNamespace(pState, m_pScripting->GetScripting()->GetGlobal(), true);
    lua_pop(pState, 1);
    return DoString(LuaLibrary::GetPrelude(), "builtin");
}

void CLuaScriptEnvironment::CopyConstants(lua_State* pState)
{
    for (const CDefineHandlers::SDefine& define : m_pScripting->GetScripting()->GetDefineHandlers().GetDefines())
    {
        lua_Integer iValue = define.bUnsigned ? static_cast<lua_Integer>(define.uiValue) : define.GetSigned();
        lua_pushinteger(pState, iValue);
        lua_setfield(pState, -2, define.strName.c_str());
    }
}

void CLuaScriptEnvironment::Destroy()
{
    Release();
}

bool CLuaScriptEnvironment::DoFile(Stream* pStream, const char* szName)
{
    if (m_pScripting == nullptr || pStream == nullptr)
        return false;
    SStreamReader reader{pStream, {}};
    std::string strChunkName = ChunkName(szName);
    // Mode "t" accepts only source text, never precompiled chunks.
    return RunLoaded(lua_load(m_pScripting->GetActiveState(), ReadStreamBlock, &reader, strChunkName.c_str(), "t"));
}

bool CLuaScriptEnvironment::DoString(const char* szText, const char* szName)
{
    if (m_pScripting == nullptr || szText == nullptr)
        return false;
    std::string strChunkName = ChunkName(szName);
    return RunLoaded(
        luaL_loadbufferx(m_pScripting->GetActiveState(), szText, strlen(szText), strChunkName.c_str(), "t"));
}

bool CLuaScriptEnvironment::RunLoaded(int iStatus)
{
    lua_State* pState = m_pScripting->GetActiveState();
    if (iStatus != LUA_OK)
    {
        // On a load failure, the error message is the only value lua_load left on the stack.
        LogError("SCRIPT ERROR: %s", lua_tostring(pState, -1));
        lua_pop(pState, 1);
        return false;
    }
    m_Table.Push(pState);
    // lua_setupvalue pops the table only when the chunk has an upvalue; otherwise the table is
    // still on the stack and is popped here.
    if (lua_setupvalue(pState, -2, 1) == nullptr)
        lua_pop(pState, 1);
    // Runs the chunk with no arguments and no result.
    return Call(0, false);
}

bool CLuaScriptEnvironment::Call(int iArgs, bool bWantResult)
{
    if (m_pScripting == nullptr)
        return false;
    // The protected call makes this environment current for the call's duration and logs any
    // error.
    return m_pScripting->ProtectedCall(m_pScripting->GetActiveState(), this, iArgs, bWantResult ? 1 : 0);
}

} // namespace Orvane3D
