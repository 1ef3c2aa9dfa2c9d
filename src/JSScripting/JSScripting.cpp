#include "JSScripting/JSScripting.h"

#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "JSScripting/ArgumentJSValue.h"
#include "JSScripting/JSFunction.h"
#include "JSScripting/JSJobQueue.h"
#include "JSScripting/JSLibrary.h"
#include "JSScripting/JSReferenceable.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScriptingClass.h"
#include "Scripting/Resource.h"

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/CharacterEncoding.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/MemoryCallbacks.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/Realm.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/Wrapper.h>
#include <jsfriendapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Orvane3D
{

namespace
{
// Native stack that scripts may use before "too much recursion" (the main thread has 8 MiB).
constexpr size_t NATIVE_STACK_QUOTA = size_t{2} << 20;
// Larger arrays are cut when they become array values.
constexpr uint32_t MAX_ARRAY_ELEMENTS = 1u << 20;

bool InitialiseProcess()
{
    static bool s_bInitialised = false;
    if (s_bInitialised)
        return true;
    if (const char* szFailure = JS_InitWithFailureDiagnostic())
    {
        LogError("JavaScript engine initialisation failed: %s", szFailure);
        return false;
    }
    s_bInitialised = true;
    std::atexit([] { JS_ShutDown(); });
    return true;
}

const SJSNativeTarget* TargetOf(const JS::CallArgs& args)
{
    return static_cast<const SJSNativeTarget*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
}

bool StaticNative(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    return CJSScripting::FromContext(pContext)->CallNative(pContext, args, TargetOf(args), nullptr);
}

// Methods and accessors of instances. A wrapper whose object is gone passes no instance, so the native reports
// "'this' is null"; anything that is no wrapper at all is refused here.
bool ThisNative(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    const SJSNativeTarget* pTarget = TargetOf(args);
    JSObject* pThis = args.thisv().isObject() ? js::UncheckedUnwrap(&args.thisv().toObject()) : nullptr;
    if (!CJSScriptingClass::IsBindingObject(pThis))
    {
        CJSScripting::ThrowError(pContext, "'%s' called on an object that does not implement interface %s.",
                                 pTarget->m_strName.c_str(), pTarget->m_strInterface.c_str());
        return false;
    }
    CJSReferenceable* pRecord = CJSReferenceable::FromWrapper(pThis);
    CBaseObject* pObject = pRecord != nullptr ? pRecord->GetObject() : nullptr;
    return CJSScripting::FromContext(pContext)->CallNative(pContext, args, pTarget, pObject);
}

bool Construct(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    auto* pClass = static_cast<CJSScriptingClass*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    if (!args.isConstructing())
    {
        CJSScripting::ThrowError(pContext, "Constructor %s requires 'new'", pClass->GetName());
        return false;
    }
    ReflectedClass* pReflected = pClass->GetClass();
    const ReflectedClass::SHook* pHook = pReflected != nullptr ? &pReflected->GetConstructor() : nullptr;
    if (pHook == nullptr || !pHook->m_Function.CanCall() ||
        (&args.newTarget().toObject() != &args.callee() && !pClass->AllowsDerivedTargets()))
    {
        CJSScripting::ThrowError(pContext, "Illegal constructor.");
        return false;
    }
    SJSNativeTarget target{&pHook->m_Function, pHook->m_pUser, pClass->GetName(), pClass->GetName()};
    if (!CJSScripting::FromContext(pContext)->CallNative(pContext, args, &target, nullptr))
        return false;
    if (args.rval().isObject())
        return true;
    CJSScripting::ThrowError(pContext, "Illegal constructor.");
    return false;
}

// A function value from another language: the callback native calls the CFunction whose wrapper is in slot 1.
bool FunctionValueNative(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    const JS::Value& wrapper = js::GetFunctionNativeReserved(&args.callee(), 1);
    CJSReferenceable* pRecord = wrapper.isObject() ? CJSScripting::GetRecord(&wrapper.toObject()) : nullptr;
    CBaseObject* pFunction = pRecord != nullptr ? pRecord->GetObject() : nullptr;
    if (pFunction == nullptr)
    {
        CJSScripting::ThrowError(pContext, "function is gone");
        return false;
    }
    SJSNativeTarget target{TargetOf(args)->m_pFunction, pFunction, {}, {}};
    return CJSScripting::FromContext(pContext)->CallNative(pContext, args, &target, nullptr);
}

// The UTF-8 text of a string, embedded zeros kept.
bool StringToUTF8(JSContext* pContext, JSString* pString, std::string& strText)
{
    JSLinearString* pLinear = JS_EnsureLinearString(pContext, pString);
    if (pLinear == nullptr)
        return false;
    strText.resize(JS::GetDeflatedUTF8StringLength(pLinear));
    JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(strText.data(), strText.size()));
    return true;
}

JSString* NewString(JSContext* pContext, const char* pText, size_t uiLength)
{
    if (JSString* pString = JS_NewStringCopyUTF8N(pContext, JS::UTF8Chars(pText, uiLength)))
        return pString;
    // Not UTF-8: the bytes as they are.
    JS_ClearPendingException(pContext);
    return JS_NewStringCopyN(pContext, pText, uiLength);
}
} // namespace

CJSScripting::CJSScripting(CScripting* pScripting) : CScriptingVM(pScripting, "SpiderMonkey"), m_CallStack(pScripting)
{
}

CJSScripting::~CJSScripting()
{
    DestroyEngine();
}

