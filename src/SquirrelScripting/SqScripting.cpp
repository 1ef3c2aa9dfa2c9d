/*
 * Binds the engine's reflection to one Squirrel state. Reflected classes become locked native
 * classes, and namespaces become tables with property delegates. Every member is a native closure
 * whose free variables point at the ScriptFunction and its user data, so each script call reaches
 * CallReflected. CallReflected converts arguments with ToArgument, calls through a native call
 * frame and converts the result back with ToValue. An engine object has at most one script
 * instance, tracked through a CSqScriptReference in the object. A stack of running environments
 * decides which constant table the state uses, and CallGuarded caps memory during script runs and
 * recovers it afterwards.
 */
#include "SquirrelScripting/SqScripting.h"

#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "Engine/StackReportLimit.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceTimeScope.h"
#include "SquirrelScripting/ArgumentSqRef.h"
#include "SquirrelScripting/SqClass.h"
#include "SquirrelScripting/SqFunction.h"
#include "SquirrelScripting/SqLibrary.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScriptReference.h"

#include "Blob.h"
#include "SqAlloc.h"
#include "SqApi.h"
#include "SqStdLib.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace Orvane3D
{

namespace
{
// The print and error functions format into buffers of this size.
constexpr size_t OUTPUT_BUFFER_SIZE = 4096;
// Larger arrays are cut when they become array values.
constexpr size_t MAX_ARRAY_ELEMENTS = 1u << 20;

// Any value that is not a string reads as an empty view.
std::string_view ToView(const Sq::Value& value)
{
    return value.IsString() ? value.Str()->View() : std::string_view();
}

void LogText(eLogType type, std::string_view text)
{
    // Cut to 4095 bytes; "%.*s" with an explicit length needs no terminator in the view.
    if (text.size() >= OUTPUT_BUFFER_SIZE)
        text = text.substr(0, OUTPUT_BUFFER_SIZE - 1);
    LogMessage(type, "%.*s", static_cast<int>(text.size()), text.data());
}

// uiFirst skips leading frames, such as the handler's own frame. Frames are numbered from 1 after
// the skip. Hidden frames are counted once, by a notice at the first hidden position.
void LogStackDump(const std::vector<Sq::StackInfo>& stack, size_t uiFirst)
{
    LogMessage(LOG_ERROR, "Stack Dump:");
    char szLine[OUTPUT_BUFFER_SIZE];
    size_t uiCount = stack.size() > uiFirst ? stack.size() - uiFirst : 0;
    for (size_t i = uiFirst; i < stack.size(); ++i)
    {
        if (!CStackReportLimit::IsShown(i - uiFirst, uiCount))
        {
            if (i - uiFirst == CStackReportLimit::FIRST_FRAMES)
                LogMessage(LOG_ERROR, "... %zu frames not shown ...", CStackReportLimit::GetOmitted(uiCount));
            continue;
        }
        const Sq::StackInfo& frame = stack[i];
        int iLength =
            snprintf(szLine, sizeof(szLine), "[%d]: function [%s()] %s line [%d]\n", static_cast<int>(i - uiFirst + 1),
                     frame.m_sFunction.empty() ? "unknown_function" : frame.m_sFunction.c_str(),
                     frame.m_sSource.empty() ? "unknown_source_file" : frame.m_sSource.c_str(), frame.m_iLine);
        // snprintf returns the length it would have written, so a truncated line is clamped to the
        // buffer minus its terminator, and a negative result becomes 0.
        size_t uiLength = iLength > 0 ? std::min<size_t>(static_cast<size_t>(iLength), sizeof(szLine) - 1) : 0;
        // The log ends each line itself.
        if (uiLength > 0 && szLine[uiLength - 1] == '\n')
            --uiLength;
        LogText(LOG_ERROR, std::string_view(szLine, uiLength));
    }
}

void* OuterPointer(Sq::CVM& vm, size_t uiIndex)
{
    // Native closures made here carry raw pointers as free variables (see Pointer); this reads
    // free variable uiIndex back as a pointer.
    return vm.Outer(uiIndex).m_p;
}

Sq::Value Pointer(const void* p)
{
    // User-pointer values hold a non-const pointer; the pointed-to data is only read back through
    // casts at the call sites.
    return Sq::Value::FromUserPointer(const_cast<void*>(p));
}

// The runtime-error handler: the message, then the call stack from the failing function outward (level 0 is the
// handler itself).
Sq::Int SqErrorHandler(Sq::CVM& vm)
{
    CSqScripting* pVM = CSqScripting::FromVM(vm);
    // Counted so that ReportError, which sees the count change, does not log the same failure a
    // second time.
    pVM->CountReportedError();
    // With two or more arguments the second one holds the error; otherwise the first one does.
    const Sq::Value& error = vm.ArgCount() >= 2 ? vm.Arg(2) : vm.Arg(1);
    if (error.IsString())
        LogMessage(LOG_ERROR, "sqvm: %s.", std::string(ToView(error)).c_str());
    LogStackDump(vm.CallStack(), 1);
    return 0;
}

Sq::Int SqStaticFunction(Sq::CVM& vm)
{
    // Free variable 0 is the ScriptFunction and 1 is its user pointer. Script arguments start at
    // stack index 2, past the call's this.
    return CSqScripting::FromVM(vm)->CallReflected(vm, static_cast<const ScriptFunction*>(OuterPointer(vm, 0)),
                                                   OuterPointer(vm, 1), CSqScripting::eCallMode::STATIC, 2);
}

Sq::Int SqThisFunction(Sq::CVM& vm)
{
    return CSqScripting::FromVM(vm)->CallReflected(vm, static_cast<const ScriptFunction*>(OuterPointer(vm, 0)),
                                                   OuterPointer(vm, 1), CSqScripting::eCallMode::THISCALL, 2);
}

Sq::Int SqConstructor(Sq::CVM& vm)
{
    return CSqScripting::FromVM(vm)->CallReflected(vm, static_cast<const ScriptFunction*>(OuterPointer(vm, 0)),
                                                   OuterPointer(vm, 1), CSqScripting::eCallMode::CONSTRUCT, 2);
}

// _cloned(original): the new instance (the call's 'this') gets the clone hook's object.
Sq::Int SqCloned(Sq::CVM& vm)
{
    // iFirst is past the last argument, so the hook gets no arguments; CallReflected instead takes
    // the original at index 2 as this.
    return CSqScripting::FromVM(vm)->CallReflected(vm, static_cast<const ScriptFunction*>(OuterPointer(vm, 0)),
                                                   OuterPointer(vm, 1), CSqScripting::eCallMode::CLONE,
                                                   vm.ArgCount() + 1);
}

Sq::Int SqRaise(Sq::CVM& vm)
{
    // Free variable 0 is the message text.
    return vm.Error(static_cast<const char*>(OuterPointer(vm, 0)));
}

// Engine classes are shared by every environment: no script may add or replace their members.
Sq::Int SqReadOnlyClass(Sq::CVM& vm)
{
    return vm.Error(std::string("class '") + static_cast<ReflectedClass*>(OuterPointer(vm, 0))->GetName() +
                    "' is read-only");
}

Sq::Int SqTypeOf(Sq::CVM& vm)
{
    // typeof on an instance gives the reflected class name.
    return vm.Return(vm.NewString(static_cast<ReflectedClass*>(OuterPointer(vm, 0))->GetName()));
}

// A missing index: a null error, which the runtime reports as its own missing-index error.
Sq::Int SqMissing(Sq::CVM& vm)
{
    return vm.ErrorValue(Sq::Value());
}

ReflectedProperty* KeyProperty(Sq::CVM& vm, int iKey, ReflectedProperty* (*pfnFind)(void*, const char*))
{
    const Sq::Value& key = vm.Arg(iKey);
    if (!key.IsString())
        return nullptr;
    // Non-string keys are never looked up and count as missing.
    return pfnFind(OuterPointer(vm, 0), std::string(ToView(key)).c_str());
}

ReflectedProperty* FindClassProperty(void* pClass, const char* szName)
{
    return static_cast<ReflectedClass*>(pClass)->FindProperty(szName);
}

ReflectedProperty* FindNamespaceProperty(void* pNamespace, const char* szName)
{
    return static_cast<ReflectedNamespace*>(pNamespace)->FindOwnProperty(szName);
}

// Reads a property through its getter; the property's arguments begin past the key, so the getter sees none.
Sq::Int GetProperty(Sq::CVM& vm, ReflectedProperty* (*pfnFind)(void*, const char*), CSqScripting::eCallMode mode)
{
    ReflectedProperty* pProperty = KeyProperty(vm, 2, pfnFind);
    if (pProperty == nullptr)
    {
        // Namespace lookups also record the engine error text before the missing-index error.
        if (mode == CSqScripting::eCallMode::STATIC && vm.Arg(2).IsString())
            SetError("Property %s not found.", std::string(ToView(vm.Arg(2))).c_str());
        return SqMissing(vm);
    }
    return CSqScripting::FromVM(vm)->CallReflected(vm, &pProperty->GetGetter(), pProperty->GetUser(), mode,
                                                   vm.ArgCount() + 1);
}

// Writes a property through its setter with the value (the third stack argument) as its argument.
Sq::Int SetProperty(Sq::CVM& vm, ReflectedProperty* (*pfnFind)(void*, const char*), CSqScripting::eCallMode mode)
{
    ReflectedProperty* pProperty = KeyProperty(vm, 2, pfnFind);
    if (pProperty == nullptr || pProperty->IsReadOnly())
        return SqMissing(vm);
    // Read-only properties behave as missing. Index 3 is the value, so the setter gets exactly one
    // argument.
    return CSqScripting::FromVM(vm)->CallReflected(vm, &pProperty->GetSetter(), pProperty->GetUser(), mode, 3);
}

Sq::Int SqInstanceGet(Sq::CVM& vm)
{
    return GetProperty(vm, FindClassProperty, CSqScripting::eCallMode::THISCALL);
}

Sq::Int SqInstanceSet(Sq::CVM& vm)
{
    return SetProperty(vm, FindClassProperty, CSqScripting::eCallMode::THISCALL);
}

Sq::Int SqNamespaceGet(Sq::CVM& vm)
{
    return GetProperty(vm, FindNamespaceProperty, CSqScripting::eCallMode::STATIC);
}

Sq::Int SqNamespaceSet(Sq::CVM& vm)
{
    return SetProperty(vm, FindNamespaceProperty, CSqScripting::eCallMode::STATIC);
}

// A function value from elsewhere: the free variable is the function object's instance.
Sq::Int SqFunctionValue(Sq::CVM& vm)
{
    CSqScripting* pVM = CSqScripting::FromVM(vm);
    CBaseObject* pFunction = nullptr;
    // Free variable 0 is the instance that stands for the function object; once that object is
    // gone, the instance yields no object.
    if (!pVM->GetThis(vm.Outer(0), pFunction) || pFunction == nullptr)
        return vm.Error("function is gone");
    // The object is passed as user data to the callback function, with the script arguments from
    // index 2.
    return pVM->CallReflected(vm, &pVM->GetCallbackFunction(), pFunction, CSqScripting::eCallMode::STATIC, 2);
}

// Leaves the native call frame however the call ends.
class CCallFrameGuard
{
public:
    // Every return path of CallReflected leaves the frame that it entered.
    CCallFrameGuard(CNativeCallStack& calls, CNativeCallFrame* pFrame) : m_Calls(calls), m_pFrame(pFrame) {}
    CCallFrameGuard(const CCallFrameGuard&) = delete;
    CCallFrameGuard& operator=(const CCallFrameGuard&) = delete;
    ~CCallFrameGuard() { m_Calls.LeaveCall(m_pFrame); }

private:
    CNativeCallStack& m_Calls;
    CNativeCallFrame* m_pFrame;
};
} // namespace

CSqScripting::CSqScripting(CScripting* pScripting)
    : CScriptingVM(pScripting, "Squirrel"), m_pHandle(std::make_shared<CSqStateHandle>()),
      m_pState(std::make_unique<Sq::CState>()), m_CallStack(pScripting)
{
    // The host pointer lets FromVM find this object from any VM of the state, including
    // environment threads.
    Sq::SetHostPointer(m_pState.get(), this);
    // The interrupt asks IsOverBudget, which fills in the abort message.
    m_pState->SetInterrupt([this](Sq::CVM& vm, std::string& strMessage) { return IsOverBudget(vm, strMessage); });
    Sq::Value root(new Sq::CTable(m_pState.get()));
    m_RootVM.Set(Sq::Value(new Sq::CVM(m_pState.get(), root)), m_pHandle);
    RegisterLibraries();
}

CSqScripting::~CSqScripting()
{
    // Each detached environment clears its references and forgets this scripting, so its own later
    // destruction does not call back into it.
    std::vector<CSqScriptEnvironment*> environments(m_Environments.begin(), m_Environments.end());
    for (CSqScriptEnvironment* pEnvironment : environments)
        pEnvironment->Detach();
    m_Environments.clear();
    // Releases every class's language data, which deletes each CSqClass through CSqClass::Destroy.
    m_pScripting->GetGlobal()->RemoveLanguageData(GetId());
    m_CallStack.Clear();
    // Every value the engine still holds goes while the state exists; later references touch nothing.
    m_pHandle->Detach();
    m_pState.reset();
}

CSqScripting* CSqScripting::FromVM(const Sq::CVM& vm)
{
    return static_cast<CSqScripting*>(Sq::GetHostPointer(vm));
}

Sq::CVM& CSqScripting::GetRootVM() const
{
    return *m_RootVM.Get().Thr();
}

void CSqScripting::RegisterLibraries()
{
    Sq::CVM& vm = GetRootVM();
    // Script output goes to the engine log.
    m_pState->m_fnPrint = [](std::string_view text) { LogText(LOG_NONE, text); };
    m_pState->m_fnError = [](std::string_view text) { LogText(LOG_ERROR, text); };
    m_pState->m_fnCompileError = [this](std::string_view message, std::string_view source, int iLine, int iColumn)
    {
        // Counted so that RunSource's ReportError skips the failure already logged here.
        ++m_uiReportedErrors;
        // The compiler's text may begin with the position, which the line below gives already.
        std::string strPosition =
            std::string(source) + ":" + std::to_string(iLine) + ":" + std::to_string(iColumn) + ": ";
        if (message.substr(0, strPosition.size()) == strPosition)
            message.remove_prefix(strPosition.size());
        LogMessage(LOG_ERROR, "sqvm: '%s' (Ln:%d Col:%d) : %s.", std::string(source).c_str(), iLine, iColumn,
                   std::string(message).c_str());
    };
    // Runtime errors on the root VM go to SqErrorHandler, which logs them with their stack.
    vm.m_ErrorHandler = Sq::NewNativeClosureWith(m_pState.get(), SqErrorHandler, "errorhandler", {});
    Sq::RegisterBaseLib(vm);
    Sq::RegisterStdLib(vm);
    const Sq::Value& root = vm.m_RootTable;
    // Both names are on SqLibrary's environment list, so every environment copies them from here.
    Sq::SetSlot(root, vm.NewString("RAND_MAX"), Sq::Value::FromInt(2147483647));
    Sq::SetSlot(root, vm.NewString("PI"), Sq::Value::FromFloat(3.1415927f));
    // The root table stays pushed so that each DeleteSlot finds it at -2, below the name pushed
    // above it.
    vm.Push(root);
    for (const char* szSlot : SqLibrary::GetRemovedSlots())
    {
        vm.Push(vm.NewString(szSlot));
        Sq::DeleteSlot(vm, -2, false);
    }
    vm.Pop(1);
    Sq::ResetLastError(vm);
    // Taken after the libraries are registered. Environments clone this table, and it is
    // reinstalled whenever no environment is running.
    m_SharedConstTable.Set(m_pState->m_ConstTable, m_pHandle);
    Sq::CollectGarbage(vm);
}

bool CSqScripting::DefineClasses()
{
    // When this result is false, CreateEnvironment calls DefineClasses again before the next
    // environment.
    m_bClassesDefined = m_pScripting->GetGlobal()->ForEachClass([this](ReflectedClass* pClass)
                                                                { return DefineClass(pClass) != nullptr; });
    return m_bClassesDefined;
}

CSqClass* CSqScripting::GetSqClass(ReflectedClass* pClass) const
{
    return static_cast<CSqClass*>(pClass->GetLanguageData(GetId()));
}

CSqClass* CSqScripting::DefineClass(ReflectedClass* pClass)
{
    // The language data makes this memoised: each reflected class gets one CSqClass.
    if (CSqClass* pExisting = GetSqClass(pClass))
        return pExisting;
    CSqClass* pBase = nullptr;
    // Bases are defined first, so the native class can be created with its base; a base that fails
    // makes the derived class fail too.
    if (pClass->GetBase() != nullptr && (pBase = DefineClass(pClass->GetBase())) == nullptr)
        return nullptr;
    auto* pSqClass = new CSqClass(pClass);
    if (!pClass->SetLanguageData(GetId(), pSqClass, CSqClass::Destroy))
    {
        delete pSqClass;
        return nullptr;
    }
    Sq::Value base = pBase != nullptr ? pBase->GetClassObject().Get() : Sq::Value();
    pSqClass->GetClassObject().Set(Sq::NewNativeClass(m_pState.get(), base, pSqClass), m_pHandle);
    // m_TypeTags lets GetThis and BindConstructed tell engine-class instances by their class type
    // tag.
    m_TypeTags.insert(pSqClass);
    AddClassMembers(pSqClass);
    return pSqClass;
}

void CSqScripting::AddClassMembers(CSqClass* pSqClass)
{
    Sq::CState* pState = m_pState.get();
    ReflectedClass* pClass = pSqClass->GetClass();
    const Sq::Value& cls = pSqClass->GetClassObject().Get();
    // iCheck is the parameter count checked by the VM, and mask is a type mask in Squirrel's
    // notation: 'x' for an instance, '.' for any value.
    auto add = [&](const char* szName, Sq::NativeFn fn, std::initializer_list<Sq::Value> outers, int iCheck,
                   std::string_view mask)
    { Sq::AddMember(cls, szName, Sq::NewNativeClosureWith(pState, fn, szName, outers, iCheck, mask)); };
    auto addHook = [&](const char* szName, Sq::NativeFn fn, const ReflectedClass::SHook& hook, int iCheck,
                       std::string_view mask) {
        add(szName, fn, {Pointer(&hook.m_Function), Pointer(hook.m_pUser)}, iCheck, mask);
    };

    // Script classes cannot extend engine classes.
    add("_inherited", SqRaise, {Pointer("this class cannot be inherited")}, 0, {});
    if (pClass->GetClone().m_Function.CanCall())
        addHook("_cloned", SqCloned, pClass->GetClone(), 2, "xx");
    else
        add("_cloned", SqRaise, {Pointer("instances of this class cannot be cloned")}, 0, {});
    if (pClass->GetConstructor().m_Function.CanCall())
        addHook("constructor", SqConstructor, pClass->GetConstructor(), 0, {});
    if (pClass->GetToString().m_Function.CanCall())
        addHook("_tostring", SqThisFunction, pClass->GetToString(), 1, "x");
    add("_typeof", SqTypeOf, {Pointer(pClass)}, 1, "x");
    add("_get", SqInstanceGet, {Pointer(pClass)}, 2, "x.");
    add("_set", SqInstanceSet, {Pointer(pClass)}, 3, "x..");
    for (const auto& pFunction : pClass->GetFunctions())
        RegisterFunction(cls, pFunction->GetName(), &pFunction->GetFunction(), pFunction->GetUser(), false);
    for (const auto& pAlias : pClass->GetAliases())
    {
        if (ReflectedFunction* pFunction = pAlias->GetFunction())
            RegisterFunction(cls, pAlias->GetName(), &pFunction->GetFunction(), pFunction->GetUser(), false);
    }
    // _newmember is added after every other member and the class is then locked, so the members
    // above are the class's whole set.
    add("_newmember", SqReadOnlyClass, {Pointer(pClass)}, 0, {});
    Sq::LockClass(cls);
}

void CSqScripting::CollectGarbage()
{
    Sq::CollectGarbage(GetRootVM());
}

CScriptEnvironment* CSqScripting::CreateEnvironment(const char* szName)
{
    // Classes are defined lazily, before the first environment needs them.
    if (!m_bClassesDefined)
        DefineClasses();
    auto* pEnvironment = new CSqScriptEnvironment(this, szName);
    pEnvironment->Initialise();
    return pEnvironment;
}

void CSqScripting::PushScriptEnvironment(CSqScriptEnvironment* pEnvironment)
{
    // The innermost running environment's constant table is the one installed.
    m_RunningEnvironments.push_back(pEnvironment);
    pEnvironment->InstallTables();
}

void CSqScripting::PopScriptEnvironment()
{
    if (m_RunningEnvironments.empty())
        return;
    // The ending run's constant table is saved back before the previous environment's table, or
    // the shared one, is reinstalled.
    m_RunningEnvironments.back()->RestoreTables();
    m_RunningEnvironments.pop_back();
    if (CSqScriptEnvironment* pPrevious = GetCurrentEnvironment())
        pPrevious->InstallTables();
    else
        m_pState->m_ConstTable = m_SharedConstTable.Get();
}

void CSqScripting::ExposeNamespace(const Sq::Value& table, ReflectedNamespace* pNamespace)
{
    Sq::CState* pState = m_pState.get();
    Sq::CVM& vm = GetRootVM();
    // Lookups and writes of keys the table lacks go through the delegate to the namespace's
    // reflected properties.
    Sq::Value delegate(new Sq::CTable(pState));
    Sq::SetSlot(delegate, vm.NewString("_get"),
                Sq::NewNativeClosureWith(pState, SqNamespaceGet, "_get", {Pointer(pNamespace)}, 2, ".."));
    Sq::SetSlot(delegate, vm.NewString("_set"),
                Sq::NewNativeClosureWith(pState, SqNamespaceSet, "_set", {Pointer(pNamespace)}, 3, "..."));
    table.Tab()->m_Delegate = delegate;
    for (const auto& pFunction : pNamespace->GetFunctions())
        RegisterFunction(table, pFunction->GetName(), &pFunction->GetFunction(), pFunction->GetUser(), true);
    for (const auto& pAlias : pNamespace->GetAliases())
    {
        if (ReflectedFunction* pFunction = pAlias->GetFunction())
            RegisterFunction(table, pAlias->GetName(), &pFunction->GetFunction(), pFunction->GetUser(), true);
    }
    // Classes are defined on demand and placed under their names.
    for (const auto& pClass : pNamespace->GetClasses())
    {
        if (CSqClass* pSqClass = DefineClass(pClass.get()))
            Sq::SetSlot(table, vm.NewString(pClass->GetName()), pSqClass->GetClassObject().Get());
    }
    // Each child namespace gets its own table, built recursively and placed under its alias, when
    // it has one, and under its name.
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        Sq::Value child(new Sq::CTable(pState));
        ExposeNamespace(child, pChild.get());
        if (const char* szAlias = pChild->GetAlias())
            Sq::SetSlot(table, vm.NewString(szAlias), child);
        Sq::SetSlot(table, vm.NewString(pChild->GetName()), child);
    }
}

