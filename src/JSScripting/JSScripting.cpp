/*
 * Connects the engine's scripting layer to the SpiderMonkey JavaScript engine. One context and a
 * first global are created on the first CreateEnvironment, and reflected classes are defined in
 * that context. Values are converted both ways between CArgument trees and JS values, and native
 * objects are exposed through wrapper objects whose CJSReferenceable records live in m_Records.
 * EnterScript and LeaveScript must be paired: they keep a stack of running environments, arm a
 * watchdog at the outermost entry, run queued promise jobs, report unhandled rejections, delete
 * records queued in m_PendingDeletion and recover memory after aborts. The interrupt callback ends
 * a script that exceeds the guard's time or memory budget, with no exception the script could
 * catch.
 */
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
#include "Scripting/ResourceTimeScope.h"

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

// Runs the process-wide engine setup once. s_bInitialised is set only on success, so after a
// failure a later call tries again.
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
    // Reached at most once, because the flag makes later calls return early, so shutdown is
    // registered a single time.
    std::atexit([] { JS_ShutDown(); });
    return true;
}

// The UTF-8 text of a string, embedded zeros kept.
bool StringToUTF8(JSContext* pContext, JSString* pString, std::string& strText)
{
    // The deflate calls below need a flat string. A rope is flattened here, and if that fails the
    // function returns false.
    JSLinearString* pLinear = JS_EnsureLinearString(pContext, pString);
    if (pLinear == nullptr)
        return false;
    // The buffer is sized to the exact UTF-8 byte count first, so the deflation fills it
    // completely. For example, "é" gives 2 bytes.
    strText.resize(JS::GetDeflatedUTF8StringLength(pLinear));
    JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(strText.data(), strText.size()));
    return true;
}

// Decodes the bytes as UTF-8. If that fails, the pending exception is cleared and each byte is
// copied as one character, so the result is null only when that second copy fails as well.
JSString* NewString(JSContext* pContext, const char* pText, size_t uiLength)
{
    if (JSString* pString = JS_NewStringCopyUTF8N(pContext, JS::UTF8Chars(pText, uiLength)))
        return pString;
    // Not UTF-8: the bytes as they are.
    JS_ClearPendingException(pContext);
    return JS_NewStringCopyN(pContext, pText, uiLength);
}
} // namespace

// No engine is created here. The context is made later, when InitialiseEngine runs from the first
// CreateEnvironment.
CJSScripting::CJSScripting(CScripting* pScripting)
    : CScriptingVM(pScripting, "SpiderMonkey"), m_CallStack(pScripting), m_Builder(this)
{
}

// DestroyEngine also handles the case where no context was ever created.
CJSScripting::~CJSScripting()
{
    DestroyEngine();
}

// Works for contexts made by InitialiseEngine, which stores this object as the context's private
// data.
CJSScripting* CJSScripting::FromContext(JSContext* pContext)
{
    return static_cast<CJSScripting*>(JS_GetContextPrivate(pContext));
}

// Null before InitialiseEngine creates the first global and after DestroyEngine resets it.
JSObject* CJSScripting::GetFirstGlobal() const
{
    return m_pFirstGlobal != nullptr ? m_pFirstGlobal->get() : nullptr;
}