CJSScripting* CJSScripting::FromContext(JSContext* pContext)
{
    return static_cast<CJSScripting*>(JS_GetContextPrivate(pContext));
}

JSObject* CJSScripting::GetFirstGlobal() const
{
    return m_pFirstGlobal != nullptr ? m_pFirstGlobal->get() : nullptr;
}

bool CJSScripting::InitialiseEngine()
{
    if (!InitialiseProcess())
        return false;
    m_pContext = JS_NewContext(HEAP_BYTES);
    if (m_pContext == nullptr)
    {
        LogError("Could not create the JavaScript context");
        return false;
    }
    JS_SetNativeStackQuota(m_pContext, NATIVE_STACK_QUOTA);
    JS_SetGCParameter(m_pContext, JSGC_MAX_NURSERY_BYTES, NURSERY_BYTES);
    // Whole collections: a wrapper's finaliser and the weak pointers to it are handled in one pass, with no script
    // running in between.
    JS_SetGCParameter(m_pContext, JSGC_INCREMENTAL_GC_ENABLED, 0);
    JS_SetContextPrivate(m_pContext, this);
    if (!JS::InitSelfHostedCode(m_pContext))
    {
        LogError("Could not initialise the JavaScript self-hosted code");
        JS_DestroyContext(m_pContext);
        m_pContext = nullptr;
        return false;
    }
    m_pJobQueue = std::make_unique<CJSJobQueue>(this);
    JS::SetJobQueue(m_pContext, m_pJobQueue.get());
    JS::SetPromiseRejectionTrackerCallback(m_pContext, &CJSScripting::RejectionTracker, this);
    JS_AddWeakPointerCompartmentCallback(m_pContext, &CJSScripting::WeakPointerCallback, this);
    JS_AddInterruptCallback(m_pContext, &CJSScripting::InterruptCallback);
    // Also when the script catches the error: what it piled up is garbage once the entry ends.
    JS::SetOutOfMemoryCallback(
        m_pContext, [](JSContext*, void* pData) { static_cast<CJSScripting*>(pData)->m_bMemoryError = true; }, this);
    ApplyMemoryLimit();

    JS::RealmOptions options;
    options.creationOptions().setNewCompartmentAndZone();
    JS::RootedObject global(m_pContext, JS_NewGlobalObject(m_pContext, JSLibrary::GetGlobalClass(), nullptr,
                                                           JS::FireOnNewGlobalHook, options));
    if (global == nullptr)
    {
        LogError("Could not create the first JavaScript global");
        return false;
    }
    m_pFirstGlobal = std::make_unique<JS::PersistentRootedObject>(m_pContext, global);
    {
        JSAutoRealm realm(m_pContext, global);
        if (!JS::InitRealmStandardClasses(m_pContext))
            return false;
    }
    m_pRootClass.reset(CreateClass(nullptr, "Referenceable", nullptr));
    return m_pRootClass != nullptr;
}

void CJSScripting::DestroyEngine()
{
    m_Watchdog.Stop();
    if (m_pContext == nullptr)
    {
        m_pScripting->GetGlobal()->RemoveLanguageData(GetId());
        return;
    }
    std::vector<CJSScriptEnvironment*> environments(m_Environments.begin(), m_Environments.end());
    for (CJSScriptEnvironment* pEnvironment : environments)
        pEnvironment->Detach();
    m_Environments.clear();
    m_pJobQueue->Clear();
    m_Rejections.clear();
    m_PendingDeletion.clear();
    // Objects that only their wrapper kept go now; the others forget their record.
    while (!m_Records.empty())
    {
        CJSReferenceable* pRecord = *m_Records.begin();
        m_Records.erase(m_Records.begin());
        CBaseObject* pObject = pRecord->GetObject();
        pRecord->Detach();
        if (pObject->m_pJSUserData == pRecord)
            pObject->m_pJSUserData = nullptr;
        delete pRecord;
        if (pObject->GetRefCount() == 0)
            pObject->Obliterate();
    }
    m_pScripting->GetGlobal()->RemoveLanguageData(GetId());
    m_CallStack.Clear();
    if (m_pRootClass != nullptr)
        m_pRootClass->ClearObjects();
    m_pFirstGlobal.reset();
    JS::SetJobQueue(m_pContext, nullptr);
    JS_DestroyContext(m_pContext);
    m_pContext = nullptr;
    m_pJobQueue.reset();
    m_pRootClass.reset();
    m_RetiredClasses.clear();
    m_Targets.clear();
}

bool CJSScripting::DefineClasses()
{
    // Classes are defined in the context, which comes with the first environment.
    if (m_pContext == nullptr)
        return true;
    m_bClassesDefined = m_pScripting->GetGlobal()->ForEachClass([this](ReflectedClass* pClass)
                                                                { return DefineClass(pClass) != nullptr; });
    return m_bClassesDefined;
}

void CJSScripting::RetireClass(CJSScriptingClass* pClass)
{
    pClass->ClearObjects();
    m_RetiredClasses.emplace_back(pClass);
}

void CJSScripting::CollectGarbage()
{
    if (m_pContext == nullptr)
        return;
    JS_GC(m_pContext);
    DeletePendingRecords();
}

CScriptEnvironment* CJSScripting::CreateEnvironment(const char* szName)
{
    if (m_pContext == nullptr && !InitialiseEngine())
        return nullptr;
    if (!m_bClassesDefined)
        DefineClasses();
    auto* pEnvironment = new CJSScriptEnvironment(this, szName);
    pEnvironment->Initialise();
    return pEnvironment;
}

