#include "LuaScripting/LuaLibrary.h"

#include "Engine/Context.h"
#include "LuaScripting/LuaScripting.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>

namespace Orvane3D
{

namespace
{
constexpr int READER_SLOT = 5;

constexpr const char* BASE_FUNCTIONS[] = {
    "assert",   "collectgarbage", "error",  "getmetatable", "ipairs",   "next",   "pairs",
    "pcall",    "rawequal",       "rawlen", "rawget",       "rawset",   "select", "setmetatable",
    "tonumber", "tostring",       "xpcall", "type",         "_VERSION",
};

constexpr const char* LIBRARIES[] = {"string", "table", "math", "os", "debug", "utf8", "coroutine", "io"};

struct SRemoved
{
    const char* m_szLibrary;
    const char* m_szField;
};

// Removed from the state itself: nothing in any environment can reach them.
constexpr SRemoved GLOBAL_REMOVALS[] = {
    {nullptr, "dofile"}, {nullptr, "loadfile"}, {nullptr, "load"}, {nullptr, "print"},
    {"os", "execute"},   {"os", "getenv"},      {"os", "remove"},  {"os", "rename"},
    {"os", "tmpname"},   {"io", "lines"},       {"io", "open"},    {"io", "popen"},
};

// Left out of every environment's copy: ending or reconfiguring the process and temporary files. Of the debug
// library only traceback stays: the rest reaches other environments' values, the registry or hooks.
constexpr SRemoved ENVIRONMENT_REMOVALS[] = {{"os", "exit"}, {"os", "setlocale"}, {"io", "tmpfile"}};

bool IsRemoved(const char* szLibrary, const char* szField)
{
    if (strcmp(szLibrary, "debug") == 0)
        return strcmp(szField, "traceback") != 0;
    for (const SRemoved& removed : ENVIRONMENT_REMOVALS)
    {
        if (strcmp(removed.m_szLibrary, szLibrary) == 0 && strcmp(removed.m_szField, szField) == 0)
            return true;
    }
    return false;
}

// io.input and io.output without a file name: they may query or switch between the standard handles, but
// never open a file by name.
int LuaStandardHandleOnly(lua_State* pState)
{
    if (lua_type(pState, 1) == LUA_TSTRING)
        return luaL_error(pState, "opening files by name is not allowed");
    lua_pushvalue(pState, lua_upvalueindex(1));
    lua_insert(pState, 1);
    lua_call(pState, lua_gettop(pState) - 1, LUA_MULTRET);
    return lua_gettop(pState);
}

// collectgarbage without the options that change the collector of the one state every environment shares.
int LuaCollectGarbage(lua_State* pState)
{
    static constexpr const char* ALLOWED[] = {"collect", "count", "step", "isrunning"};
    const char* szOption = luaL_optstring(pState, 1, "collect");
    bool bAllowed = false;
    for (const char* szAllowed : ALLOWED)
        bAllowed = bAllowed || strcmp(szOption, szAllowed) == 0;
    if (!bAllowed)
    {
        lua_pushfstring(pState, "collectgarbage option '%s' is not allowed", szOption);
        return lua_error(pState);
    }
    lua_pushvalue(pState, lua_upvalueindex(1));
    lua_insert(pState, 1);
    lua_call(pState, lua_gettop(pState) - 1, LUA_MULTRET);
    return lua_gettop(pState);
}

const char* LoadReader(lua_State* pState, void* pData, size_t* pSize)
{
    luaL_checkstack(pState, 2, "too many nested functions");
    lua_pushvalue(pState, 1);
    lua_call(pState, 0, 1);
    if (lua_isnil(pState, -1))
    {
        lua_pop(pState, 1);
        *pSize = 0;
        return nullptr;
    }
    if (lua_type(pState, -1) != LUA_TSTRING)
    {
        lua_pushliteral(pState, "reader function must return a string");
        lua_error(pState);
    }
    lua_replace(pState, READER_SLOT);
    return lua_tolstring(pState, READER_SLOT, pSize);
}

// A source text handed to the parser a block at a time: parsing runs in C, where the count hook never looks at the
// clock, and a long enough text would otherwise hold the server for as long as it takes.
struct SBudgetedText
{
    const char* m_pText;
    size_t m_uiLeft;
};

constexpr size_t PARSE_BLOCK_BYTES = 64 * 1024;

const char* ReadBudgetedText(lua_State* pState, void* pData, size_t* pSize)
{
    auto* pText = static_cast<SBudgetedText*>(pData);
    *pSize = std::min(pText->m_uiLeft, PARSE_BLOCK_BYTES);
    if (*pSize == 0)
        return nullptr;
    // The abort raised inside the parser comes back from load as its error; the next instruction aborts again.
    CLuaScripting* pVM = CLuaScripting::FromState(pState);
    if (pVM->IsOverBudget())
        pVM->RaiseAbort(pState);
    const char* pBlock = pText->m_pText;
    pText->m_pText += *pSize;
    pText->m_uiLeft -= *pSize;
    return pBlock;
}

// load(chunk, chunkname, mode, env): text chunks only; the environment defaults to the caller's environment.
int LuaLoad(lua_State* pState)
{
    size_t uiLength = 0;
    const char* pText = lua_tolstring(pState, 1, &uiLength);
    bool bHasEnvironment = !lua_isnone(pState, 4);
    int iStatus;
    if (pText != nullptr)
    {
        const char* szChunkName = luaL_optstring(pState, 2, pText);
        SBudgetedText text{pText, uiLength};
        iStatus = lua_load(pState, ReadBudgetedText, &text, szChunkName, "t");
    }
    else
    {
        const char* szChunkName = luaL_optstring(pState, 2, "=(load)");
        luaL_checktype(pState, 1, LUA_TFUNCTION);
        lua_settop(pState, READER_SLOT);
        iStatus = lua_load(pState, LoadReader, nullptr, szChunkName, "t");
    }
    if (iStatus != LUA_OK)
    {
        lua_pushnil(pState);
        lua_insert(pState, -2);
        return 2;
    }
    if (bHasEnvironment)
        lua_pushvalue(pState, 4);
    else
        lua_pushvalue(pState, lua_upvalueindex(1));
    if (lua_setupvalue(pState, -2, 1) == nullptr)
        lua_pop(pState, 1);
    return 1;
}

// print(...): the arguments through tostring, separated by tabs, as one plain log line.
int LuaPrint(lua_State* pState)
{
    int iCount = lua_gettop(pState);
    luaL_Buffer buffer;
    luaL_buffinit(pState, &buffer);
    for (int i = 1; i <= iCount; ++i)
    {
        lua_pushvalue(pState, lua_upvalueindex(1));
        lua_pushvalue(pState, i);
        lua_call(pState, 1, 1);
        if (lua_type(pState, -1) != LUA_TSTRING)
            return luaL_error(pState, "'tostring' must return a string to 'print'");
        if (i > 1)
            luaL_addchar(&buffer, '\t');
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    LogMessage(LOG_NONE, "%s", lua_tostring(pState, -1));
    return 0;
}

void CopyBaseFunctions(lua_State* pState)
{
    for (const char* szName : BASE_FUNCTIONS)
    {
        lua_getglobal(pState, szName);
        lua_setfield(pState, -2, szName);
    }
}

void WrapStandardHandleFunction(lua_State* pState, const char* szName)
{
    lua_getfield(pState, -1, szName);
    if (lua_isnil(pState, -1))
    {
        lua_pop(pState, 1);
        return;
    }
    lua_pushcclosure(pState, LuaStandardHandleOnly, 1);
    lua_setfield(pState, -2, szName);
}

// A shallow copy of the global library, without its forbidden members, into the table at the top.
void CopyLibrary(lua_State* pState, const char* szLibrary)
{
    lua_newtable(pState);
    lua_getglobal(pState, szLibrary);
    if (lua_istable(pState, -1))
    {
        lua_pushnil(pState);
        while (lua_next(pState, -2) != 0)
        {
            const char* szField = lua_type(pState, -2) == LUA_TSTRING ? lua_tostring(pState, -2) : nullptr;
            if (szField != nullptr && IsRemoved(szLibrary, szField))
            {
                lua_pop(pState, 1);
                continue;
            }
            lua_pushvalue(pState, -2);
            lua_insert(pState, -2);
            lua_rawset(pState, -5);
        }
    }
    lua_pop(pState, 1);
    if (strcmp(szLibrary, "io") == 0)
    {
        WrapStandardHandleFunction(pState, "input");
        WrapStandardHandleFunction(pState, "output");
    }
    lua_setfield(pState, -2, szLibrary);
}
} // namespace

namespace LuaLibrary
{
void RestrictGlobals(lua_State* pState)
{
    for (const SRemoved& removed : GLOBAL_REMOVALS)
    {
        if (removed.m_szLibrary == nullptr)
        {
            lua_pushnil(pState);
            lua_setglobal(pState, removed.m_szField);
            continue;
        }
        lua_getglobal(pState, removed.m_szLibrary);
        lua_pushnil(pState);
        lua_setfield(pState, -2, removed.m_szField);
        lua_pop(pState, 1);
    }
    // Strings share one metatable across environments: hide it so no script can change string methods for all.
    lua_pushliteral(pState, "");
    if (lua_getmetatable(pState, -1) != 0)
    {
        lua_pushboolean(pState, 0);
        lua_setfield(pState, -2, "__metatable");
        lua_pop(pState, 1);
    }
    lua_pop(pState, 1);
}

void FillEnvironment(lua_State* pState)
{
    CopyBaseFunctions(pState);
    lua_getglobal(pState, "collectgarbage");
    lua_pushcclosure(pState, LuaCollectGarbage, 1);
    lua_setfield(pState, -2, "collectgarbage");
    lua_pushvalue(pState, -1);
    lua_pushcclosure(pState, LuaLoad, 1);
    lua_setfield(pState, -2, "load");
    lua_getglobal(pState, "tostring");
    lua_pushcclosure(pState, LuaPrint, 1);
    lua_setfield(pState, -2, "print");
    lua_pushvalue(pState, -1);
    lua_setfield(pState, -2, "_G");
    for (const char* szLibrary : LIBRARIES)
        CopyLibrary(pState, szLibrary);
}

const char* GetPrelude()
{
    return R"lua(
local coroutine, error = coroutine, error
local create, resume, status = coroutine.create, coroutine.resume, coroutine.status
thread = {}
function thread.create(f)
    local co = create(f)
    local function step(...)
        local ok, delay = resume(co, ...)
        if not ok then
            error(delay, 2)
        end
        if status(co) == "suspended" then
            setTimeout(step, delay or 0)
        end
    end
    step()
end
thread.wait = coroutine.yield
)lua";
}
} // namespace LuaLibrary

} // namespace Orvane3D