// Steps run in a set order. The private pointer and callbacks are installed before the first
// global exists, because the callbacks reach this object through FromContext. The first global's
// realm is where class prototypes and new wrappers are later made.
bool CJSScripting::InitialiseEngine()
{
    if (!InitialiseProcess())
        return false;
    // The heap size given here is replaced by ApplyMemoryLimit a few steps later.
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
    // Must come before anything that can call back into this object.
    JS_SetContextPrivate(m_pContext, this);
    if (!JS::InitSelfHostedCode(m_pContext))
    {
        LogError("Could not initialise the JavaScript self-hosted code");
        JS_DestroyContext(m_pContext);
        m_pContext = nullptr;
        return false;
    }
    // The queue is owned here. DestroyEngine unsets it on the context before destroying the
    // context, and frees it afterwards.
    m_pJobQueue = std::make_unique<CJSJobQueue>(this);
    JS::SetJobQueue(m_pContext, m_pJobQueue.get());
    // An unhandled rejection is recorded, a handler attached later removes the record, and
    // whatever remains is reported when the outermost entry ends.
    JS::SetPromiseRejectionTrackerCallback(m_pContext, &CJSScripting::RejectionTracker, this);
    // During collections, WeakPointerCallback lets each record update its weak pointer to its
    // wrapper.
    JS_AddWeakPointerCompartmentCallback(m_pContext, &CJSScripting::WeakPointerCallback, this);
    // InterruptCallback decides, on each interrupt, whether the running script may continue.
    JS_AddInterruptCallback(m_pContext, &CJSScripting::InterruptCallback);
    // Also when the script catches the error: what it piled up is garbage once the entry ends.
    JS::SetOutOfMemoryCallback(
        m_pContext, [](JSContext*, void* pData) { static_cast<CJSScripting*>(pData)->m_bMemoryError = true; }, this);
    // Caps the heap at the guard's current memory limit. EnterScript repeats this at each
    // outermost entry, so a changed limit takes effect there.
    ApplyMemoryLimit();

    JS::RealmOptions options;
    // The first global gets a compartment of its own. WeakPointerCallback recognises that
    // compartment as the one holding the wrappers.
    options.creationOptions().setNewCompartmentAndZone();
    JS::RootedObject global(m_pContext, JS_NewGlobalObject(m_pContext, JSLibrary::GetGlobalClass(), nullptr,
                                                           JS::FireOnNewGlobalHook, options));
    if (global == nullptr)
    {
        LogError("Could not create the first JavaScript global");
        return false;
    }
    // The persistent root keeps the first global alive across collections until DestroyEngine
    // resets it, which happens before the context is destroyed.
    m_pFirstGlobal = std::make_unique<JS::PersistentRootedObject>(m_pContext, global);
    {
        // Standard classes must be set up inside the global's realm.
        JSAutoRealm realm(m_pContext, global);
        if (!JS::InitRealmStandardClasses(m_pContext))
            return false;
    }
    // The root class has no reflected class and no parent. The engine counts as ready only once it
    // exists.
    m_pRootClass.reset(m_Builder.CreateClass(nullptr, "Referenceable", nullptr));
    return m_pRootClass != nullptr;
}

// The watchdog stops first, so no interrupt arrives during teardown. Environments and records are
// released next. All persistent roots (the first global and class objects) are dropped before
// JS_DestroyContext, because they must not outlive their context.
void CJSScripting::DestroyEngine()
{
    m_Watchdog.Stop();
    if (m_pContext == nullptr)
    {
        // Even without a context, language data stored under this VM's id is removed.
        m_pScripting->GetGlobal()->RemoveLanguageData(GetId());
        return;
    }
    // The loop runs over a copy, so it stays valid if Detach changes m_Environments.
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
        // The record is taken out of the set before it is detached and deleted, so the loop never
        // meets a freed record.
        CJSReferenceable* pRecord = *m_Records.begin();
        m_Records.erase(m_Records.begin());
        CBaseObject* pObject = pRecord->GetObject();
        pRecord->Detach();
        // The object's pointer is cleared only when it still refers to this record.
        if (pObject->m_pJSUserData == pRecord)
            pObject->m_pJSUserData = nullptr;
        delete pRecord;
        // A count of zero once the record is gone means only the wrapper was holding the object.
        if (pObject->GetRefCount() == 0)
            pObject->Obliterate();
    }
    m_pScripting->GetGlobal()->RemoveLanguageData(GetId());
    m_CallStack.Clear();
    if (m_pRootClass != nullptr)
        m_pRootClass->ClearObjects();
    m_pFirstGlobal.reset();
    // The queue is unset before the context goes away; the queue object itself is freed just
    // after.
    JS::SetJobQueue(m_pContext, nullptr);
    JS_DestroyContext(m_pContext);
    m_pContext = nullptr;
    m_pJobQueue.reset();
    m_pRootClass.reset();
    // Retired classes are freed only here, after the context that held objects of their JSClass is
    // gone.
    m_RetiredClasses.clear();
    m_Builder.Clear();
}

// Returns true without defining anything while there is no context. m_bClassesDefined keeps the
// result, so CreateEnvironment tries again on a later call if a definition failed.
bool CJSScripting::DefineClasses()
{
    // Classes are defined in the context, which comes with the first environment.
    if (m_pContext == nullptr)
        return true;
    m_bClassesDefined = m_pScripting->GetGlobal()->ForEachClass([this](ReflectedClass* pClass)
                                                                { return DefineClass(pClass) != nullptr; });
    return m_bClassesDefined;
}