CJSScriptEnvironment* CJSScripting::GetCurrentEnvironment() const
{
    return m_RunningEnvironments.empty() ? nullptr : m_RunningEnvironments.back();
}

CJSScriptEnvironment* CJSScripting::EnvironmentOf(JSObject* pObject)
{
    return static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(JS::GetCompartment(pObject)));
}

bool CJSScripting::EnterScript(CJSScriptEnvironment* pEnvironment)
{
    if (m_bAborting || m_pContext == nullptr)
        return false;
    if (m_uiEntryDepth == 0)
        ApplyMemoryLimit();
    if (pEnvironment != nullptr)
        pEnvironment->AddRef();
    m_RunningEnvironments.push_back(pEnvironment);
    CScriptGuard& guard = m_pScripting->GetGuard();
    guard.Enter();
    if (m_uiEntryDepth++ == 0 && guard.GetTimeout() != 0)
    {
        uint32_t uiElapsed = guard.GetElapsed();
        m_Watchdog.Arm(m_pContext, guard.GetTimeout() > uiElapsed ? guard.GetTimeout() - uiElapsed : 0);
    }
    return true;
}

void CJSScripting::LeaveScript()
{
    m_pScripting->GetGuard().Leave();
    CJSScriptEnvironment* pEnvironment = m_RunningEnvironments.back();
    m_RunningEnvironments.pop_back();
    if (--m_uiEntryDepth == 0)
    {
        m_Watchdog.Disarm();
        m_bAborting = false;
        m_pJobQueue->runJobs(m_pContext);
        ReportRejections();
        DeletePendingRecords();
        if (m_bMemoryError)
            RecoverMemory();
    }
    if (pEnvironment != nullptr)
        pEnvironment->Release();
}

void CJSScripting::ApplyMemoryLimit()
{
    size_t uiLimit = m_pScripting->GetGuard().GetMemoryLimit();
    if (uiLimit == 0 || uiLimit > UINT32_MAX)
        uiLimit = UINT32_MAX;
    if (uiLimit == m_uiAppliedMemoryLimit)
        return;
    JS_SetGCParameter(m_pContext, JSGC_MAX_BYTES, static_cast<uint32_t>(uiLimit));
    m_uiAppliedMemoryLimit = uiLimit;
}

void CJSScripting::RecoverMemory()
{
    m_bMemoryError = false;
    // A shrinking collection hands the emptied chunks back as well.
    JS::PrepareForFullGC(m_pContext);
    JS::NonIncrementalGC(m_pContext, JS::GCOptions::Shrink, JS::GCReason::API);
    DeletePendingRecords();
    CScriptGuard::ReleaseFreedMemory();
}

bool CJSScripting::InterruptCallback(JSContext* pContext)
{
    CJSScripting* pSelf = FromContext(pContext);
    CScriptGuard& guard = pSelf->m_pScripting->GetGuard();
    if (pSelf->m_bAborting)
        return false;
    if (pSelf->m_uiEntryDepth == 0 || !guard.IsOverBudget())
        return true;
    pSelf->m_bAborting = true;
    CJSScriptEnvironment* pEnvironment = pSelf->GetCurrentEnvironment();
    CResource* pResource = pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr;
    JS::AutoFilename file;
    unsigned int uiLine = 0;
    char szWhere[512] = "";
    if (JS::DescribeScriptedCaller(pContext, &file, &uiLine) && file.get() != nullptr)
        snprintf(szWhere, sizeof(szWhere), "%s:%u: ", file.get(), uiLine);
    char szMessage[64];
    snprintf(szMessage, sizeof(szMessage), CScriptGuard::TIMEOUT_MESSAGE, static_cast<int>(guard.GetElapsed()));
    LogError("%s: %s%s", pResource != nullptr ? pResource->GetName().c_str() : "?", szWhere, szMessage);
    // No exception: the script ends without running its catch or finally blocks.
    return false;
}

void CJSScripting::WeakPointerCallback(JSTracer* pTracer, JS::Compartment* pCompartment, void* pData)
{
    auto* pSelf = static_cast<CJSScripting*>(pData);
    JSObject* pFirstGlobal = pSelf->GetFirstGlobal();
    if (pFirstGlobal == nullptr || pCompartment != JS::GetCompartment(pFirstGlobal))
        return;
    for (CJSReferenceable* pRecord : pSelf->m_Records)
        pRecord->UpdateWeakPointer(pTracer);
}

void CJSScripting::RejectionTracker(JSContext*, bool, JS::HandleObject promise, JS::PromiseRejectionHandlingState state,
                                    void* pData)
{
    static_cast<CJSScripting*>(pData)->TrackRejection(promise, state == JS::PromiseRejectionHandlingState::Handled);
}

void CJSScripting::TrackRejection(JS::HandleObject promise, bool bHandled)
{
    if (!bHandled)
    {
        m_Rejections.push_back(std::make_unique<JS::PersistentRootedObject>(m_pContext, promise));
        return;
    }
    auto it = std::find_if(m_Rejections.begin(), m_Rejections.end(),
                           [&promise](const auto& pRejection) { return pRejection->get() == promise; });
    if (it != m_Rejections.end())
        m_Rejections.erase(it);
}

void CJSScripting::ReportRejections()
{
    std::vector<std::unique_ptr<JS::PersistentRootedObject>> rejections;
    rejections.swap(m_Rejections);
    for (const auto& pPromise : rejections)
    {
        JSAutoRealm realm(m_pContext, pPromise->get());
        JS::RootedValue reason(m_pContext, JS::GetPromiseResult(*pPromise));
        HandleError(reason);
    }
}