void CSqScripting::RegisterFunction(const Sq::Value& target, const char* szName, const ScriptFunction* pFunction,
                                    void* pUser, bool bStatic)
{
    // bStatic chooses whether the call passes its this to the engine function.
    Sq::Value closure = Sq::NewNativeClosureWith(m_pState.get(), bStatic ? SqStaticFunction : SqThisFunction, szName,
                                                 {Pointer(pFunction), Pointer(pUser)});
    // Class members go through AddMember, which must happen before the class is locked; tables
    // take a plain slot.
    if (target.m_eType == Sq::EType::Class)
        Sq::AddMember(target, szName, closure);
    else
        Sq::SetSlot(target, m_pState->NewString(szName), closure);
}

void CSqScripting::PushArgument(const CArgument* pArgument, Sq::CVM& vm)
{
    vm.Push(ToValue(pArgument));
}

CArgument* CSqScripting::CreateArgument(Sq::CVM& vm, int iIndex)
{
    return ToArgument(Sq::StackAt(vm, iIndex));
}

bool CSqScripting::GetThis(const Sq::Value& value, CBaseObject*& pThis) const
{
    // Returns true with a null object for null, true with the bound object for a live engine
    // instance, and true with null for an engine-class instance whose object died. Any other value
    // gives false.
    pThis = nullptr;
    if (value.IsNull())
        return true;
    if (CSqScriptReference* pReference = CSqScriptReference::FromInstance(value))
    {
        pThis = pReference->GetObject();
        return true;
    }
    // An instance of an engine class whose object died reads as no instance.
    return value.m_eType == Sq::EType::Instance && m_TypeTags.count(value.Inst()->Class()->m_pTypeTag) != 0 &&
           value.Inst()->m_pUserPointer == nullptr;
}