// Drops the prototype and constructor roots now but keeps the class until DestroyEngine, because
// objects still refer to the JSClass held inside it.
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
    // Finalisers run during the collection above, and records queued meanwhile are deleted here,
    // outside the collector.
    DeletePendingRecords();
}

// Creates the engine on first use and defines classes until that succeeds. Returns null when the
// engine cannot be created.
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
    // This is the innermost entry. It can be null, because EnterScript accepts a null environment.
    return m_RunningEnvironments.empty() ? nullptr : m_RunningEnvironments.back();
}

CJSScriptEnvironment* CJSScripting::EnvironmentOf(JSObject* pObject)
{
    // Reads the environment stored as the compartment's private data. Where none is stored the
    // result is null, and CreateObjectArgument then falls back to the current environment.
    return static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(JS::GetCompartment(pObject)));
}

// Returns false and pushes nothing while an abort is unwinding or when there is no context, so
// LeaveScript must follow only a true result. Each entry pushes an environment and a resource time
// scope and enters the guard.
bool CJSScripting::EnterScript(CJSScriptEnvironment* pEnvironment)
{
    if (m_bAborting || m_pContext == nullptr)
        return false;
    if (m_uiEntryDepth == 0)
        ApplyMemoryLimit();
    // The reference keeps the environment alive while its code runs. LeaveScript releases it.
    if (pEnvironment != nullptr)
        pEnvironment->AddRef();
    m_RunningEnvironments.push_back(pEnvironment);
    m_ResourceTimes.emplace_back(pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr);
    CScriptGuard& guard = m_pScripting->GetGuard();
    guard.Enter();
    // The watchdog is armed only at the outermost entry, and only when a timeout or memory limit
    // is set. With timeout 5000 and elapsed 4200, it gets 800. With elapsed 6000, it gets 1
    // instead of 0, since 0 would mean no timeout.
    if (m_uiEntryDepth++ == 0 && (guard.GetTimeout() != 0 || guard.GetMemoryLimit() != 0))
    {
        uint32_t uiElapsed = guard.GetElapsed();
        uint32_t uiLeft = guard.GetTimeout() > uiElapsed ? guard.GetTimeout() - uiElapsed : 1;
        m_Watchdog.Arm(m_pContext, guard.GetTimeout() != 0 ? uiLeft : 0, guard.GetMemoryLimit());
    }
    return true;
}

void CJSScripting::LeaveScript()
{
    // The promise jobs an entry queued run inside it, as nested entries that share its budget; an aborted entry's
    // jobs are dropped with it, or a script that awaits in a loop would go on for ever.
    if (m_uiEntryDepth == 1)
    {
        // The jobs may abort, so the flag is checked again afterwards and any jobs still queued
        // are dropped.
        if (!m_bAborting)
            m_pJobQueue->runJobs(m_pContext);
        if (m_bAborting)
            m_pJobQueue->Clear();
    }
    m_pScripting->GetGuard().Leave();
    m_ResourceTimes.pop_back();
    CJSScriptEnvironment* pEnvironment = m_RunningEnvironments.back();
    m_RunningEnvironments.pop_back();
    // When the outermost entry ends, the abort state is reset, rejections left by the whole entry
    // and its jobs are reported once, queued records are deleted, and memory is recovered after an
    // abort or memory error.
    if (--m_uiEntryDepth == 0)
    {
        m_Watchdog.Disarm();
        // What an aborted call piled up is garbage now, as after a memory error.
        bool bAborted = m_bAborting;
        m_bAborting = false;
        ReportRejections();
        DeletePendingRecords();
        if (m_bMemoryError || bAborted)
            RecoverMemory();
    }
    // Released last, after all the work above that may still use the environment.
    if (pEnvironment != nullptr)
        pEnvironment->Release();
}

void CJSScripting::ApplyMemoryLimit()
{
    // A limit of 0 means none. Because JSGC_MAX_BYTES takes a 32-bit value, both 0 and limits
    // above UINT32_MAX become UINT32_MAX; for example, 6 GiB becomes 4 GiB minus one byte. An
    // unchanged limit skips the call.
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
    // The flag is cleared first, so a memory error raised during the recovery itself is recorded
    // again.
    m_bMemoryError = false;
    // A shrinking collection hands the emptied chunks back as well.
    JS::PrepareForFullGC(m_pContext);
    JS::NonIncrementalGC(m_pContext, JS::GCOptions::Shrink, JS::GCReason::API);
    DeletePendingRecords();
    CScriptGuard::ReleaseFreedMemory();
}