void CJSScripting::HandleError()
{
    if (m_pContext == nullptr || !JS_IsExceptionPending(m_pContext))
        return;
    JS::ExceptionStack exception(m_pContext);
    if (!JS::StealPendingExceptionStack(m_pContext, &exception))
    {
        JS_ClearPendingException(m_pContext);
        return;
    }
    JS::RootedValue value(m_pContext, exception.exception());
    HandleError(value);
}

void CJSScripting::HandleError(JS::HandleValue value)
{
    JS::RootedObject noStack(m_pContext);
    JS::ExceptionStack exception(m_pContext, value, noStack);
    JS::ErrorReportBuilder report(m_pContext);
    if (!report.init(m_pContext, exception, JS::ErrorReportBuilder::WithSideEffects))
    {
        JS_ClearPendingException(m_pContext);
        return;
    }
    const char* szMessage = report.toStringResult().c_str();
    LogError("%s", szMessage != nullptr ? szMessage : "(unknown error)");
    if (const JSErrorReport* pReport = report.report(); pReport != nullptr && pReport->filename != nullptr)
        LogError("File: %s Line: %d Column: %d", pReport->filename, static_cast<int>(pReport->lineno),
                 static_cast<int>(pReport->column + 1));
    JS_ClearPendingException(m_pContext);
}

void CJSScripting::RemoveRecord(CJSReferenceable* pRecord)
{
    m_Records.erase(pRecord);
    m_PendingDeletion.erase(pRecord);
}

void CJSScripting::DeletePendingRecords()
{
    if (m_bCleaningUp)
        return;
    m_bCleaningUp = true;
    while (!m_PendingDeletion.empty())
    {
        CJSReferenceable* pRecord = *m_PendingDeletion.begin();
        m_PendingDeletion.erase(m_PendingDeletion.begin());
        CBaseObject* pObject = pRecord->GetObject();
        if (pObject->m_pJSUserData == pRecord)
            pObject->m_pJSUserData = nullptr;
        delete pRecord;
        // Only the wrapper kept it: its last native owner let go earlier.
        if (pObject->GetRefCount() == 0)
            pObject->Obliterate();
    }
    m_bCleaningUp = false;
}

const SJSNativeTarget* CJSScripting::GetTarget(const ScriptFunction* pFunction, void* pUser, const char* szName,
                                               const char* szInterface)
{
    std::unique_ptr<SJSNativeTarget>& pTarget = m_Targets[pFunction];
    if (pTarget == nullptr)
        pTarget.reset(new SJSNativeTarget{pFunction, pUser, szName != nullptr ? szName : "",
                                          szInterface != nullptr ? szInterface : ""});
    return pTarget.get();
}

JSFunction* CJSScripting::NewNative(const SJSNativeTarget* pTarget, JSNative pfnNative, unsigned int uiArgs,
                                    const char* szName)
{
    JSFunction* pFunction = js::NewFunctionWithReserved(m_pContext, pfnNative, uiArgs, 0, szName);
    if (pFunction != nullptr)
        js::SetFunctionNativeReserved(JS_GetFunctionObject(pFunction), 0,
                                      JS::PrivateValue(const_cast<SJSNativeTarget*>(pTarget)));
    return pFunction;
}

bool CJSScripting::DefineFunction(JS::HandleObject target, const char* szName, const ScriptFunction& function,
                                  void* pUser, const char* szInterface)
{
    const SJSNativeTarget* pTarget = GetTarget(&function, pUser, szName, szInterface);
    JSFunction* pFunction = NewNative(pTarget, function.IsThisCall() ? ThisNative : StaticNative,
                                      static_cast<unsigned int>(function.CalcArgumentCount()), szName);
    if (pFunction == nullptr)
        return false;
    JS::RootedObject object(m_pContext, JS_GetFunctionObject(pFunction));
    return JS_DefineProperty(m_pContext, target, szName, object, JSPROP_ENUMERATE);
}

// Accessors named "get x" and "set x"; a read-only property's setter reports it.
bool CJSScripting::DefineProperty(JS::HandleObject target, const char* szName, ReflectedProperty* pProperty,
                                  const char* szInterface)
{
    JSNative pfnNative = szInterface != nullptr ? ThisNative : StaticNative;
    std::string strGetter = std::string("get ") + szName;
    std::string strSetter = std::string("set ") + szName;
    JSFunction* pGetter = NewNative(GetTarget(&pProperty->GetGetter(), pProperty->GetUser(), szName, szInterface),
                                    pfnNative, 0, strGetter.c_str());
    JS::RootedObject getter(m_pContext, pGetter != nullptr ? JS_GetFunctionObject(pGetter) : nullptr);
    JSFunction* pSetter = getter != nullptr
                              ? NewNative(GetTarget(&pProperty->GetSetter(), pProperty->GetUser(), szName, szInterface),
                                          pfnNative, 1, strSetter.c_str())
                              : nullptr;
    JS::RootedObject setter(m_pContext, pSetter != nullptr ? JS_GetFunctionObject(pSetter) : nullptr);
    return setter != nullptr && JS_DefineProperty(m_pContext, target, szName, getter, setter, JSPROP_ENUMERATE);
}

bool CJSScripting::DefineMembers(JS::HandleObject target, const ReflectedMembers& members, const char* szInterface)
{
    for (const auto& pProperty : members.GetProperties())
    {
        if (!DefineProperty(target, pProperty->GetName(), pProperty.get(), szInterface))
            return false;
    }
    for (const auto& pAlias : members.GetAliases())
    {
        if (pAlias->GetProperty() != nullptr &&
            !DefineProperty(target, pAlias->GetName(), pAlias->GetProperty(), szInterface))
            return false;
    }
    return true;
}