bool CSqScripting::SetArguments(CNativeCallFrame* pFrame, Sq::CVM& vm, int iFirst)
{
    CArgumentArray& arguments = pFrame->GetArguments();
    int iLast = vm.ArgCount();
    // uiCount is 0 when iFirst is past the last argument.
    size_t uiCount = iLast >= iFirst ? static_cast<size_t>(iLast - iFirst + 1) : 0;
    // The previous call at this depth left as many plain integers as there are integers now: they take the new
    // values in place.
    if (pFrame->HasReusableArguments() && uiCount != 0 && arguments.GetArrayCount() == uiCount)
    {
        // Cleared first: if any value does not fit, the whole list is rebuilt below, overwriting
        // the slots already set.
        pFrame->SetReusableArguments(false);
        bool bReused = true;
        for (int i = iFirst; bReused && i <= iLast; ++i)
        {
            const Sq::Value& value = vm.Arg(i);
            // The same range test as ToArgument, so a reused slot holds what a fresh conversion
            // would create. For example, f(1, 2) followed by f(3, 4) reuses both slots, while f(3,
            // "a") rebuilds both.
            bReused = value.m_eType == Sq::EType::Integer && value.m_i >= INT32_MIN && value.m_i < INT32_MAX;
            if (bReused)
                static_cast<CArgumentInteger*>(arguments.GetAt(static_cast<size_t>(i - iFirst)))
                    ->SetValue(static_cast<int32_t>(value.m_i));
        }
        if (bReused)
            return true;
    }
    // The old arguments go back to the recycler before the list is refilled.
    m_CallStack.GetRecycler().Recycle(arguments);
    for (int i = iFirst; i <= iLast; ++i)
    {
        CArgument* pArgument = ToArgument(vm.Arg(i));
        if (pArgument == nullptr)
            return false;
        arguments.AddAndOwn(pArgument);
    }
    return true;
}

