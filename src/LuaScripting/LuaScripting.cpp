#include "LuaScripting/LuaScripting.h"

#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "LuaScripting/ArgumentLuaRef.h"
#include "LuaScripting/LuaClass.h"
#include "LuaScripting/LuaFunction.h"
#include "LuaScripting/LuaLibrary.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaStringFunctions.h"
#include "LuaScripting/LuaTableFunctions.h"
#include "LuaScripting/ScriptReference.h"
#include "Scripting/ExportedFunction.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceTimeScope.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Orvane3D
{

namespace
{
// Keys (by address) that scripts cannot produce: in class tables the ReflectedClass, in the metatable of a class
// view the class table.
char g_ClassMarker;
char g_ViewMarker;

// How often the guard hook looks at the clock while Lua code runs.
constexpr int GUARD_HOOK_INSTRUCTIONS = 1000;

// Growth of the heap over one failed call past which its memory is recovered at once.
constexpr size_t GROWN_HEAP_BYTES = size_t{16} << 20;

int Panic(lua_State* pState)
{
    const char* szMessage = lua_tostring(pState, -1);
    LogCritical("Lua error outside a protected call: %s", szMessage != nullptr ? szMessage : "?");
    return 0;
}

// Larger Lua sequences are cut when they become array values: a table of a few entries can report a huge length.
constexpr lua_Unsigned MAX_ARRAY_ELEMENTS = 1u << 20;

// The native behind a closure and the pointer it was registered with, kept in the closure's one upvalue.
struct SNativeTarget
{
    const ScriptFunction* m_pFunction;
    void* m_pUser;
};

// Leaves a closure of pfnFunction over the native on the stack.
void PushNativeClosure(lua_State* pState, const ScriptFunction* pFunction, void* pUser, lua_CFunction pfnFunction)
{
    auto* pTarget = static_cast<SNativeTarget*>(lua_newuserdata(pState, sizeof(SNativeTarget)));
    *pTarget = {pFunction, pUser};
    lua_pushcclosure(pState, pfnFunction, 1);
}

const SNativeTarget& UpvalueTarget(lua_State* pState)
{
    return *static_cast<const SNativeTarget*>(lua_touserdata(pState, lua_upvalueindex(1)));
}

// Calls a native with the Lua values iFirst..iLast as its arguments and pushes its first result. Nothing with a
// destructor lives on this frame, so raising the error (a long jump) skips no clean-up.
int CallNative(lua_State* pState, const ScriptFunction* pFunction, void* pUser, int iFirst, int iLast,
               CBaseObject* pThis)
{
    CLuaScripting* pVM = CLuaScripting::FromState(pState);
    lua_State* pPrevious = pVM->ExchangeActiveState(pState);
    CLuaScriptEnvironment* pEnvironment = pVM->GetCurrentEnvironment();
    CNativeCallFrame* pFrame =
        pVM->GetCallStack().EnterCall(pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr);
    pVM->SetArguments(pFrame, pState, iFirst, iLast);
    CArgumentArray& arguments = pFrame->GetArguments();
    CNativeState& state = pFrame->GetState();
    if (pThis != nullptr)
        state.SetThis(pThis);
    g_szError[0] = '\0';
    bool bResult = pFunction->Call(&state, static_cast<int>(arguments.GetArrayCount()), pUser);
    int iResults = 0;
    if (bResult && state.m_RVal.GetArrayCount() > 0)
    {
        // Integers, the most common result, skip the general conversion.
        const CArgument* pResult = state.m_RVal.GetAt(0);
        if (pResult->GetType() == ARGUMENT_INTEGER)
            lua_pushinteger(pState, static_cast<const CArgumentInteger*>(pResult)->GetValue());
        else
            pVM->PushArgument(pResult, pState, pEnvironment);
        iResults = 1;
    }
    else if (!bResult)
        lua_pushstring(pState, g_szError);
    pVM->GetCallStack().LeaveCall(pFrame);
    pVM->ExchangeActiveState(pPrevious);
    if (!bResult)
        return lua_error(pState);
    return iResults;
}

int LuaStaticFunction(lua_State* pState)
{
    const SNativeTarget& target = UpvalueTarget(pState);
    return CallNative(pState, target.m_pFunction, target.m_pUser, 1, lua_gettop(pState), nullptr);
}

int LuaThisFunction(lua_State* pState)
{
    const SNativeTarget& target = UpvalueTarget(pState);
    CBaseObject* pThis = CLuaScripting::FromState(pState)->GetInstance(pState, 1);
    return CallNative(pState, target.m_pFunction, target.m_pUser, 2, lua_gettop(pState), pThis);
}

// __call of a class view: the view itself is the first argument and is not passed on.
int LuaConstructor(lua_State* pState)
{
    const SNativeTarget& target = UpvalueTarget(pState);
    return CallNative(pState, target.m_pFunction, target.m_pUser, 2, lua_gettop(pState), nullptr);
}

// A function value from elsewhere: the upvalue is the function object's userdata.
int LuaFunctionValue(lua_State* pState)
{
    CLuaScripting* pVM = CLuaScripting::FromState(pState);
    CBaseObject* pFunction = pVM->GetInstance(pState, lua_upvalueindex(1));
    if (pFunction == nullptr)
        return luaL_error(pState, "function is gone");
    return CallNative(pState, &pVM->GetCallbackFunction(), pFunction, 1, lua_gettop(pState), nullptr);
}

// An export of a function of this VM: called in its exporter's environment like any call through the engine, but
// with the values passed as they are. Like the engine's call, a failure is logged and the caller gets nothing.
// Nothing with a destructor lives on this frame (a Lua error may jump past it).
int LuaExportValue(lua_State* pState)
{
    CLuaScripting* pVM = CLuaScripting::FromState(pState);
    auto* pExport = dynamic_cast<CExportedFunction*>(pVM->GetInstance(pState, lua_upvalueindex(1)));
    auto* pFunction = pExport != nullptr ? dynamic_cast<CLuaFunction*>(pExport->GetFunction()) : nullptr;
    if (pFunction == nullptr)
        return luaL_error(pState, "function is gone");
    int iArgs = lua_gettop(pState);
    if (!lua_checkstack(pState, 1))
        return 0;
    // The closure's upvalue keeps the export, and so the function, alive through the call.
    pFunction->GetReference().Push(pState);
    lua_insert(pState, 1);
    lua_State* pPrevious = pVM->ExchangeActiveState(pState);
    bool bResult = pVM->ProtectedCall(pState, pFunction->GetEnvironment(), iArgs, LUA_MULTRET);
    pVM->ExchangeActiveState(pPrevious);
    return bResult ? lua_gettop(pState) : 0;
}

// Binding errors carry their text alone, like native failures (no position prefix).
int RaisePropertyError(lua_State* pState, const char* szFormat, int iKey)
{
    const char* szKey = luaL_tolstring(pState, iKey, nullptr);
    lua_pushfstring(pState, szFormat, szKey);
    return lua_error(pState);
}

// The property named by the key at iKey in the property map upvalue, or null.
ReflectedProperty* LookUpProperty(lua_State* pState, int iKey)
{
    lua_pushvalue(pState, iKey);
    ReflectedProperty* pProperty = nullptr;
    if (lua_rawget(pState, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA)
        pProperty = static_cast<ReflectedProperty*>(lua_touserdata(pState, -1));
    lua_pop(pState, 1);
    return pProperty;
}

int CallSetter(lua_State* pState, ReflectedProperty* pProperty, CBaseObject* pThis)
{
    if (pProperty->IsReadOnly())
        return RaisePropertyError(pState, "property '%s' readonly", 2);
    return CallNative(pState, &pProperty->GetSetter(), pProperty->GetUser(), 3, 3, pThis);
}

// Instances: (userdata, key). Properties first, then the class table (methods).
int LuaInstanceIndex(lua_State* pState)
{
    if (ReflectedProperty* pProperty = LookUpProperty(pState, 2))
    {
        CBaseObject* pThis = CLuaScripting::FromState(pState)->GetInstance(pState, 1);
        return CallNative(pState, &pProperty->GetGetter(), pProperty->GetUser(), 1, 0, pThis);
    }
    lua_pushvalue(pState, 2);
    lua_rawget(pState, lua_upvalueindex(2));
    return 1;
}

// Instances hold no fields of their own: only properties can be written.
int LuaInstanceNewIndex(lua_State* pState)
{
    ReflectedProperty* pProperty = LookUpProperty(pState, 2);
    if (pProperty == nullptr)
        return RaisePropertyError(pState, "property '%s' not found", 2);
    return CallSetter(pState, pProperty, CLuaScripting::FromState(pState)->GetInstance(pState, 1));
}

int LuaNamespaceIndex(lua_State* pState)
{
    if (ReflectedProperty* pProperty = LookUpProperty(pState, 2))
        return CallNative(pState, &pProperty->GetGetter(), pProperty->GetUser(), 1, 0, nullptr);
    lua_pushnil(pState);
    return 1;
}

// Unknown keys become script globals in the global namespace and are errors in any other.
int LuaNamespaceNewIndex(lua_State* pState)
{
    if (ReflectedProperty* pProperty = LookUpProperty(pState, 2))
        return CallSetter(pState, pProperty, nullptr);
    if (!lua_toboolean(pState, lua_upvalueindex(2)))
        return RaisePropertyError(pState, "property '%s' not found", 2);
    lua_settop(pState, 3);
    lua_rawset(pState, 1);
    return 0;
}

int LuaClassReadOnly(lua_State* pState)
{
    lua_pushfstring(pState, "class '%s' is read-only", lua_tostring(pState, lua_upvalueindex(1)));
    return lua_error(pState);
}

// The ReflectedClass of a class table, of a class view, or of an instance's metatable at iIndex.
ReflectedClass* ClassOfTable(lua_State* pState, int iIndex)
{
    if (!lua_istable(pState, iIndex))
        return nullptr;
    ReflectedClass* pClass = nullptr;
    if (lua_rawgetp(pState, iIndex, &g_ClassMarker) == LUA_TLIGHTUSERDATA)
        pClass = static_cast<ReflectedClass*>(lua_touserdata(pState, -1));
    lua_pop(pState, 1);
    if (pClass != nullptr || lua_getmetatable(pState, iIndex) == 0)
        return pClass;
    if (lua_rawgetp(pState, -1, &g_ViewMarker) == LUA_TTABLE)
        pClass = ClassOfTable(pState, lua_gettop(pState));
    lua_pop(pState, 2);
    return pClass;
}

int LuaIsA(lua_State* pState)
{
    ReflectedClass* pClass = nullptr;
    if (lua_type(pState, 1) == LUA_TUSERDATA && lua_getmetatable(pState, 1) != 0)
    {
        pClass = ClassOfTable(pState, lua_gettop(pState));
        lua_pop(pState, 1);
    }
    ReflectedClass* pTarget = ClassOfTable(pState, 2);
    lua_pushboolean(pState, pClass != nullptr && pTarget != nullptr && pClass->IsA(pTarget));
    return 1;
}

// The userdata's own reference to the object goes; the object's record forgets it when it is the current one.
int LuaFinalise(lua_State* pState)
{
    if (!CLuaScripting::FromState(pState)->IsInstance(pState, 1))
        return luaL_error(pState, "%s expected, got %s", lua_tostring(pState, lua_upvalueindex(1)),
                          luaL_typename(pState, 1));
    auto** ppSlot = static_cast<CScriptReference**>(lua_touserdata(pState, 1));
    CScriptReference* pReference = ppSlot != nullptr ? *ppSlot : nullptr;
    if (pReference == nullptr)
        return 0;
    *ppSlot = nullptr;
    if (pReference->GetUserdataSlot() == ppSlot)
    {
        pReference->SetUserdataSlot(nullptr);
        pReference->GetAnchor().Clear();
    }
    pReference->GetObject()->Release();
    return 0;
}

int LuaToString(lua_State* pState)
{
    const SNativeTarget& target = UpvalueTarget(pState);
    CBaseObject* pThis = CLuaScripting::FromState(pState)->GetInstance(pState, 1);
    return CallNative(pState, target.m_pFunction, target.m_pUser, 2, 1, pThis);
}

void SetClosure(lua_State* pState, const char* szField, lua_CFunction pfnFunction, int iUpvalues)
{
    lua_pushcclosure(pState, pfnFunction, iUpvalues);
    lua_setfield(pState, -2, szField);
}

// Copies every field of the table at iSource into the table at iTarget (both absolute indices).
void CopyFields(lua_State* pState, int iTarget, int iSource)
{
    lua_pushnil(pState);
    while (lua_next(pState, iSource) != 0)
    {
        lua_pushvalue(pState, -2);
        lua_insert(pState, -2);
        lua_rawset(pState, iTarget);
    }
}

void AddProperties(lua_State* pState, const ReflectedMembers& members)
{
    for (const auto& pProperty : members.GetProperties())
    {
        lua_pushlightuserdata(pState, pProperty.get());
        lua_setfield(pState, -2, pProperty->GetName());
    }
    for (const auto& pAlias : members.GetAliases())
    {
        if (pAlias->GetProperty() == nullptr)
            continue;
        lua_pushlightuserdata(pState, pAlias->GetProperty());
        lua_setfield(pState, -2, pAlias->GetName());
    }
}
} // namespace

CLuaScripting::CLuaScripting(CScripting* pScripting)
    : CScriptingVM(pScripting, "Lua"), m_pState(lua_newstate(&CLuaScripting::Allocate, this)), m_CallStack(pScripting)
{
    lua_atpanic(m_pState, &Panic);
    // Coroutines inherit the hook of the state that creates them.
    lua_sethook(m_pState, &CLuaScripting::GuardHook, LUA_MASKCOUNT, GUARD_HOOK_INSTRUCTIONS);
    *static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
    m_pHandle = std::make_shared<CLuaStateHandle>(m_pState);
    OpenLibraries();
}

CLuaScripting::~CLuaScripting()
{
    std::vector<CLuaScriptEnvironment*> environments(m_Environments.begin(), m_Environments.end());
    for (CLuaScriptEnvironment* pEnvironment : environments)
        pEnvironment->Detach();
    m_Environments.clear();
    m_pScripting->GetGlobal()->RemoveLanguageData(GetId());
    m_CallStack.Clear();
    // References that outlive the state must not touch it, not even from the finalisers that closing runs.
    m_pHandle->Detach();
    lua_close(m_pState);
}

void* CLuaScripting::Allocate(void* pUser, void* pBlock, size_t uiOldSize, size_t uiNewSize)
{
    auto* pSelf = static_cast<CLuaScripting*>(pUser);
    // Without a block the old size says what kind of object is wanted, not a size.
    size_t uiOld = pBlock != nullptr ? uiOldSize : 0;
    if (uiNewSize == 0)
    {
        free(pBlock);
        pSelf->m_uiHeapBytes -= uiOld;
        return nullptr;
    }
    if (pSelf->m_bAborting && uiNewSize > uiOld)
        return nullptr;
    CScriptGuard& guard = pSelf->m_pScripting->GetGuard();
    size_t uiLimit = guard.GetMemoryLimit();
    if (uiLimit != 0 && uiNewSize > uiOld && pSelf->m_uiHeapBytes - uiOld + uiNewSize > uiLimit)
    {
        guard.NoteMemoryError();
        return nullptr;
    }
    void* pNew = realloc(pBlock, uiNewSize);
    if (pNew == nullptr)
    {
        guard.NoteMemoryError();
        return nullptr;
    }
    pSelf->m_uiHeapBytes = pSelf->m_uiHeapBytes - uiOld + uiNewSize;
    pSelf->m_uiHeapPeak = std::max(pSelf->m_uiHeapPeak, pSelf->m_uiHeapBytes);
    return pNew;
}

void CLuaScripting::GuardHook(lua_State* pState, lua_Debug*)
{
    CLuaScripting* pSelf = FromState(pState);
    if (!pSelf->IsOverBudget())
    {
        // Back to the usual pace after an aborted call left this coroutine checking every instruction.
        if (lua_gethookcount(pState) != GUARD_HOOK_INSTRUCTIONS)
            lua_sethook(pState, &CLuaScripting::GuardHook, LUA_MASKCOUNT, GUARD_HOOK_INSTRUCTIONS);
        return;
    }
    pSelf->RaiseAbort(pState);
}

bool CLuaScripting::IsOverBudget()
{
    return m_pScripting->GetGuard().IsOverBudget();
}

// The innermost Lua function's place, as "file:line: ", when there is one.
std::string CLuaScripting::DescribeWhere(lua_State* pState)
{
    lua_Debug where{};
    char szWhere[LUA_IDSIZE + 16] = "";
    // Level 0 is a C function when a library function asks.
    for (int iLevel = 0; iLevel < 2 && szWhere[0] == '\0'; ++iLevel)
    {
        if (lua_getstack(pState, iLevel, &where) != 0 && lua_getinfo(pState, "Sl", &where) != 0 &&
            where.currentline > 0)
            snprintf(szWhere, sizeof(szWhere), "%s:%d: ", where.short_src, where.currentline);
    }
    return szWhere;
}

void CLuaScripting::RaiseAbort(lua_State* pState)
{
    // From now on every instruction fails, so a script that catches the error with pcall cannot go on either.
    lua_sethook(pState, &CLuaScripting::GuardHook, LUA_MASKCOUNT, 1);
    if (!m_bAborting)
    {
        CScriptGuard& guard = m_pScripting->GetGuard();
        CLuaScriptEnvironment* pEnvironment = GetCurrentEnvironment();
        CResource* pResource = pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr;
        char szMessage[64];
        snprintf(szMessage, sizeof(szMessage), CScriptGuard::TIMEOUT_MESSAGE, static_cast<int>(guard.GetElapsed()));
        m_strAbortMessage =
            std::string(pResource != nullptr ? pResource->GetName() : "?") + ": " + DescribeWhere(pState) + szMessage;
        m_bAborting = true;
        guard.NoteAbort(pResource);
    }
    // Fails in the allocator and raises a memory error.
    lua_newuserdata(pState, 1);
}

void CLuaScripting::RecoverMemory()
{
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
    CScriptGuard::ReleaseFreedMemory();
}

CLuaScripting* CLuaScripting::FromState(lua_State* pState)
{
    return *static_cast<CLuaScripting**>(lua_getextraspace(pState));
}

void CLuaScripting::OpenLibraries()
{
    struct SLibrary
    {
        const char* m_szName;
        lua_CFunction m_pfnOpen;
    };
    static constexpr SLibrary rgLibraries[] = {
        {"_G", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_UTF8LIBNAME, luaopen_utf8},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_DBLIBNAME, luaopen_debug},
        {LUA_OSLIBNAME, luaopen_os},
        {LUA_IOLIBNAME, luaopen_io},
    };
    for (const SLibrary& library : rgLibraries)
    {
        luaL_requiref(m_pState, library.m_szName, library.m_pfnOpen, 1);
        lua_pop(m_pState, 1);
    }
    LuaLibrary::RestrictGlobals(m_pState);
    // Replaced in the shared tables themselves: the string metatable reaches the global string table.
    lua_getglobal(m_pState, LUA_STRLIBNAME);
    LuaStringFunctions::Install(m_pState, -1, this);
    lua_getglobal(m_pState, LUA_TABLIBNAME);
    LuaTableFunctions::Install(m_pState, -1, this);
    lua_pop(m_pState, 2);
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

bool CLuaScripting::DefineClasses()
{
    m_bClassesDefined = m_pScripting->GetGlobal()->ForEachClass([this](ReflectedClass* pClass)
                                                                { return DefineClass(pClass) != nullptr; });
    return m_bClassesDefined;
}

CLuaClass* CLuaScripting::GetLuaClass(ReflectedClass* pClass)
{
    return static_cast<CLuaClass*>(pClass->GetLanguageData(GetId()));
}

CLuaClass* CLuaScripting::DefineClass(ReflectedClass* pClass)
{
    if (CLuaClass* pExisting = GetLuaClass(pClass))
        return pExisting;
    CLuaClass* pBase = nullptr;
    if (pClass->GetBase() != nullptr && (pBase = DefineClass(pClass->GetBase())) == nullptr)
        return nullptr;
    lua_State* pState = m_pState;
    lua_newtable(pState);
    if (pBase != nullptr)
    {
        pBase->GetClassTable().Push(pState);
        CopyFields(pState, lua_gettop(pState) - 1, lua_gettop(pState));
        lua_pop(pState, 1);
    }
    auto* pLuaClass = new CLuaClass(pClass);
    if (!pClass->SetLanguageData(GetId(), pLuaClass, CLuaClass::Destroy))
    {
        delete pLuaClass;
        lua_pop(pState, 1);
        return nullptr;
    }
    lua_pushlightuserdata(pState, pClass);
    lua_rawsetp(pState, -2, &g_ClassMarker);
    lua_pushstring(pState, pLuaClass->GetName());
    lua_setfield(pState, -2, "__name");
    // getmetatable on an instance must not hand out the class table that every environment shares.
    lua_pushboolean(pState, 0);
    lua_setfield(pState, -2, "__metatable");
    pLuaClass->GetClassTable().Set(pState, -1, m_pHandle);
    FillClassTable(pLuaClass);
    lua_pop(pState, 1);
    return pLuaClass;
}

// The class table is at the top of the stack.
void CLuaScripting::FillClassTable(CLuaClass* pLuaClass)
{
    lua_State* pState = m_pState;
    ReflectedClass* pClass = pLuaClass->GetClass();
    lua_pushstring(pState, pLuaClass->GetName());
    SetClosure(pState, "__gc", LuaFinalise, 1);
    SetClosure(pState, "is_a", LuaIsA, 0);
    PushPropertyMap(pState, pClass);
    lua_pushvalue(pState, -2);
    SetClosure(pState, "__index", LuaInstanceIndex, 2);
    PushPropertyMap(pState, pClass);
    SetClosure(pState, "__newindex", LuaInstanceNewIndex, 1);
    const ReflectedClass::SHook& toString = pClass->GetToString();
    if (toString.m_Function.CanCall())
    {
        PushNativeClosure(pState, &toString.m_Function, toString.m_pUser, LuaToString);
        lua_setfield(pState, -2, "__tostring");
    }
    for (const auto& pFunction : pClass->GetFunctions())
        RegisterLuaFunction(pState, pFunction->GetName(), &pFunction->GetFunction(),
                            pFunction->GetFunction().IsThisCall(), pFunction->GetUser());
    for (const auto& pAlias : pClass->GetAliases())
    {
        if (ReflectedFunction* pFunction = pAlias->GetFunction())
            RegisterLuaFunction(pState, pAlias->GetName(), &pFunction->GetFunction(),
                                pFunction->GetFunction().IsThisCall(), pFunction->GetUser());
    }
    // Every environment sees the class through a view of its own: reads reach the class table, writes fail.
    lua_newtable(pState);
    lua_pushvalue(pState, -2);
    lua_setfield(pState, -2, "__index");
    lua_pushstring(pState, pLuaClass->GetName());
    SetClosure(pState, "__newindex", LuaClassReadOnly, 1);
    lua_pushboolean(pState, 0);
    lua_setfield(pState, -2, "__metatable");
    lua_pushvalue(pState, -2);
    lua_rawsetp(pState, -2, &g_ViewMarker);
    const ReflectedClass::SHook& constructor = pClass->GetConstructor();
    if (constructor.m_Function.CanCall())
    {
        PushNativeClosure(pState, &constructor.m_Function, constructor.m_pUser, LuaConstructor);
        lua_setfield(pState, -2, "__call");
    }
    pLuaClass->GetViewMetatable().Set(pState, -1, m_pHandle);
    lua_pop(pState, 1);
}

// Name to property for the class and its bases (the class's own win).
void CLuaScripting::PushPropertyMap(lua_State* pState, ReflectedClass* pClass)
{
    std::vector<ReflectedClass*> chain;
    for (ReflectedClass* pCurrent = pClass; pCurrent != nullptr; pCurrent = pCurrent->GetBase())
        chain.push_back(pCurrent);
    lua_newtable(pState);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        AddProperties(pState, **it);
}

void CLuaScripting::PushClassView(lua_State* pState, CLuaClass* pLuaClass)
{
    lua_newtable(pState);
    pLuaClass->GetViewMetatable().Push(pState);
    lua_setmetatable(pState, -2);
}

void CLuaScripting::CollectGarbage()
{
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

CScriptEnvironment* CLuaScripting::CreateEnvironment(const char* szName)
{
    if (!m_bClassesDefined)
        DefineClasses();
    auto* pEnvironment = new CLuaScriptEnvironment(this, szName);
    pEnvironment->Initialise();
    return pEnvironment;
}

CLuaScriptEnvironment* CLuaScripting::GetCurrentEnvironment() const
{
    return m_RunningEnvironments.empty() ? nullptr : m_RunningEnvironments.back();
}

void CLuaScripting::RegisterLuaFunction(lua_State* pState, const char* szName, const ScriptFunction* pFunction,
                                        bool bThisCall, void* pUser)
{
    PushNativeClosure(pState, pFunction, pUser, bThisCall ? LuaThisFunction : LuaStaticFunction);
    lua_setfield(pState, -2, szName != nullptr ? szName : "");
}

void CLuaScripting::ExposeNamespace(lua_State* pState, ReflectedNamespace* pNamespace, bool bGlobal)
{
    luaL_checkstack(pState, 8, "namespace too deep");
    for (const auto& pFunction : pNamespace->GetFunctions())
        RegisterLuaFunction(pState, pFunction->GetName(), &pFunction->GetFunction(), false, pFunction->GetUser());
    for (const auto& pAlias : pNamespace->GetAliases())
    {
        if (ReflectedFunction* pFunction = pAlias->GetFunction())
            RegisterLuaFunction(pState, pAlias->GetName(), &pFunction->GetFunction(), false, pFunction->GetUser());
    }
    for (const auto& pClass : pNamespace->GetClasses())
    {
        CLuaClass* pLuaClass = DefineClass(pClass.get());
        if (pLuaClass == nullptr)
            continue;
        PushClassView(pState, pLuaClass);
        lua_setfield(pState, -2, pClass->GetName());
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        lua_newtable(pState);
        ExposeNamespace(pState, pChild.get(), false);
        if (const char* szAlias = pChild->GetAlias())
        {
            lua_pushvalue(pState, -1);
            lua_setfield(pState, -3, szAlias);
        }
        lua_setfield(pState, -2, pChild->GetName());
    }
    PushNamespaceMetatable(pState, pNamespace, bGlobal);
    lua_setmetatable(pState, -2);
}

void CLuaScripting::PushNamespaceMetatable(lua_State* pState, ReflectedNamespace* pNamespace, bool bGlobal)
{
    lua_newtable(pState);
    lua_newtable(pState);
    AddProperties(pState, *pNamespace);
    lua_pushvalue(pState, -1);
    lua_pushcclosure(pState, LuaNamespaceIndex, 1);
    lua_setfield(pState, -3, "__index");
    lua_pushboolean(pState, bGlobal);
    lua_pushcclosure(pState, LuaNamespaceNewIndex, 2);
    lua_setfield(pState, -2, "__newindex");
}

void CLuaScripting::SetArguments(CNativeCallFrame* pFrame, lua_State* pState, int iFirst, int iLast)
{
    if (!ReuseIntegerArguments(pFrame, pState, iFirst, iLast))
        CreateArguments(pFrame, pState, iFirst, iLast);
}

void CLuaScripting::CreateArguments(CNativeCallFrame* pFrame, lua_State* pState, int iFirst, int iLast)
{
    CArgumentArray& arguments = pFrame->GetArguments();
    m_CallStack.GetRecycler().Recycle(arguments);
    for (int i = iFirst; i <= iLast; ++i)
    {
        if (CArgument* pArgument = CreateArgument(pState, i))
            arguments.AddAndOwn(pArgument);
    }
}

// The previous call at this depth left as many plain integers as there are Lua integers now: they take the new
// values in place. On a mismatch the caller rebuilds the arguments, so values set so far do not matter.
bool CLuaScripting::ReuseIntegerArguments(CNativeCallFrame* pFrame, lua_State* pState, int iFirst, int iLast)
{
    CArgumentArray& arguments = pFrame->GetArguments();
    size_t uiCount = iLast >= iFirst ? static_cast<size_t>(iLast - iFirst + 1) : 0;
    if (!pFrame->HasReusableArguments() || uiCount == 0 || arguments.GetArrayCount() != uiCount)
        return false;
    pFrame->SetReusableArguments(false);
    for (int i = iFirst; i <= iLast; ++i)
    {
        if (!lua_isinteger(pState, i))
            return false;
        lua_Integer iValue = lua_tointeger(pState, i);
        if (iValue < INT32_MIN || iValue >= INT32_MAX)
            return false;
        static_cast<CArgumentInteger*>(arguments.GetAt(static_cast<size_t>(i - iFirst)))
            ->SetValue(static_cast<int32_t>(iValue));
    }
    return true;
}

bool CLuaScripting::ProtectedCall(lua_State* pState, CLuaScriptEnvironment* pEnvironment, int iArgs, int iResults)
{
    Strong<CLuaScriptEnvironment> pKeep = Strong<CLuaScriptEnvironment>::Share(pEnvironment);
    if (pEnvironment != nullptr)
        PushEnvironment(pEnvironment);
    // A Lua error raised past a native's frame (out of memory while pushing) must not leave its depth taken.
    size_t uiCallDepth = m_CallStack.GetDepth();
    CScriptGuard& guard = m_pScripting->GetGuard();
    if (!guard.IsRunning())
        m_uiHeapAtEntry = m_uiHeapPeak = m_uiHeapBytes;
    guard.Enter();
    int iStatus = LUA_OK;
    {
        CResourceTimeScope time(pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr);
        iStatus = lua_pcall(pState, iArgs, iResults, 0);
    }
    bool bOutermost = guard.Leave();
    m_CallStack.RestoreDepth(uiCallDepth);
    if (pEnvironment != nullptr)
        PopEnvironment();
    if (iStatus != LUA_OK)
    {
        const char* szMessage = m_bAborting ? m_strAbortMessage.c_str() : lua_tostring(pState, -1);
        LogError("SCRIPT ERROR: %s", szMessage != nullptr ? szMessage : "(error object is not a string)");
        lua_pop(pState, 1);
    }
    if (!bOutermost)
        return iStatus == LUA_OK;
    m_bAborting = false;
    // Also when the script caught the memory error itself: what it piled up is garbage now. A failed call that grew
    // the heap far (a deep recursion's stack, which the error frees) leaves the pages with the process otherwise.
    bool bGrown = iStatus != LUA_OK && m_uiHeapPeak > m_uiHeapAtEntry + GROWN_HEAP_BYTES;
    if (guard.TakeMemoryError() || bGrown)
        RecoverMemory();
    return iStatus == LUA_OK;
}

bool CLuaScripting::IsInstance(lua_State* pState, int iIndex) const
{
    if (lua_type(pState, iIndex) != LUA_TUSERDATA || lua_getmetatable(pState, iIndex) == 0)
        return false;
    bool bInstance = lua_rawgetp(pState, -1, &g_ClassMarker) == LUA_TLIGHTUSERDATA;
    lua_pop(pState, 2);
    return bInstance;
}

CBaseObject* CLuaScripting::GetInstance(lua_State* pState, int iIndex) const
{
    if (!IsInstance(pState, iIndex))
        return nullptr;
    CScriptReference* pReference = *static_cast<CScriptReference**>(lua_touserdata(pState, iIndex));
    return pReference != nullptr ? pReference->GetObject() : nullptr;
}

void CLuaScripting::PushObject(lua_State* pState, CBaseObject* pObject)
{
    if (pObject == nullptr)
        return lua_pushnil(pState);
    auto* pReference = static_cast<CScriptReference*>(pObject->m_pLuaUserData);
    if (pReference != nullptr && pReference->GetUserdataSlot() != nullptr && pReference->GetAnchor().IsSet())
    {
        pReference->GetAnchor().Push(pState);
        lua_rawgeti(pState, -1, 1);
        lua_remove(pState, -2);
        if (!lua_isnil(pState, -1))
            return;
        lua_pop(pState, 1);
    }
    ReflectedClass* pClass = pObject->GetReflectedClass();
    CLuaClass* pLuaClass = pClass != nullptr ? DefineClass(pClass) : nullptr;
    if (pLuaClass == nullptr)
        return lua_pushnil(pState);
    if (pReference == nullptr)
    {
        pReference = new CScriptReference(pObject);
        pObject->m_pLuaUserData = pReference;
    }
    auto** ppSlot = static_cast<CScriptReference**>(lua_newuserdata(pState, sizeof(CScriptReference*)));
    *ppSlot = pReference;
    pReference->SetUserdataSlot(ppSlot);
    pLuaClass->GetClassTable().Push(pState);
    lua_setmetatable(pState, -2);
    // The anchor maps to the userdata weakly, so the identity survives exactly as long as the userdata does.
    lua_createtable(pState, 1, 0);
    lua_createtable(pState, 0, 1);
    lua_pushliteral(pState, "v");
    lua_setfield(pState, -2, "__mode");
    lua_setmetatable(pState, -2);
    lua_pushvalue(pState, -2);
    lua_rawseti(pState, -2, 1);
    pReference->GetAnchor().Set(pState, -1, m_pHandle);
    lua_pop(pState, 1);
    pObject->AddRef();
}

void CLuaScripting::PushFunctionValue(lua_State* pState, const CArgument* pArgument)
{
    CFunction* pFunction = pArgument->ToFunction();
    auto* pLuaFunction = dynamic_cast<CLuaFunction*>(pFunction);
    if (pLuaFunction != nullptr && pLuaFunction->GetScripting() == this)
        return pLuaFunction->GetReference().Push(pState);
    auto* pExport = dynamic_cast<CExportedFunction*>(pFunction);
    auto* pExported = pExport != nullptr ? dynamic_cast<CLuaFunction*>(pExport->GetFunction()) : nullptr;
    PushObject(pState, pFunction);
    if (lua_isnil(pState, -1))
        return;
    lua_pushcclosure(pState,
                     pExported != nullptr && pExported->GetScripting() == this ? LuaExportValue : LuaFunctionValue, 1);
}

void CLuaScripting::PushArgument(const CArgument* pArgument, lua_State* pState, CLuaScriptEnvironment* pEnvironment,
                                 unsigned int uiDepth)
{
    // A C function always has LUA_MINSTACK free slots; only nested containers need more.
    if (uiDepth > 0)
        luaL_checkstack(pState, 4, "too many nested values");
    if (pArgument == nullptr || uiDepth > CArgument::MAX_NESTING)
        return lua_pushnil(pState);
    switch (pArgument->GetType())
    {
    case ARGUMENT_BOOLEAN:
        return lua_pushboolean(pState, pArgument->ToBoolean());
    case ARGUMENT_STRING:
    case ARGUMENT_BYTES:
    {
        const auto* pBuffer = static_cast<const CArgumentByteBuffer*>(pArgument);
        lua_pushlstring(pState, pBuffer->GetData(), pBuffer->GetLength());
        return;
    }
    case ARGUMENT_INTEGER:
        return lua_pushinteger(pState, static_cast<const CArgumentInteger*>(pArgument)->GetValue());
    case ARGUMENT_LONGINTEGER:
        return lua_pushinteger(pState, static_cast<const CArgumentLongInteger*>(pArgument)->GetValue());
    case ARGUMENT_FLOAT:
        return lua_pushnumber(pState, static_cast<const CArgumentFloat*>(pArgument)->GetValue());
    case ARGUMENT_DOUBLE:
        return lua_pushnumber(pState, static_cast<const CArgumentDouble*>(pArgument)->GetValue());
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT:
        return PushObject(pState, pArgument->ToObject());
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
    {
        Strong<CBaseObject> pObject(Reflection::ToObject(pArgument, m_pScripting));
        return PushObject(pState, pObject);
    }
    case ARGUMENT_LUAREF:
        return static_cast<const CArgumentLuaRef*>(pArgument)->GetReference().Push(pState);
    case ARGUMENT_ARRAY:
    {
        const auto* pArray = static_cast<const CArgumentArray*>(pArgument);
        lua_createtable(pState, static_cast<int>(pArray->GetArrayCount()), 0);
        for (size_t i = 0; i < pArray->GetArrayCount(); ++i)
        {
            PushArgument(pArray->GetAt(i), pState, pEnvironment, uiDepth + 1);
            lua_rawseti(pState, -2, static_cast<lua_Integer>(i + 1));
        }
        return;
    }
    case ARGUMENT_MAP:
    {
        const auto* pMap = static_cast<const CArgumentMap*>(pArgument);
        lua_createtable(pState, 0, static_cast<int>(pMap->GetCount()));
        for (const auto& [strKey, pValue] : pMap->GetMap())
        {
            lua_pushlstring(pState, strKey.data(), strKey.size());
            PushArgument(pValue, pState, pEnvironment, uiDepth + 1);
            lua_rawset(pState, -3);
        }
        return;
    }
    case ARGUMENT_FUNCTION:
        return PushFunctionValue(pState, pArgument);
    default:
        return lua_pushnil(pState);
    }
}

CArgument* CLuaScripting::CreateArgument(lua_State* pState, int iIndex, unsigned int uiDepth)
{
    iIndex = lua_absindex(pState, iIndex);
    switch (lua_type(pState, iIndex))
    {
    case LUA_TNIL:
        return CArgument::CreateNull();
    case LUA_TBOOLEAN:
        return new CArgumentBoolean(lua_toboolean(pState, iIndex) != 0);
    case LUA_TLIGHTUSERDATA:
        return CArgument::CreateUndefined();
    case LUA_TNUMBER:
    {
        if (!lua_isinteger(pState, iIndex))
            return m_CallStack.GetRecycler().CreateDouble(lua_tonumber(pState, iIndex));
        lua_Integer iValue = lua_tointeger(pState, iIndex);
        if (iValue >= INT32_MIN && iValue < INT32_MAX)
            return m_CallStack.GetRecycler().CreateInteger(static_cast<int32_t>(iValue));
        return m_CallStack.GetRecycler().CreateLongInteger(iValue);
    }
    case LUA_TSTRING:
    {
        size_t uiLength = 0;
        const char* pText = lua_tolstring(pState, iIndex, &uiLength);
        return new CArgumentString(pText, uiLength);
    }
    case LUA_TTABLE:
        return CreateTableArgument(pState, iIndex, uiDepth);
    case LUA_TFUNCTION:
    {
        Strong<CLuaFunction> pFunction(new CLuaFunction(this, GetCurrentEnvironment(), pState, iIndex));
        return new CArgumentFunction(pFunction);
    }
    case LUA_TUSERDATA:
        if (IsInstance(pState, iIndex))
        {
            CBaseObject* pObject = GetInstance(pState, iIndex);
            return pObject != nullptr ? Reflection::ToArgument(pObject, m_pScripting) : CArgument::CreateNull();
        }
        [[fallthrough]];
    default:
    {
        auto* pReference = new CArgumentLuaRef();
        pReference->GetReference().Set(pState, iIndex, m_pHandle);
        return pReference;
    }
    }
}

CArgument* CLuaScripting::CreateTableArgument(lua_State* pState, int iIndex, unsigned int uiDepth)
{
    if (uiDepth >= CArgument::MAX_NESTING)
        return CArgument::CreateUndefined();
    luaL_checkstack(pState, 4, "too many nested tables");
    lua_Unsigned uiLength = std::min<lua_Unsigned>(lua_rawlen(pState, iIndex), MAX_ARRAY_ELEMENTS);
    if (uiLength > 0)
    {
        auto* pArray = new CArgumentArray(static_cast<size_t>(uiLength));
        for (lua_Unsigned i = 1; i <= uiLength; ++i)
        {
            lua_rawgeti(pState, iIndex, static_cast<lua_Integer>(i));
            CArgument* pValue = CreateArgument(pState, -1, uiDepth + 1);
            lua_pop(pState, 1);
            pArray->AddAndOwn(pValue != nullptr ? pValue : CArgument::CreateUndefined());
        }
        return pArray;
    }
    auto* pMap = new CArgumentMap();
    lua_pushnil(pState);
    while (lua_next(pState, iIndex) != 0)
    {
        lua_pushvalue(pState, -2);
        size_t uiKeyLength = 0;
        const char* pKey = lua_type(pState, -1) == LUA_TSTRING || lua_type(pState, -1) == LUA_TNUMBER
                               ? lua_tolstring(pState, -1, &uiKeyLength)
                               : nullptr;
        if (pKey != nullptr)
        {
            if (CArgument* pValue = CreateArgument(pState, -2, uiDepth + 1))
                pMap->Set(std::string(pKey, uiKeyLength), pValue);
        }
        lua_pop(pState, 2);
    }
    return pMap;
}

} // namespace Orvane3D