bool CJSScripting::ExposeNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace)
{
    for (const auto& pFunction : pNamespace->GetFunctions())
    {
        if (!DefineFunction(target, pFunction->GetName(), pFunction->GetFunction(), pFunction->GetUser(), nullptr))
            return false;
    }
    for (const auto& pAlias : pNamespace->GetAliases())
    {
        ReflectedFunction* pFunction = pAlias->GetFunction();
        if (pFunction != nullptr &&
            !DefineFunction(target, pAlias->GetName(), pFunction->GetFunction(), pFunction->GetUser(), nullptr))
            return false;
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        JS::RootedObject child(m_pContext, JS_NewPlainObject(m_pContext));
        if (child == nullptr || !ExposeNamespace(child, pChild.get()) ||
            !JS_DefineProperty(m_pContext, target, pChild->GetName(), child, JSPROP_ENUMERATE))
            return false;
        if (const char* szAlias = pChild->GetAlias();
            szAlias != nullptr && !JS_DefineProperty(m_pContext, target, szAlias, child, JSPROP_ENUMERATE))
            return false;
    }
    if (!DefineMembers(target, *pNamespace, nullptr))
        return false;
    std::vector<CJSScriptingClass*> classes;
    if (pNamespace == m_pScripting->GetGlobal())
        classes.push_back(m_pRootClass.get());
    for (const auto& pClass : pNamespace->GetClasses())
    {
        if (CJSScriptingClass* pRecord = DefineClass(pClass.get()))
            classes.push_back(pRecord);
    }
    for (CJSScriptingClass* pRecord : classes)
    {
        JS::RootedObject constructor(m_pContext, pRecord->GetConstructor());
        if (!JS_WrapObject(m_pContext, &constructor) ||
            !JS_DefineProperty(m_pContext, target, pRecord->GetName(), constructor, 0))
            return false;
    }
    return true;
}

CJSScriptingClass* CJSScripting::DefineClass(ReflectedClass* pClass)
{
    if (auto* pExisting = static_cast<CJSScriptingClass*>(pClass->GetLanguageData(GetId())))
        return pExisting;
    if (m_pContext == nullptr)
        return nullptr;
    CJSScriptingClass* pParent = pClass->GetBase() != nullptr ? DefineClass(pClass->GetBase()) : m_pRootClass.get();
    if (pParent == nullptr || pParent->GetPrototype() == nullptr)
    {
        LogError("no parent prototype");
        return nullptr;
    }
    CJSScriptingClass* pRecord = CreateClass(pClass, pClass->GetName(), pParent->GetPrototype());
    if (pRecord != nullptr && !pClass->SetLanguageData(GetId(), pRecord, CJSScriptingClass::Destroy))
    {
        delete pRecord;
        return nullptr;
    }
    return pRecord;
}

CJSScriptingClass* CJSScripting::CreateClass(ReflectedClass* pClass, const char* szName, JSObject* pParentPrototype)
{
    JSAutoRealm realm(m_pContext, GetFirstGlobal());
    auto pRecord = std::make_unique<CJSScriptingClass>(this, pClass, szName);
    JS::RootedObject parent(m_pContext,
                            pParentPrototype != nullptr ? pParentPrototype : JS::GetRealmObjectPrototype(m_pContext));
    JS::RootedObject prototype(m_pContext, JS_NewObjectWithGivenProto(m_pContext, pRecord->GetJSClass(), parent));
    unsigned int uiArgs = 0;
    if (pClass != nullptr && pClass->GetConstructor().m_Function.CanCall())
        uiArgs = static_cast<unsigned int>(pClass->GetConstructor().m_Function.CalcArgumentCount());
    JSFunction* pConstructor =
        prototype != nullptr ? js::NewFunctionWithReserved(m_pContext, Construct, uiArgs, JSFUN_CONSTRUCTOR, szName)
                             : nullptr;
    JS::RootedObject constructor(m_pContext, pConstructor != nullptr ? JS_GetFunctionObject(pConstructor) : nullptr);
    if (constructor == nullptr || !JS_LinkConstructorAndPrototype(m_pContext, constructor, prototype))
    {
        HandleError();
        return nullptr;
    }
    js::SetFunctionNativeReserved(constructor, 0, JS::PrivateValue(pRecord.get()));
    pRecord->SetObjects(m_pContext, prototype, constructor);
    if (pClass != nullptr && !FillClass(pRecord.get(), prototype))
    {
        HandleError();
        return nullptr;
    }
    return pRecord.release();
}