Sq::Int CSqScripting::CallReflected(Sq::CVM& vm, const ScriptFunction* pFunction, void* pUser, eCallMode mode,
                                    int iFirst)
{
    CBaseObject* pThis = nullptr;
    // A null this is allowed for a this-call; only a value that is not an instance fails.
    if (mode == eCallMode::THISCALL && !GetThis(vm.Arg(1), pThis))
        return vm.Error("the object is not a class instance");
    // Cloning needs a live object behind the original.
    if (mode == eCallMode::CLONE && (!GetThis(vm.Arg(2), pThis) || pThis == nullptr))
        return vm.Error("the object is not a class instance");
    CSqScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    // The frame is tied to the running environment's resource, or to none outside any environment.
    CNativeCallFrame* pFrame = m_CallStack.EnterCall(pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr);
    CCallFrameGuard guard(m_CallStack, pFrame);
    if (!SetArguments(pFrame, vm, iFirst))
        return vm.Error("an argument cannot be converted");
    CNativeState& state = pFrame->GetState();
    if (pThis != nullptr)
        state.SetThis(pThis);
    // Cleared so that a failure reports this call's message and not an older one.
    g_szError[0] = '\0';
    if (!pFunction->Call(&state, static_cast<int>(pFrame->GetArguments().GetArrayCount()), pUser))
        return vm.Error(g_szError);
    // Constructors and clone hooks bind their result to the new instance instead of returning it.
    if (mode == eCallMode::CONSTRUCT || mode == eCallMode::CLONE)
        return BindConstructed(vm, state.m_RVal);
    if (state.m_RVal.GetArrayCount() == 0)
        return 0;
    const CArgument* pResult = state.m_RVal.GetAt(0);
    // Integers are returned directly, without going through ToValue.
    if (pResult->GetType() == ARGUMENT_INTEGER)
        return vm.Return(Sq::Value::FromInt(static_cast<const CArgumentInteger*>(pResult)->GetValue()));
    return vm.Return(ToValue(pResult));
}

