#pragma once

#include "Engine/NativeCallStack.h"
#include "Engine/ScriptingVM.h"
#include "LuaScripting/ILuaScriptBudget.h"
#include "LuaScripting/LuaStateHandle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace Orvane3D
{

class CArgument;
class CArgumentArray;
class CBaseObject;
class CResource;
class CLuaClass;
class CLuaScriptEnvironment;
class ReflectedClass;
class ReflectedNamespace;

// The Lua 5.3 VM: one state for the whole server, one environment table per script context.
class CLuaScripting : public CScriptingVM, public ILuaScriptBudget
{
public:
    explicit CLuaScripting(CScripting* pScripting);
    ~CLuaScripting() override;

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    static CLuaScripting* FromState(lua_State* pState);
    lua_State* GetState() const { return m_pState; }
    // Bytes the state's heap holds now.
    size_t GetHeapBytes() const { return m_uiHeapBytes; }
    const std::shared_ptr<CLuaStateHandle>& GetStateHandle() const { return m_pHandle; }
    // The coroutine or main state the innermost native call came from; calls into Lua go through it.
    lua_State* GetActiveState() const { return m_pActiveState != nullptr ? m_pActiveState : m_pState; }
    // Returns the previous one (null for the main state).
    lua_State* ExchangeActiveState(lua_State* pState)
    {
        lua_State* pPrevious = m_pActiveState;
        m_pActiveState = pState;
        return pPrevious;
    }

    // The environment of the innermost call into Lua, or null.
    CLuaScriptEnvironment* GetCurrentEnvironment() const;
    void PushEnvironment(CLuaScriptEnvironment* pEnvironment) { m_RunningEnvironments.push_back(pEnvironment); }
    void PopEnvironment() { m_RunningEnvironments.pop_back(); }
    void AddEnvironment(CLuaScriptEnvironment* pEnvironment) { m_Environments.insert(pEnvironment); }
    void RemoveEnvironment(CLuaScriptEnvironment* pEnvironment) { m_Environments.erase(pEnvironment); }

    // Sets a closure named after the function in the table at the top of the stack.
    void RegisterLuaFunction(lua_State* pState, const char* szName, const ScriptFunction* pFunction, bool bThisCall,
                             void* pUser);
    // Script values to Lua and back. CreateArgument returns a new value owned by the caller.
    void PushArgument(const CArgument* pArgument, lua_State* pState, CLuaScriptEnvironment* pEnvironment,
                      unsigned int uiDepth = 0);
    CArgument* CreateArgument(lua_State* pState, int iIndex, unsigned int uiDepth = 0);
    // The object's one userdata (nil for null or a class Lua does not know).
    void PushObject(lua_State* pState, CBaseObject* pObject);
    // Whether the value is one of the binding's instance userdata (live or not).
    bool IsInstance(lua_State* pState, int iIndex) const;
    // The object behind one of the binding's userdata, or null.
    CBaseObject* GetInstance(lua_State* pState, int iIndex) const;

    CNativeCallStack& GetCallStack() { return m_CallStack; }
    // Fills the frame's arguments from the Lua values iFirst..iLast.
    void SetArguments(CNativeCallFrame* pFrame, lua_State* pState, int iFirst, int iLast);

    // Fills the table at the top of the stack with the namespace's functions, classes, children and properties.
    void ExposeNamespace(lua_State* pState, ReflectedNamespace* pNamespace, bool bGlobal);
    // Runs the function below iArgs arguments on pState in protected mode with the environment as the running one;
    // errors are logged as "SCRIPT ERROR: %s". Leaves iResults values on success.
    bool ProtectedCall(lua_State* pState, CLuaScriptEnvironment* pEnvironment, int iArgs, int iResults);

    bool IsOverBudget() override;
    void RaiseAbort(lua_State* pState) override;

private:
    // The state's allocator: counts the heap and refuses growth past the guard's cap.
    static void* Allocate(void* pUser, void* pBlock, size_t uiOldSize, size_t uiNewSize);
    // Called every few instructions: aborts the running call once it is past the guard's time budget.
    static void GuardHook(lua_State* pState, lua_Debug* pDebug);
    // After a call that ran out of memory: a full collection, and the freed pages back to the system.
    void RecoverMemory();
    static std::string DescribeWhere(lua_State* pState);
    void OpenLibraries();
    CLuaClass* DefineClass(ReflectedClass* pClass);
    CLuaClass* GetLuaClass(ReflectedClass* pClass);
    void FillClassTable(CLuaClass* pLuaClass);
    void PushPropertyMap(lua_State* pState, ReflectedClass* pClass);
    void PushClassView(lua_State* pState, CLuaClass* pLuaClass);
    void PushNamespaceMetatable(lua_State* pState, ReflectedNamespace* pNamespace, bool bGlobal);
    CArgument* CreateTableArgument(lua_State* pState, int iIndex, unsigned int uiDepth);
    // Kept apart from SetArguments so that its common path stays small enough to inline.
    void CreateArguments(CNativeCallFrame* pFrame, lua_State* pState, int iFirst, int iLast);
    static bool ReuseIntegerArguments(CNativeCallFrame* pFrame, lua_State* pState, int iFirst, int iLast);

    void PushFunctionValue(lua_State* pState, const CArgument* pArgument);

    size_t m_uiHeapBytes = 0;
    // The heap when the outermost call began, and the most it has held since.
    size_t m_uiHeapAtEntry = 0;
    size_t m_uiHeapPeak = 0;
    // Set while a call past its time budget unwinds: the allocator refuses all growth, which is how the hook raises
    // the abort (Lua calls no message handler for a memory error, and a handler would run with hooks off).
    bool m_bAborting = false;
    std::string m_strAbortMessage;
    lua_State* m_pState;
    lua_State* m_pActiveState = nullptr;
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    std::vector<CLuaScriptEnvironment*> m_RunningEnvironments;
    std::unordered_set<CLuaScriptEnvironment*> m_Environments;
    bool m_bClassesDefined = false;
    CNativeCallStack m_CallStack;
};

} // namespace Orvane3D