// Methods and properties on the prototype, static functions on the constructor.
bool CJSScripting::FillClass(CJSScriptingClass* pRecord, JS::HandleObject prototype)
{
    ReflectedClass* pClass = pRecord->GetClass();
    const char* szName = pRecord->GetName();
    JS::RootedObject constructor(m_pContext, pRecord->GetConstructor());
    auto defineFunction = [&](const char* szFunction, const ReflectedFunction* pFunction)
    {
        const ScriptFunction& function = pFunction->GetFunction();
        return DefineFunction(function.IsThisCall() ? prototype : constructor, szFunction, function,
                              pFunction->GetUser(), szName);
    };
    for (const auto& pFunction : pClass->GetFunctions())
    {
        if (!defineFunction(pFunction->GetName(), pFunction.get()))
            return false;
    }
    for (const auto& pAlias : pClass->GetAliases())
    {
        if (pAlias->GetFunction() != nullptr && !defineFunction(pAlias->GetName(), pAlias->GetFunction()))
            return false;
    }
    if (!DefineMembers(prototype, *pClass, szName))
        return false;
    const ReflectedClass::SHook& toString = pClass->GetToString();
    if (toString.m_Function.CanCall())
    {
        const SJSNativeTarget* pTarget = GetTarget(&toString.m_Function, toString.m_pUser, "toString", szName);
        JSFunction* pFunction = NewNative(pTarget, ThisNative, 0, "toString");
        JS::RootedObject function(m_pContext, pFunction != nullptr ? JS_GetFunctionObject(pFunction) : nullptr);
        if (function == nullptr || !JS_DefineProperty(m_pContext, prototype, "toString", function, 0))
            return false;
    }
    // Vectors can be indexed: v[0] is v.x.
    ReflectedNamespace* pGlobal = m_pScripting->GetGlobal();
    const char* rgComponents[] = {"x", "y", "z"};
    size_t uiComponents = pClass == pGlobal->GetVec2Class() ? 2 : pClass == pGlobal->GetVec3Class() ? 3 : 0;
    for (size_t i = 0; i < uiComponents; ++i)
    {
        ReflectedProperty* pProperty = pClass->GetProperty(rgComponents[i]);
        std::string strIndex = std::to_string(i);
        if (pProperty != nullptr && !DefineProperty(prototype, strIndex.c_str(), pProperty, szName))
            return false;
    }
    return true;
}

CJSReferenceable* CJSScripting::GetRecord(JSObject* pObject)
{
    return CJSReferenceable::FromWrapper(js::UncheckedUnwrap(pObject));
}

bool CJSScripting::WrapObject(CBaseObject* pObject, JS::MutableHandleValue value, JS::HandleObject)
{
    if (pObject == nullptr)
    {
        value.setNull();
        return true;
    }
    auto* pRecord = static_cast<CJSReferenceable*>(pObject->m_pJSUserData);
    JSObject* pWrapper = pRecord != nullptr ? pRecord->GetWrapper() : nullptr;
    if (pWrapper == nullptr)
    {
        ReflectedClass* pClass = pObject->GetReflectedClass();
        CJSScriptingClass* pJSClass = pClass != nullptr ? DefineClass(pClass) : nullptr;
        if (pJSClass == nullptr)
        {
            value.setNull();
            return true;
        }
        {
            JSAutoRealm realm(m_pContext, GetFirstGlobal());
            JS::RootedObject prototype(m_pContext, pJSClass->GetPrototype());
            pWrapper = JS_NewObjectWithGivenProto(m_pContext, pJSClass->GetJSClass(), prototype);
        }
        if (pWrapper == nullptr)
            return false;
        if (pRecord == nullptr)
        {
            pRecord = new CJSReferenceable(this, pObject, pJSClass);
            pObject->m_pJSUserData = pRecord;
        }
        pRecord->Attach(pWrapper);
    }
    if (pObject->GetRefCount() > 0)
        pRecord->Root(m_pContext);
    JS::ExposeObjectToActiveJS(pWrapper);
    value.setObject(*pWrapper);
    return JS_WrapValue(m_pContext, value);
}

bool CJSScripting::ThrowError(JSContext* pContext, const char* szFormat, ...)
{
    char szMessage[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szMessage, sizeof(szMessage), szFormat, args);
    va_end(args);
    // Natives of classes run in the first global's realm; the error is made in the calling script's realm, so that
    // it is one of that realm's errors (instanceof Error holds there).
    CJSScripting* pSelf = FromContext(pContext);
    CJSScriptEnvironment* pEnvironment = pSelf->GetCurrentEnvironment();
    JSObject* pGlobal = pEnvironment != nullptr ? pEnvironment->GetGlobal() : nullptr;
    if (pGlobal == nullptr)
    {
        JS_ReportErrorUTF8(pContext, "%s", szMessage);
        return false;
    }
    JSAutoRealm realm(pContext, pGlobal);
    JS_ReportErrorUTF8(pContext, "%s", szMessage);
    return false;
}

bool CJSScripting::CallNative(JSContext* pContext, JS::CallArgs& args, const SJSNativeTarget* pTarget,
                              CBaseObject* pThis)
{
    if (pTarget->m_pFunction == nullptr || !pTarget->m_pFunction->CanCall())
    {
        CJSScripting::ThrowError(pContext, "property '%s' readonly", pTarget->m_strName.c_str());
        return false;
    }
    CJSScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    CNativeCallFrame* pFrame = m_CallStack.EnterCall(pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr);
    CArgumentArray& arguments = pFrame->GetArguments();
    bool bResult = ReuseIntegerArguments(pFrame, args) || SetArguments(arguments, args);
    CNativeState& state = pFrame->GetState();
    if (pThis != nullptr)
        state.SetThis(pThis);
    if (bResult)
    {
        g_szError[0] = '\0';
        bResult = pTarget->m_pFunction->Call(&state, static_cast<int>(arguments.GetArrayCount()), pTarget->m_pUser);
        const CArgument* pFirst = bResult && state.m_RVal.GetArrayCount() > 0 ? state.m_RVal.GetAt(0) : nullptr;
        // Integers, the most common result, skip the general conversion.
        if (pFirst != nullptr && pFirst->GetType() == ARGUMENT_INTEGER)
            args.rval().setInt32(static_cast<const CArgumentInteger*>(pFirst)->GetValue());
        else if (pFirst != nullptr)
            bResult = GetJSValue(pFirst, args.rval());
        else if (bResult)
            args.rval().setUndefined();
        else if (!m_bAborting)
            CJSScripting::ThrowError(pContext, "%s", g_szError);
    }
    m_CallStack.LeaveCall(pFrame);
    // A script further in ran out of time: this one ends too, without an exception to catch.
    return bResult && !m_bAborting;
}