// The instance under construction (the call's 'this') becomes the one instance of the constructor's object.
Sq::Int CSqScripting::BindConstructed(Sq::CVM& vm, const CReturnValue& result)
{
    CBaseObject* pObject = result.GetArrayCount() > 0 ? result.GetAt(0)->ToObject() : nullptr;
    if (pObject == nullptr)
        return vm.Error("Constructor didn't return object");
    if (pObject->GetReflectedClass() == nullptr)
        return vm.Error("Class not part of reflection");
    const Sq::Value& instance = vm.Arg(1);
    // The instance must be fresh (no object bound yet) and of an engine class.
    if (instance.m_eType != Sq::EType::Instance || instance.Inst()->m_pUserPointer != nullptr ||
        m_TypeTags.count(instance.Inst()->Class()->m_pTypeTag) == 0)
        return vm.Error("the object is not a class instance");
    // The reference record is made once per object and stored in the object itself.
    auto* pReference = static_cast<CSqScriptReference*>(pObject->m_pSqUserData);
    if (pReference == nullptr)
    {
        pReference = new CSqScriptReference(pObject);
        pObject->m_pSqUserData = pReference;
    }
    // One instance stands for an object: a second one could not be told apart when it goes.
    if (pReference->GetInstance() != nullptr)
        return vm.Error("the object already has an instance");
    pReference->Bind(instance);
    return 0;
}

