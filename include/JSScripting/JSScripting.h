#pragma once

#include "Engine/NativeCallStack.h"
#include "Engine/ScriptingVM.h"
#include "JSScripting/JSApiBuilder.h"
#include "JSScripting/JSNativeTarget.h"
#include "JSScripting/JSWatchdog.h"
#include "Scripting/ResourceTimeScope.h"

#include <js/Promise.h>
#include <jsapi.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Orvane3D
{

class CArgument;
class CArgumentArray;
class CBaseObject;
class CJSJobQueue;
class CJSReferenceable;
class CJSScriptEnvironment;
class CJSScriptingClass;
class ReflectedClass;
class ReflectedMembers;
class ReflectedNamespace;
class ReflectedProperty;

// The JavaScript VM: one context for the whole server (made with the first environment), one global per script
// context, each in a compartment of its own. Classes and wrappers live in the compartment of a first global that no
// script runs in; scripts see them through the engine's cross-compartment wrappers.
class CJSScripting : public CScriptingVM
{
public:
    static constexpr uint32_t HEAP_BYTES = 0x2000000;
    static constexpr uint32_t NURSERY_BYTES = 0x1000000;

    explicit CJSScripting(CScripting* pScripting);
    ~CJSScripting() override;

    bool DefineClasses() override;
    // A full collection, then the records whose wrappers died are deleted.
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    static CJSScripting* FromContext(JSContext* pContext);
    JSContext* GetContext() const { return m_pContext; }
    JSObject* GetFirstGlobal() const;

    // Every entry into JavaScript (a script run, a function call, a promise job) is bracketed by these: the
    // environment becomes the running one and the time budget runs. EnterScript refuses while a call is being
    // aborted. When the outermost entry ends, queued promise jobs run and dead wrappers' records go.
    bool EnterScript(CJSScriptEnvironment* pEnvironment);
    void LeaveScript();
    // The environment of the innermost entry, or null.
    CJSScriptEnvironment* GetCurrentEnvironment() const;
    // The environment whose global owns the object's compartment (null for the first global's).
    static CJSScriptEnvironment* EnvironmentOf(JSObject* pObject);

    // Raises an Error with the formatted message in the calling script's realm; returns false.
    static bool ThrowError(JSContext* pContext, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    // Logs the pending exception (and clears it), or a given exception value.
    void HandleError();
    void HandleError(JS::HandleValue value);
    // Whether the running entry is being aborted (its time budget ran out).
    bool IsAborting() const { return m_bAborting; }

    // Script values to JavaScript (in the current realm) and back. CreateArgument returns a new value owned by the
    // caller, or null when an exception is pending.
    bool GetJSValue(const CArgument* pArgument, JS::MutableHandleValue value, unsigned int uiDepth = 0);
    CArgument* CreateArgument(JS::HandleValue value, unsigned int uiDepth = 0);
    void AddJSValue(CArgumentArray* pArray, JS::HandleValue value);
    // The object's one wrapper, wrapped for the current compartment (null for null or a class unknown here).
    bool WrapObject(CBaseObject* pObject, JS::MutableHandleValue value, JS::HandleObject prototype = nullptr);
    // For a wrapper (or a cross-compartment view of one): its record, which may have no object any more.
    static CJSReferenceable* GetRecord(JSObject* pObject);

    // Defines the namespace's functions, child namespaces, properties and classes on the object.
    bool ExposeNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace);
    CJSScriptingClass* DefineClass(ReflectedClass* pClass);
    CJSScriptingClass* GetRootClass() const { return m_pRootClass.get(); }
    // A class record that its reflected class dropped: its objects may still be finalised, so its description stays
    // until the context goes.
    void RetireClass(CJSScriptingClass* pClass);

    CNativeCallStack& GetCallStack() { return m_CallStack; }
    // Calls the target's native with the call's arguments (the instance apart) and stores its first result.
    bool CallNative(JSContext* pContext, JS::CallArgs& args, const SJSNativeTarget* pTarget, CBaseObject* pThis);

    // Records: every live one is known, so the weak-pointer callback can update them and the VM can detach them.
    void AddRecord(CJSReferenceable* pRecord) { m_Records.insert(pRecord); }
    void RemoveRecord(CJSReferenceable* pRecord);
    void QueueDeletion(CJSReferenceable* pRecord) { m_PendingDeletion.insert(pRecord); }
    void CancelDeletion(CJSReferenceable* pRecord) { m_PendingDeletion.erase(pRecord); }
    // Promise rejections that no handler took by the end of the entry are reported then.
    void TrackRejection(JS::HandleObject promise, bool bHandled);

private:
    bool InitialiseEngine();
    void DestroyEngine();
    // After a call that ran out of memory: a full collection, and the freed pages back to the system.
    void RecoverMemory();
    void ApplyMemoryLimit();
    void DeletePendingRecords();
    void ReportRejections();
    void RunJobs();
    bool GetFunctionValue(const CArgument* pArgument, JS::MutableHandleValue value);
    // The call's arguments as script values; false when an exception is pending.
    bool SetArguments(CArgumentArray& arguments, const JS::CallArgs& args);
    static bool ReuseIntegerArguments(CNativeCallFrame* pFrame, const JS::CallArgs& args);
    CArgument* CreateObjectArgument(JS::HandleObject object, unsigned int uiDepth);

    static bool InterruptCallback(JSContext* pContext);
    static void WeakPointerCallback(JSTracer* pTracer, JS::Compartment* pCompartment, void* pData);
    static void RejectionTracker(JSContext* pContext, bool bMutedErrors, JS::HandleObject promise,
                                 JS::PromiseRejectionHandlingState state, void* pData);

    JSContext* m_pContext = nullptr;
    std::unique_ptr<CJSJobQueue> m_pJobQueue;
    std::unique_ptr<JS::PersistentRootedObject> m_pFirstGlobal;
    std::unique_ptr<CJSScriptingClass> m_pRootClass;
    bool m_bClassesDefined = false;
    std::vector<CJSScriptEnvironment*> m_RunningEnvironments;
    // One for each running environment: its resource is charged while the entry runs.
    std::deque<CResourceTimeScope> m_ResourceTimes;
    std::unordered_set<CJSScriptEnvironment*> m_Environments;
    std::unordered_set<CJSReferenceable*> m_Records;
    std::unordered_set<CJSReferenceable*> m_PendingDeletion;
    std::vector<std::unique_ptr<JS::PersistentRootedObject>> m_Rejections;
    std::vector<std::unique_ptr<CJSScriptingClass>> m_RetiredClasses;
    CNativeCallStack m_CallStack;
    CJSApiBuilder m_Builder;
    CJSWatchdog m_Watchdog;
    size_t m_uiAppliedMemoryLimit = 0;
    size_t m_uiEntryDepth = 0;
    bool m_bAborting = false;
    bool m_bMemoryError = false;
    bool m_bCleaningUp = false;

    friend class CJSScriptEnvironment;
};

} // namespace Orvane3D