bool CJSScripting::SetArguments(CArgumentArray& arguments, const JS::CallArgs& args)
{
    m_CallStack.GetRecycler().Recycle(arguments);
    for (unsigned int i = 0; i < args.length(); ++i)
    {
        CArgument* pArgument = CreateArgument(args[i]);
        if (pArgument == nullptr)
            return false;
        arguments.AddAndOwn(pArgument);
    }
    return true;
}

// The previous call at this depth left as many plain integers as there are int32 values now: they take the new
// values in place. On a mismatch the caller rebuilds the arguments, so values set so far do not matter.
bool CJSScripting::ReuseIntegerArguments(CNativeCallFrame* pFrame, const JS::CallArgs& args)
{
    CArgumentArray& arguments = pFrame->GetArguments();
    if (!pFrame->HasReusableArguments() || args.length() == 0 || arguments.GetArrayCount() != args.length())
        return false;
    pFrame->SetReusableArguments(false);
    for (unsigned int i = 0; i < args.length(); ++i)
    {
        if (!args[i].isInt32())
            return false;
        static_cast<CArgumentInteger*>(arguments.GetAt(i))->SetValue(args[i].toInt32());
    }
    return true;
}

bool CJSScripting::GetFunctionValue(const CArgument* pArgument, JS::MutableHandleValue value)
{
    CFunction* pFunction = pArgument->ToFunction();
    if (pFunction == nullptr)
    {
        value.setNull();
        return true;
    }
    auto* pJSFunction = dynamic_cast<CJSFunction*>(pFunction);
    if (pJSFunction != nullptr && pJSFunction->GetScripting() == this && pJSFunction->GetFunction() != nullptr)
    {
        value.setObject(*pJSFunction->GetFunction());
        return JS_WrapValue(m_pContext, value);
    }
    JS::RootedValue wrapper(m_pContext);
    if (!WrapObject(pFunction, &wrapper))
        return false;
    if (!wrapper.isObject())
    {
        value.setNull();
        return true;
    }
    const SJSNativeTarget* pTarget = GetTarget(&GetCallbackFunction(), nullptr, "", "");
    JSFunction* pNative = NewNative(pTarget, FunctionValueNative, 0, "");
    if (pNative == nullptr)
        return false;
    js::SetFunctionNativeReserved(JS_GetFunctionObject(pNative), 1, wrapper);
    value.setObject(*JS_GetFunctionObject(pNative));
    return true;
}