// Returning false ends the script; returning true lets it continue. Outside any entry the script
// always continues, and once an abort has begun, every later interrupt also ends it. A memory
// overrun sets m_bMemoryError so that LeaveScript recovers memory. Only a timeout is noted against
// the resource, and its message is built from TIMEOUT_MESSAGE with the elapsed time.
bool CJSScripting::InterruptCallback(JSContext* pContext)
{
    CJSScripting* pSelf = FromContext(pContext);
    CScriptGuard& guard = pSelf->m_pScripting->GetGuard();
    if (pSelf->m_bAborting)
        return false;
    bool bOverMemory = pSelf->m_uiEntryDepth != 0 && pSelf->m_Watchdog.IsOverMemory();
    if (pSelf->m_uiEntryDepth == 0 || (!guard.IsOverBudget() && !bOverMemory))
        return true;
    pSelf->m_bAborting = true;
    CJSScriptEnvironment* pEnvironment = pSelf->GetCurrentEnvironment();
    CResource* pResource = pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr;
    JS::AutoFilename file;
    unsigned int uiLine = 0;
    char szWhere[512] = "";
    // Adds a "file:line: " prefix when a scripted caller can be found.
    if (JS::DescribeScriptedCaller(pContext, &file, &uiLine) && file.get() != nullptr)
        snprintf(szWhere, sizeof(szWhere), "%s:%u: ", file.get(), uiLine);
    // Used as the message for a memory overrun; a timeout overwrites it below.
    char szMessage[64] = "out of memory";
    if (bOverMemory)
        pSelf->m_bMemoryError = true;
    else
    {
        snprintf(szMessage, sizeof(szMessage), CScriptGuard::TIMEOUT_MESSAGE, static_cast<int>(guard.GetElapsed()));
        guard.NoteAbort(pResource);
    }
    LogError("%s: %s%s", pResource != nullptr ? pResource->GetName().c_str() : "?", szWhere, szMessage);
    // No exception: the script ends without running its catch or finally blocks.
    return false;
}

// Called for each compartment. Only the first global's compartment is handled, because WrapObject
// creates every wrapper in that realm.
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

// A promise that was rejected and then handled before reporting is removed from the list. A
// handled promise that is not listed, for example one already reported, is ignored.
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
    // The list is swapped out first. HandleError can run script code, so rejections tracked during
    // reporting go into a fresh list instead of the one being iterated.
    rejections.swap(m_Rejections);
    for (const auto& pPromise : rejections)
    {
        // The promise's result is read inside the promise's own realm.
        JSAutoRealm realm(m_pContext, pPromise->get());
        JS::RootedValue reason(m_pContext, JS::GetPromiseResult(*pPromise));
        HandleError(reason);
    }
}

void CJSScripting::HandleError()
{
    // Does nothing when no exception is pending. If the exception cannot be stolen, it is simply
    // cleared.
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
    // WithSideEffects allows converting the value to a string to run script code, such as a
    // toString method. Any exception from that is cleared instead of reported.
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

// Removes the record from both sets, so neither DeletePendingRecords nor DestroyEngine deletes it
// again.
void CJSScripting::RemoveRecord(CJSReferenceable* pRecord)
{
    m_Records.erase(pRecord);
    m_PendingDeletion.erase(pRecord);
}

void CJSScripting::DeletePendingRecords()
{
    // Guards against re-entry. If deleting or obliterating leads back here, the nested call
    // returns and the outer loop carries on with the set. Each record is erased before it is
    // deleted.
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

bool CJSScripting::ExposeNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace)
{
    return m_Builder.ExposeNamespace(target, pNamespace);
}

CJSScriptingClass* CJSScripting::DefineClass(ReflectedClass* pClass)
{
    return m_Builder.DefineClass(pClass);
}

CJSReferenceable* CJSScripting::GetRecord(JSObject* pObject)
{
    // Unwraps cross-compartment wrappers, so that an object seen from an environment's compartment
    // maps to the record of its wrapper in the first global's compartment.
    return CJSReferenceable::FromWrapper(js::UncheckedUnwrap(pObject));
}

// Each native object gets one wrapper, reused for as long as it lives. A new wrapper is made in
// the first global's realm with its class prototype, and its record is created once and stored in
// m_pJSUserData. A null object, or one whose class cannot be defined, gives a null value and true.
// JS_WrapValue then adapts the value to the caller's compartment.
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
    // The record is rooted only while native owners hold the object; otherwise the wrapper lives
    // only as long as scripts reach it.
    if (pObject->GetRefCount() > 0)
        pRecord->Root(m_pContext);
    // Needed when handing out an object reached through a weak pointer, so the collector treats it
    // as live.
    JS::ExposeObjectToActiveJS(pWrapper);
    value.setObject(*pWrapper);
    return JS_WrapValue(m_pContext, value);
}

