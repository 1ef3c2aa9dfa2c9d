#pragma once

#include "Engine/NativeCallStack.h"
#include "Engine/ScriptingVM.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Sq
{
class CState;
class CVM;
} // namespace Sq

namespace Orvane3D
{

class CArgument;
class CArgumentArray;
class CBaseObject;
class CReturnValue;
class CSqClass;
class CSqScriptEnvironment;
class ReflectedClass;
class ReflectedNamespace;

// The Squirrel VM: one shared state for the whole server, one thread with its own root and constant tables per
// script context.
class CSqScripting : public CScriptingVM
{
public:
    explicit CSqScripting(CScripting* pScripting);
    ~CSqScripting() override;

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    static CSqScripting* FromVM(const Sq::CVM& vm);
    Sq::CState* GetState() const { return m_pState.get(); }
    Sq::CVM& GetRootVM() const;
    const std::shared_ptr<CSqStateHandle>& GetStateHandle() const { return m_pHandle; }
    CNativeCallStack& GetCallStack() { return m_CallStack; }

    // The environment of the innermost call into Squirrel, or null.
    CSqScriptEnvironment* GetCurrentEnvironment() const
    {
        return m_RunningEnvironments.empty() ? nullptr : m_RunningEnvironments.back();
    }
    // Makes the environment the running one and installs its constant table.
    void PushScriptEnvironment(CSqScriptEnvironment* pEnvironment);
    // Takes the constant table back into the last running environment, removes it and reinstalls the previous
    // one's (or the shared one).
    void PopScriptEnvironment();
    void AddEnvironment(CSqScriptEnvironment* pEnvironment) { m_Environments.insert(pEnvironment); }
    void RemoveEnvironment(CSqScriptEnvironment* pEnvironment) { m_Environments.erase(pEnvironment); }
    const Sq::Value& GetSharedConstTable() const { return m_SharedConstTable.Get(); }

    // Script values to Squirrel and back. ToArgument returns a new value owned by the caller.
    Sq::Value ToValue(const CArgument* pArgument, unsigned int uiDepth = 0);
    CArgument* ToArgument(const Sq::Value& value, unsigned int uiDepth = 0);
    // The same through a thread's stack: PushArgument pushes the value, CreateArgument converts the one at iIndex.
    void PushArgument(const CArgument* pArgument, Sq::CVM& vm);
    CArgument* CreateArgument(Sq::CVM& vm, int iIndex);
    // Adds a native closure over the function (its free variables: the function and the user pointer) named szName
    // to the table or class: a static one to a table, a thiscall one to a class.
    void RegisterFunction(const Sq::Value& target, const char* szName, const ScriptFunction* pFunction, void* pUser,
                          bool bStatic);
    // The object's one instance (null for null or a class Squirrel does not know).
    Sq::Value ObjectValue(CBaseObject* pObject);
    // The engine object behind 'this' of a thiscall: false when the value is neither null nor a bound instance.
    bool GetThis(const Sq::Value& value, CBaseObject*& pThis) const;

    // Fills the table with the namespace's functions, classes and children, and gives it the property delegate.
    void ExposeNamespace(const Sq::Value& table, ReflectedNamespace* pNamespace);
    // Calls fn on the environment's thread with the root table as 'this' and appends its result to pResult when
    // given; errors are logged in the runtime-error format and give false.
    bool CallInEnvironment(CSqScriptEnvironment* pEnvironment, const Sq::Value& fn, const CArgumentArray* pArguments,
                           CReturnValue* pResult);
    // Compiles and runs source in the environment; compile and runtime errors are logged.
    bool RunSource(CSqScriptEnvironment* pEnvironment, std::string_view source, const char* szName);

    // The native dispatcher: converts the stack arguments iFirst.. of the running native, calls the function and
    // returns its first result. A constructor's result becomes the object of the instance under construction; a
    // clone hook runs with the original (the first argument) as 'this' and its result becomes the clone's object.
    enum class eCallMode
    {
        STATIC,
        THISCALL,
        CONSTRUCT,
        CLONE,
    };
    Sq::Int CallReflected(Sq::CVM& vm, const ScriptFunction* pFunction, void* pUser, eCallMode mode, int iFirst);

    // Logs a failed call's error (message and call stack) unless the error handler already did.
    void ReportError(Sq::CVM& vm, size_t uiReportedBefore);
    size_t GetReportedErrors() const { return m_uiReportedErrors; }
    void CountReportedError() { ++m_uiReportedErrors; }

private:
    static constexpr size_t GROWN_STACK_VALUES = 1 << 16;
    static constexpr size_t KEPT_STACK_VALUES = 1 << 10;

    void RegisterLibraries();
    CSqClass* DefineClass(ReflectedClass* pClass);
    CSqClass* GetSqClass(ReflectedClass* pClass) const;
    void AddClassMembers(CSqClass* pSqClass);
    Sq::Value FunctionValue(const CArgument* pArgument);
    CArgument* InstanceToArgument(const Sq::Value& value);
    bool SetArguments(CNativeCallFrame* pFrame, Sq::CVM& vm, int iFirst);
    Sq::Int BindConstructed(Sq::CVM& vm, const CReturnValue& result);
    // Calls what CallTop would under the script guard's time budget and heap cap; after the outermost call that
    // ran into the cap or failed with a deep stack, recovers the memory.
    bool CallGuarded(Sq::CVM& vm, int iParams, bool bPushResult);
    // Drops what the VM keeps of a failed call (values above the stack's top, the stack's largest size, the frames
    // of the last error), collects and gives the freed memory back to the system.
    void RecoverMemory(Sq::CVM& vm);
    // Whether the VM's stack, or its record of the last error's frames, grew far past what ordinary calls use.
    static bool HasGrownStack(const Sq::CVM& vm);
    // The interrupt: true, with the abort message, once the running call is past its time budget.
    bool IsOverBudget(Sq::CVM& vm, std::string& strMessage) const;

    std::shared_ptr<CSqStateHandle> m_pHandle;
    std::unique_ptr<Sq::CState> m_pState;
    tSquirrelStrongReference m_RootVM;
    tSquirrelStrongReference m_SharedConstTable;
    std::vector<CSqScriptEnvironment*> m_RunningEnvironments;
    std::unordered_set<CSqScriptEnvironment*> m_Environments;
    std::unordered_set<const void*> m_TypeTags;
    CNativeCallStack m_CallStack;
    size_t m_uiReportedErrors = 0;
    size_t m_uiCallDepth = 0;
    bool m_bClassesDefined = false;
};

} // namespace Orvane3D