bool CJSScripting::GetJSValue(const CArgument* pArgument, JS::MutableHandleValue value, unsigned int uiDepth)
{
    if (pArgument == nullptr || uiDepth > CArgument::MAX_NESTING)
    {
        value.setUndefined();
        return true;
    }
    switch (pArgument->GetType())
    {
    case ARGUMENT_NIL:
        value.setNull();
        return true;
    case ARGUMENT_BOOLEAN:
        value.setBoolean(pArgument->ToBoolean());
        return true;
    case ARGUMENT_STRING:
    {
        const auto* pString = static_cast<const CArgumentByteBuffer*>(pArgument);
        JSString* pText = NewString(m_pContext, pString->GetData(), pString->GetLength());
        if (pText == nullptr)
            return false;
        value.setString(pText);
        return true;
    }
    case ARGUMENT_INTEGER:
        value.setInt32(static_cast<const CArgumentInteger*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_LONGINTEGER:
        value.setNumber(static_cast<double>(static_cast<const CArgumentLongInteger*>(pArgument)->GetValue()));
        return true;
    case ARGUMENT_FLOAT:
        value.setNumber(static_cast<double>(static_cast<const CArgumentFloat*>(pArgument)->GetValue()));
        return true;
    case ARGUMENT_DOUBLE:
        value.setNumber(static_cast<const CArgumentDouble*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT:
        return WrapObject(pArgument->ToObject(), value);
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
    {
        Strong<CBaseObject> pObject(Reflection::ToObject(pArgument, m_pScripting));
        return WrapObject(pObject, value);
    }
    case ARGUMENT_JSVALUE:
    {
        JSObject* pObject = static_cast<const CArgumentJSValue*>(pArgument)->GetObject();
        if (pObject == nullptr)
        {
            value.setUndefined();
            return true;
        }
        value.setObject(*pObject);
        return JS_WrapValue(m_pContext, value);
    }
    case ARGUMENT_ARRAY:
    {
        const auto* pArray = static_cast<const CArgumentArray*>(pArgument);
        JS::RootedObject array(m_pContext, JS::NewArrayObject(m_pContext, pArray->GetArrayCount()));
        JS::RootedValue element(m_pContext);
        for (size_t i = 0; array != nullptr && i < pArray->GetArrayCount(); ++i)
        {
            if (!GetJSValue(pArray->GetAt(i), &element, uiDepth + 1) ||
                !JS_SetElement(m_pContext, array, static_cast<uint32_t>(i), element))
                return false;
        }
        if (array == nullptr)
            return false;
        value.setObject(*array);
        return true;
    }
    case ARGUMENT_MAP:
    {
        JS::RootedObject map(m_pContext, JS_NewPlainObject(m_pContext));
        if (map == nullptr)
            return false;
        JS::RootedValue entry(m_pContext);
        JS::RootedString key(m_pContext);
        JS::RootedId id(m_pContext);
        for (const auto& [strKey, pValue] : static_cast<const CArgumentMap*>(pArgument)->GetMap())
        {
            key = NewString(m_pContext, strKey.data(), strKey.size());
            if (key == nullptr || !JS_StringToId(m_pContext, key, &id) || !GetJSValue(pValue, &entry, uiDepth + 1) ||
                !JS_DefinePropertyById(m_pContext, map, id, entry, JSPROP_ENUMERATE))
                return false;
        }
        value.setObject(*map);
        return true;
    }
    case ARGUMENT_FUNCTION:
        return GetFunctionValue(pArgument, value);
    case ARGUMENT_BYTES:
    {
        const auto* pBytes = static_cast<const CArgumentByteBuffer*>(pArgument);
        JSObject* pBuffer = JS::NewArrayBuffer(m_pContext, pBytes->GetLength());
        if (pBuffer == nullptr)
            return false;
        if (pBytes->GetLength() > 0)
        {
            JS::AutoCheckCannotGC noGC;
            bool bShared = false;
            memcpy(JS::GetArrayBufferData(pBuffer, &bShared, noGC), pBytes->GetData(), pBytes->GetLength());
        }
        value.setObject(*pBuffer);
        return true;
    }
    default:
        value.setUndefined();
        return true;
    }
}

CArgument* CJSScripting::CreateArgument(JS::HandleValue value, unsigned int uiDepth)
{
    if (value.isInt32())
        return m_CallStack.GetRecycler().CreateInteger(value.toInt32());
    if (value.isDouble())
        return m_CallStack.GetRecycler().CreateDouble(value.toDouble());
    if (value.isUndefined())
        return CArgument::CreateUndefined();
    if (value.isNull())
        return CArgument::CreateNull();
    if (value.isBoolean())
        return new CArgumentBoolean(value.toBoolean());
    if (value.isString())
    {
        std::string strText;
        if (!StringToUTF8(m_pContext, value.toString(), strText))
            return nullptr;
        return new CArgumentString(strText);
    }
    if (value.isObject())
    {
        JS::RootedObject object(m_pContext, &value.toObject());
        return CreateObjectArgument(object, uiDepth);
    }
    return CArgument::CreateUndefined();
}

CArgument* CJSScripting::CreateObjectArgument(JS::HandleObject object, unsigned int uiDepth)
{
    if (uiDepth >= CArgument::MAX_NESTING)
        return CArgument::CreateUndefined();
    JS::RootedObject target(m_pContext, js::UncheckedUnwrap(object));
    if (CJSScriptingClass::IsBindingObject(target))
    {
        CJSReferenceable* pRecord = CJSReferenceable::FromWrapper(target);
        CBaseObject* pObject = pRecord != nullptr ? pRecord->GetObject() : nullptr;
        return pObject != nullptr ? Reflection::ToArgument(pObject, m_pScripting) : CArgument::CreateUndefined();
    }
    if (JS::IsCallable(target))
    {
        // A function that came from another language goes back as itself.
        if (JS_IsNativeFunction(target, FunctionValueNative))
        {
            const JS::Value& wrapper = js::GetFunctionNativeReserved(target, 1);
            CJSReferenceable* pRecord = wrapper.isObject() ? GetRecord(&wrapper.toObject()) : nullptr;
            if (auto* pFunction = dynamic_cast<CFunction*>(pRecord != nullptr ? pRecord->GetObject() : nullptr))
                return new CArgumentFunction(pFunction);
        }
        CJSScriptEnvironment* pEnvironment = EnvironmentOf(target);
        Strong<CJSFunction> pFunction(
            new CJSFunction(this, pEnvironment != nullptr ? pEnvironment : GetCurrentEnvironment(), target));
        return new CArgumentFunction(pFunction);
    }
    if (JS::IsArrayBufferObject(target))
    {
        size_t uiLength = 0;
        bool bShared = false;
        uint8_t* pData = nullptr;
        JS::GetArrayBufferLengthAndData(target, &uiLength, &bShared, &pData);
        return pData != nullptr ? new CArgumentBytes(pData, uiLength) : CArgument::CreateUndefined();
    }
    bool bArray = false;
    if (!JS::IsArrayObject(m_pContext, object, &bArray))
        return nullptr;
    if (!bArray)
        return new CArgumentJSValue(m_pContext, target);
    uint32_t uiLength = 0;
    if (!JS::GetArrayLength(m_pContext, object, &uiLength))
        return nullptr;
    uiLength = std::min(uiLength, MAX_ARRAY_ELEMENTS);
    Strong<CArgumentArray> pArray(new CArgumentArray(uiLength));
    JS::RootedValue element(m_pContext);
    for (uint32_t i = 0; i < uiLength; ++i)
    {
        if (!JS_GetElement(m_pContext, object, i, &element))
            return nullptr;
        CArgument* pValue = CreateArgument(element, uiDepth + 1);
        if (pValue == nullptr)
            return nullptr;
        pArray->AddAndOwn(pValue);
    }
    return pArray.Detach();
}

void CJSScripting::AddJSValue(CArgumentArray* pArray, JS::HandleValue value)
{
    CArgument* pValue = CreateArgument(value);
    pArray->AddAndOwn(pValue != nullptr ? pValue : CArgument::CreateUndefined());
}

} // namespace Orvane3D