Sq::Value CSqScripting::ObjectValue(CBaseObject* pObject)
{
    // Null objects, and objects without a reflected class, become null.
    if (pObject == nullptr)
        return {};
    auto* pReference = static_cast<CSqScriptReference*>(pObject->m_pSqUserData);
    // An object that already has an instance always gets that same instance back.
    if (pReference != nullptr && pReference->GetInstance() != nullptr)
        return Sq::Value(pReference->GetInstance());
    ReflectedClass* pClass = pObject->GetReflectedClass();
    CSqClass* pSqClass = pClass != nullptr ? DefineClass(pClass) : nullptr;
    if (pSqClass == nullptr)
        return {};
    if (pReference == nullptr)
    {
        pReference = new CSqScriptReference(pObject);
        pObject->m_pSqUserData = pReference;
    }
    // The instance is created on the root VM from the class object and bound to the object.
    Sq::Value instance = GetRootVM().CreateInstance(pSqClass->GetClassObject().Get().Cls());
    pReference->Bind(instance);
    return instance;
}

Sq::Value CSqScripting::FunctionValue(const CArgument* pArgument)
{
    CFunction* pFunction = pArgument->ToFunction();
    auto* pSqFunction = dynamic_cast<CSqFunction*>(pFunction);
    // A function of this scripting unwraps to its own closure.
    if (pSqFunction != nullptr && pSqFunction->GetScripting() == this)
        return pSqFunction->GetReference().Get();
    Sq::Value instance = ObjectValue(pFunction);
    if (instance.IsNull())
        return {};
    // Any other function is wrapped in a native closure that holds the function object's instance
    // and dispatches through SqFunctionValue.
    return Sq::NewNativeClosureWith(m_pState.get(), SqFunctionValue, "function", {instance});
}

Sq::Value CSqScripting::ToValue(const CArgument* pArgument, unsigned int uiDepth)
{
    // Values nested deeper than MAX_NESTING become null.
    if (pArgument == nullptr || uiDepth > CArgument::MAX_NESTING)
        return {};
    switch (pArgument->GetType())
    {
    case ARGUMENT_BOOLEAN:
        return Sq::Value::FromBool(pArgument->ToBoolean());
    case ARGUMENT_STRING:
    {
        const auto* pBuffer = static_cast<const CArgumentByteBuffer*>(pArgument);
        return m_pState->NewString(std::string_view(pBuffer->GetData(), pBuffer->GetLength()));
    }
    case ARGUMENT_BYTES:
    {
        const auto* pBuffer = static_cast<const CArgumentByteBuffer*>(pArgument);
        Sq::Value blob;
        try
        {
            blob = Sq::NewBlob(GetRootVM(), pBuffer->GetLength());
        }
        catch (...)
        {
            // A blob that cannot be allocated becomes null.
            return {};
        }
        if (Sq::CBlob* pBlob = Sq::BlobOf(blob); pBlob != nullptr && pBuffer->GetLength() > 0)
            std::memcpy(pBlob->Data(), pBuffer->GetData(), pBuffer->GetLength());
        return blob;
    }
    case ARGUMENT_INTEGER:
        return Sq::Value::FromInt(static_cast<const CArgumentInteger*>(pArgument)->GetValue());
    case ARGUMENT_LONGINTEGER:
        return Sq::Value::FromInt(static_cast<const CArgumentLongInteger*>(pArgument)->GetValue());
    case ARGUMENT_FLOAT:
        return Sq::Value::FromFloat(static_cast<const CArgumentFloat*>(pArgument)->GetValue());
    case ARGUMENT_DOUBLE:
        // Doubles are narrowed to float before they become script floats.
        return Sq::Value::FromFloat(static_cast<float>(static_cast<const CArgumentDouble*>(pArgument)->GetValue()));
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT:
        return ObjectValue(pArgument->ToObject());
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
    {
        // Vectors and matrices are turned into reflected objects and passed as instances.
        Strong<CBaseObject> pObject(Reflection::ToObject(pArgument, m_pScripting));
        return ObjectValue(pObject);
    }
    case ARGUMENT_SQREF:
        return static_cast<const CArgumentSqRef*>(pArgument)->GetReference().Get();
    case ARGUMENT_ARRAY:
    {
        const auto* pArray = static_cast<const CArgumentArray*>(pArgument);
        Sq::Value array(new Sq::CArray(m_pState.get()));
        auto& values = array.Arr()->m_vValues;
        values.reserve(pArray->GetArrayCount());
        for (size_t i = 0; i < pArray->GetArrayCount(); ++i)
            values.push_back(ToValue(pArray->GetAt(i), uiDepth + 1));
        return array;
    }
    case ARGUMENT_MAP:
    {
        const auto* pMap = static_cast<const CArgumentMap*>(pArgument);
        // The smallest power of two, starting at 4, that holds every entry: 3 entries give 4, 5
        // give 8, 9 give 16.
        size_t uiSize = 4;
        while (uiSize < pMap->GetCount())
            uiSize *= 2;
        Sq::Value table(new Sq::CTable(m_pState.get(), uiSize));
        for (const auto& [strKey, pValue] : pMap->GetMap())
            Sq::SetSlot(table, m_pState->NewString(strKey), ToValue(pValue, uiDepth + 1));
        return table;
    }
    case ARGUMENT_FUNCTION:
        return FunctionValue(pArgument);
    default:
        return {};
    }
}