// Always returns false, so natives can return its result directly. The message is cut to 4095
// bytes and passed as an argument to "%s", so it is never read as a format string.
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

// Pushes a frame tied to the current resource, fills its arguments, and calls the function with
// the frame's state. Only the first result is converted; a call with no results gives undefined. A
// failure throws g_szError, except during an abort. The frame is left whether or not the call ran.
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
    // Fast path first. If it reports a mismatch, SetArguments rebuilds the whole array.
    bool bResult = ReuseIntegerArguments(pFrame, args) || SetArguments(arguments, args);
    CNativeState& state = pFrame->GetState();
    if (pThis != nullptr)
        state.SetThis(pThis);
    if (bResult)
    {
        // Cleared so that a failing native which sets no message does not throw a stale message.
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
    // The previous call's arguments are recycled first. A conversion that fails returns false with
    // the array only partly filled, and CallNative then skips the call.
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
    // Reuse needs the frame's flag, at least one argument and the same count. The flag is cleared
    // here whatever the outcome. For example, f(1,2) followed by f(3,4) reuses the array, while
    // f(3,"a") fails on the second value and is rebuilt.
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

// A value that is not a function becomes null. A JS function belonging to this VM goes back as its
// own object; any other function is wrapped as a native object and turned into a callable by the
// builder.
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
    JSObject* pNative = m_Builder.NewFunctionValue(wrapper);
    if (pNative == nullptr)
        return false;
    value.setObject(*pNative);
    return true;
}

// Past MAX_NESTING levels, nested values become undefined instead of going deeper. Long integers
// become doubles, so values beyond 2^53 lose precision.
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
        // Vectors and matrices are turned into reflected objects and wrapped. The Strong reference
        // holds each one while it is wrapped.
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
            // Keys go through NewString, so keys that are not UTF-8 still become property names.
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
        // A zero-length buffer skips the copy. AutoCheckCannotGC asserts that no collection moves
        // the data while the raw pointer is in use.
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

// Returns null only when an engine call fails, as when flattening a string. Other value kinds
// without a case of their own, such as symbols, become undefined.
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
    // The nesting limit is checked here, so deeply nested arrays end in undefined.
    if (uiDepth >= CArgument::MAX_NESTING)
        return CArgument::CreateUndefined();
    // Bound wrappers become their native objects, callables become functions, ArrayBuffers become
    // bytes, and other non-array objects are kept as JS values. Arrays are read element by
    // element.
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
        if (CJSApiBuilder::IsFunctionValue(target))
        {
            // Reserved slot 1 holds the wrapper of the foreign function object; its record yields
            // the CFunction.
            const JS::Value& wrapper = js::GetFunctionNativeReserved(target, 1);
            CJSReferenceable* pRecord = wrapper.isObject() ? GetRecord(&wrapper.toObject()) : nullptr;
            if (auto* pFunction = dynamic_cast<CFunction*>(pRecord != nullptr ? pRecord->GetObject() : nullptr))
                return new CArgumentFunction(pFunction);
        }
        // The function is tied to the environment of the compartment it came from, or else to the
        // environment currently running.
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
    // Longer arrays are cut. An array of 2,000,000 elements gives its first 1,048,576.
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
    // Hands ownership to the caller. On any early return, the Strong reference releases the
    // partial array.
    return pArray.Detach();
}

void CJSScripting::AddJSValue(CArgumentArray* pArray, JS::HandleValue value)
{
    // A failed conversion is stored as undefined, so the array never receives a null entry.
    CArgument* pValue = CreateArgument(value);
    pArray->AddAndOwn(pValue != nullptr ? pValue : CArgument::CreateUndefined());
}

} // namespace Orvane3D