CArgument* CSqScripting::ToArgument(const Sq::Value& value, unsigned int uiDepth)
{
    CArgumentRecycler& recycler = m_CallStack.GetRecycler();
    switch (value.m_eType)
    {
    case Sq::EType::Null:
        return CArgument::CreateNull();
    case Sq::EType::Bool:
        return new CArgumentBoolean(value.m_b);
    case Sq::EType::Integer:
        // INT32_MAX itself falls outside this test: 2147483647 becomes a long integer.
        if (value.m_i >= INT32_MIN && value.m_i < INT32_MAX)
            return recycler.CreateInteger(static_cast<int32_t>(value.m_i));
        return recycler.CreateLongInteger(value.m_i);
    case Sq::EType::Float:
        return recycler.CreateFloat(value.m_f);
    case Sq::EType::String:
        return new CArgumentString(ToView(value));
    case Sq::EType::Array:
    {
        // Arrays nested too deep become undefined.
        if (uiDepth >= CArgument::MAX_NESTING)
            return CArgument::CreateUndefined();
        const auto& values = value.Arr()->m_vValues;
        // At most 2^20 elements are converted, and any element that fails becomes undefined.
        size_t uiCount = std::min(values.size(), MAX_ARRAY_ELEMENTS);
        auto* pArray = new CArgumentArray(uiCount);
        for (size_t i = 0; i < uiCount; ++i)
        {
            CArgument* pElement = ToArgument(values[i], uiDepth + 1);
            pArray->AddAndOwn(pElement != nullptr ? pElement : CArgument::CreateUndefined());
        }
        return pArray;
    }
    case Sq::EType::Closure:
    case Sq::EType::NativeClosure:
    {
        // The closure is bound to the environment running now.
        Strong<CSqFunction> pFunction(new CSqFunction(this, GetCurrentEnvironment(), value));
        return new CArgumentFunction(pFunction);
    }
    case Sq::EType::Instance:
        if (CArgument* pArgument = InstanceToArgument(value))
            return pArgument;
        [[fallthrough]];
    default:
    {
        // Every other value is passed through as an opaque reference held through the state
        // handle.
        auto* pReference = new CArgumentSqRef();
        pReference->GetReference().Set(value, m_pHandle);
        return pReference;
    }
    }
}

// Blobs become bytes, engine instances their object's value; null for any other instance.
CArgument* CSqScripting::InstanceToArgument(const Sq::Value& value)
{
    if (Sq::CBlob* pBlob = Sq::BlobOf(value))
        return new CArgumentBytes(pBlob->Data(), pBlob->Size());
    CBaseObject* pObject = nullptr;
    if (!GetThis(value, pObject))
        return nullptr;
    // A dead engine instance becomes null.
    return pObject != nullptr ? Reflection::ToArgument(pObject, m_pScripting) : CArgument::CreateNull();
}

bool CSqScripting::CallInEnvironment(CSqScriptEnvironment* pEnvironment, const Sq::Value& fn,
                                     const CArgumentArray* pArguments, CReturnValue* pResult)
{
    Sq::CVM* pThread = pEnvironment->GetThread();
    if (pThread == nullptr)
        return false;
    // Keeps the environment alive for the whole call.
    Strong<CSqScriptEnvironment> pKeep = Strong<CSqScriptEnvironment>::Share(pEnvironment);
    Sq::CVM& vm = *pThread;
    CResourceTimeScope time(pEnvironment->GetResource());
    PushScriptEnvironment(pEnvironment);
    size_t uiReported = m_uiReportedErrors;
    // The stack top is restored afterwards, whatever the call leaves on the stack.
    int iTop = Sq::GetTop(vm);
    vm.Push(fn);
    vm.Push(pEnvironment->GetRootTable());
    // The root table pushed as this counts as the first parameter.
    int iParams = 1;
    if (pArguments != nullptr)
    {
        for (size_t i = 0; i < pArguments->GetArrayCount(); ++i, ++iParams)
            PushArgument(pArguments->GetAt(i), vm);
    }
    bool bResult = CallGuarded(vm, iParams, pResult != nullptr);
    if (!bResult)
        ReportError(vm, uiReported);
    else if (pResult != nullptr)
    {
        // Converted while the environment still runs, so that a returned closure belongs to it.
        CArgument* pValue = CreateArgument(vm, -1);
        pResult->AddAndOwn(pValue != nullptr ? pValue : CArgument::CreateNull());
    }
    Sq::SetTop(vm, iTop);
    PopScriptEnvironment();
    return bResult;
}

bool CSqScripting::CallGuarded(Sq::CVM& vm, int iParams, bool bPushResult)
{
    CScriptGuard& guard = m_pScripting->GetGuard();
    // The cap holds only while scripts run: the engine's own pushes never fail on it.
    size_t uiHostLimit = Sq::MemoryBudget::s_uLimit;
    // The script memory limit applies only for the duration of the call; the host limit comes back
    // afterwards.
    Sq::MemoryBudget::s_uLimit = guard.GetMemoryLimit();
    // The depth lets only the outermost call recover memory, so an inner call never shrinks a
    // stack that outer frames still use.
    ++m_uiCallDepth;
    guard.Enter();
    bool bResult = Sq::CallTop(vm, iParams, bPushResult, true);
    guard.Leave();
    --m_uiCallDepth;
    Sq::MemoryBudget::s_uLimit = uiHostLimit;
    // Also when the script caught the memory error itself: what it piled up is garbage now.
    if (m_uiCallDepth == 0 && (Sq::MemoryBudget::s_bRefused || (!bResult && HasGrownStack(vm))))
        RecoverMemory(vm);
    return bResult;
}

bool CSqScripting::HasGrownStack(const Sq::CVM& vm)
{
    // The last error's frames are held to a limit 64 times smaller than the value stack's.
    return vm.m_vStack.size() > GROWN_STACK_VALUES || vm.m_vLastStack.size() > GROWN_STACK_VALUES / 64;
}

// The value stack keeps its largest size and the values left above its top, which hold what a failed call built
// (collected only once they are gone); the frames of the last error can be a copy of a whole overflowed stack.
void CSqScripting::RecoverMemory(Sq::CVM& vm)
{
    Sq::MemoryBudget::s_bRefused = false;
    // The stacks are only shrunk when no call is running on this VM; the value stack keeps at
    // least its live top plus one, or KEPT_STACK_VALUES.
    if (vm.m_vCalls.empty())
    {
        vm.m_vStack.resize(std::max<size_t>(static_cast<size_t>(vm.Top()) + 1, KEPT_STACK_VALUES));
        vm.m_vStack.shrink_to_fit();
        vm.m_vCalls.shrink_to_fit();
    }
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<Sq::StackInfo>().swap(vm.m_vLastStack);
    m_pState->CollectGarbage(nullptr);
    CScriptGuard::ReleaseFreedMemory();
}

bool CSqScripting::IsOverBudget(Sq::CVM& vm, std::string& strMessage) const
{
    CScriptGuard& guard = m_pScripting->GetGuard();
    if (!guard.IsOverBudget())
        return false;
    CSqScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    CResource* pResource = pEnvironment != nullptr ? pEnvironment->GetResource() : nullptr;
    guard.NoteAbort(pResource);
    // The message reads "resource: source:line: " followed by the timeout text, with "?" when no
    // resource is running and the position only when the top frame has a line above 0.
    strMessage = std::string(pResource != nullptr ? pResource->GetName() : "?") + ": ";
    std::vector<Sq::StackInfo> stack = vm.CallStack();
    if (!stack.empty() && stack.front().m_iLine > 0)
        strMessage += stack.front().m_sSource + ":" + std::to_string(stack.front().m_iLine) + ": ";
    char szMessage[64];
    // The timeout text is cut to 63 bytes.
    snprintf(szMessage, sizeof(szMessage), CScriptGuard::TIMEOUT_MESSAGE, static_cast<int>(guard.GetElapsed()));
    strMessage += szMessage;
    return true;
}

bool CSqScripting::RunSource(CSqScriptEnvironment* pEnvironment, std::string_view source, const char* szName)
{
    Sq::CVM* pThread = pEnvironment->GetThread();
    if (pThread == nullptr)
        return false;
    Strong<CSqScriptEnvironment> pKeep = Strong<CSqScriptEnvironment>::Share(pEnvironment);
    // Pushed around compilation as well, so compile-time code sees this environment's constants;
    // CallInEnvironment pushes it again for the run.
    PushScriptEnvironment(pEnvironment);
    size_t uiReported = m_uiReportedErrors;
    bool bResult = false;
    if (source.size() > Sq::kMaxSourceSize)
        LogMessage(LOG_ERROR, "sqvm: '%s' : source too large.", szName);
    else if (Sq::CompileBuffer(*pThread, source, szName != nullptr ? szName : "", true))
    {
        Sq::Value closure = Sq::PopValue(*pThread);
        bResult = CallInEnvironment(pEnvironment, closure, nullptr, nullptr);
    }
    else
        ReportError(*pThread, uiReported);
    PopScriptEnvironment();
    return bResult;
}

void CSqScripting::ReportError(Sq::CVM& vm, size_t uiReportedBefore)
{
    // Each failure is logged once, by whichever path counted it first.
    if (m_uiReportedErrors != uiReportedBefore)
        return;
    ++m_uiReportedErrors;
    const Sq::Value& error = vm.m_LastError;
    if (error.IsString())
        LogMessage(LOG_ERROR, "sqvm: %s.", std::string(ToView(error)).c_str());
    LogStackDump(vm.m_vLastStack, 0);
}

} // namespace Orvane3D
