/*
 * Builds native closures whose parameter types are checked by a mask, and installs the base script
 * library into a thread's root table. ParseTypeMask turns a mask string into one bit set per
 * parameter, which NewNativeClosure stores on the closure. SetFunction wraps that to add a named
 * closure to a table, and RegisterBaseLib calls it for each base function. RegisterBaseLib first
 * makes sure the state's default delegates exist. Base functions read their arguments from index
 * 2, because index 1 is 'this'.
 */
#include "SqApi.h"

#include <string>

namespace Sq
{

// Each letter starts a new parameter entry holding one bit per accepted type, and '|' ORs the next
// letter into the last entry. For example, ".c|o" gives two entries: 0, then the Closure,
// NativeClosure and Null bits. '.' sets all bits and is stored as 0, meaning any type. The result
// is false on an unknown character, with out keeping the entries parsed so far.
bool ParseTypeMask(std::string_view mask, std::vector<uint32_t>& out)
{
    out.clear();
    uint32_t uCurrent = 0;
    bool bAlternative = false;
    for (char c : mask)
    {
        uint32_t uBits = 0;
        switch (c)
        {
        case 'o':
            uBits = 1u << static_cast<unsigned>(EType::Null);
            break;
        case 'i':
            uBits = 1u << static_cast<unsigned>(EType::Integer);
            break;
        case 'f':
            uBits = 1u << static_cast<unsigned>(EType::Float);
            break;
        case 'n':
            uBits = (1u << static_cast<unsigned>(EType::Integer)) | (1u << static_cast<unsigned>(EType::Float));
            break;
        case 's':
            uBits = 1u << static_cast<unsigned>(EType::String);
            break;
        case 't':
            uBits = 1u << static_cast<unsigned>(EType::Table);
            break;
        case 'a':
            uBits = 1u << static_cast<unsigned>(EType::Array);
            break;
        case 'u':
            uBits = 1u << static_cast<unsigned>(EType::UserData);
            break;
        case 'c':
            uBits = (1u << static_cast<unsigned>(EType::Closure)) | (1u << static_cast<unsigned>(EType::NativeClosure));
            break;
        case 'g':
            uBits = 1u << static_cast<unsigned>(EType::Generator);
            break;
        case 'p':
            uBits = 1u << static_cast<unsigned>(EType::UserPointer);
            break;
        case 'v':
            uBits = 1u << static_cast<unsigned>(EType::Thread);
            break;
        case 'x':
            uBits = 1u << static_cast<unsigned>(EType::Instance);
            break;
        case 'y':
            uBits = 1u << static_cast<unsigned>(EType::Class);
            break;
        case 'b':
            uBits = 1u << static_cast<unsigned>(EType::Bool);
            break;
        case 'w':
            uBits = 1u << static_cast<unsigned>(EType::WeakRef);
            break;
        case '.':
            uBits = 0xFFFFFFFFu;
            break;
        case '|':
            bAlternative = true;
            continue;
        case ' ':
            continue;
        default:
            return false;
        }
        if (bAlternative)
        {
            uCurrent |= uBits;
            // Once '.' has been combined in, uCurrent is all ones and the entry stays 0, so it
            // still accepts any type.
            out.back() = uCurrent == 0xFFFFFFFFu ? 0 : uCurrent;
            bAlternative = false;
            continue;
        }
        uCurrent = uBits;
        out.push_back(uCurrent == 0xFFFFFFFFu ? 0 : uCurrent);
    }
    // A mask ending in '|' leaves an alternative pending and is refused.
    return !bAlternative;
}

Value NewNativeClosure(CState* pState, NativeFn fn, std::string_view name, int iParamsCheck, std::string_view typeMask)
{
    auto* p = new CNativeClosure(pState, fn);
    Value v(p);
    p->m_Name = pState->NewString(name);
    p->m_iParamsCheck = iParamsCheck;
    ParseTypeMask(typeMask, p->m_vTypeMask);
    return v;
}

// The same name serves as the table key and as the closure's own name.
void SetFunction(CTable* pTable, NativeFn fn, std::string_view name, int iParamsCheck, std::string_view typeMask)
{
    CState* pState = pTable->m_pState;
    pTable->NewSlot(pState->NewString(name), NewNativeClosure(pState, fn, name, iParamsCheck, typeMask));
}

// Values that are not reference counted, and weak references themselves, come back unchanged. An
// object gets one weak reference, created on first request and cached in m_pWeakRef, so later
// calls return that same reference.
Value WeakRefOf(const Value& v)
{
    if (!IsCounted(v.m_eType))
    {
        return v;
    }
    if (v.m_eType == EType::WeakRef)
    {
        return v;
    }
    CObject* p = v.m_o;
    if (p->m_pWeakRef)
    {
        return Value(p->m_pWeakRef);
    }
    auto* w = new CWeakRef(p->m_pState, p);
    p->m_pWeakRef = w;
    return Value(w);
}

namespace
{
// Concatenates the text of every argument after 'this', with no separator, and passes it to the
// state's print callback. Returning 0 means no value is returned.
Int BasePrint(CVM& vm)
{
    std::string s;
    for (int i = 2; i <= vm.ArgCount(); ++i)
    {
        s += vm.ToStdString(vm.Arg(i));
    }
    vm.m_pState->m_fnPrint(s);
    return 0;
}

Int BaseError(CVM& vm)
{
    std::string s;
    for (int i = 2; i <= vm.ArgCount(); ++i)
    {
        s += vm.ToStdString(vm.Arg(i));
    }
    vm.m_pState->m_fnError(s);
    return 0;
}

// Any value other than false passes. On false, the optional second argument is raised as the error
// value itself; otherwise a fixed message is raised.
Int BaseAssert(CVM& vm)
{
    if (!vm.Arg(2).IsFalse())
    {
        return 0;
    }
    if (vm.ArgCount() >= 3)
    {
        return vm.ErrorValue(vm.Arg(3));
    }
    return vm.Error("assertion failed");
}

Int BaseGetRootTable(CVM& vm)
{
    return vm.Return(vm.m_RootTable);
}

// Returns the previous root table so the script can restore it. The ".t" mask set at registration
// admits only tables.
Int BaseSetRootTable(CVM& vm)
{
    Value old = vm.m_RootTable;
    vm.m_RootTable = vm.Arg(2);
    return vm.Return(old);
}

Int BaseGetConstTable(CVM& vm)
{
    return vm.Return(vm.m_pState->m_ConstTable);
}

Int BaseSetConstTable(CVM& vm)
{
    Value old = vm.m_pState->m_ConstTable;
    vm.m_pState->m_ConstTable = vm.Arg(2);
    return vm.Return(old);
}

Int BaseType(CVM& vm)
{
    return vm.Return(vm.NewString(TypeName(vm.Arg(2).m_eType)));
}

// The optional second argument names the source for error messages. A compile failure is raised as
// a script error carrying the compiler's text.
Int BaseCompileString(CVM& vm)
{
    std::string_view name = vm.ArgCount() >= 3 ? vm.Arg(3).Str()->View() : std::string_view("unnamedbuffer");
    Value closure;
    std::string sError;
    if (!vm.Compile(vm.Arg(2).Str()->View(), name, closure, &sError))
    {
        return vm.Error(sError);
    }
    return vm.Return(closure);
}

Int BaseCollectGarbage(CVM& vm)
{
    return vm.Return(Value::FromInt(vm.m_pState->CollectGarbage(nullptr)));
}

// Runs a collection that reports unreachable objects into a fresh array, then returns that array.
Int BaseResurrectUnreachable(CVM& vm)
{
    Value arr(new CArray(vm.m_pState));
    Int n = vm.m_pState->CollectGarbage(arr.Arr());
    // The array itself is a new object that is reachable; drop it from its own contents if it appeared.
    auto& values = arr.Arr()->m_vValues;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (values[i].m_o == arr.m_o)
        {
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Nothing is returned when the collection found nothing, or when its only entry was the array
    // itself.
    if (n == 0 || values.empty())
    {
        return 0;
    }
    return vm.Return(arr);
}

Int BaseGetStackInfos(CVM& vm)
{
    Value out;
    if (!vm.StackInfoAt(static_cast<size_t>(vm.Arg(2).ToInt()), out))
    {
        // A level with no stack info makes the call return no value.
        return 0;
    }
    return vm.Return(out);
}

Int BaseNewThread(CVM& vm)
{
    // The new thread shares the state and the caller's root table. Its function sits in slot 0
    // with top 1, the layout StartThread expects, and it inherits the caller's error handler.
    auto* p = new CVM(vm.m_pState, vm.m_RootTable);
    Value t(p);
    p->m_vStack[0] = vm.Arg(2);
    p->m_iTop = 1;
    p->m_ErrorHandler = vm.m_ErrorHandler;
    return vm.Return(t);
}

Int BaseSuspend(CVM& vm)
{
    return SuspendThread(vm, vm.ArgCount() >= 2 ? vm.Arg(2) : Value());
}

Int BaseArray(CVM& vm)
{
    // For example, array(3, 0) gives [0, 0, 0]. Without a fill argument the elements are null.
    Int n = vm.Arg(2).ToInt();
    if (n < 0)
    {
        return vm.Error("negative size");
    }
    Value arr(new CArray(vm.m_pState));
    Value fill = vm.ArgCount() >= 3 ? vm.Arg(3) : Value();
    arr.Arr()->m_vValues.assign(static_cast<size_t>(n), fill);
    return vm.Return(arr);
}

Int BaseSetErrorHandler(CVM& vm)
{
    vm.m_ErrorHandler = vm.Arg(2);
    return 0;
}

Int BaseSetDebugHook(CVM& vm)
{
    vm.m_DebugHook = vm.Arg(2);
    // m_bHooked follows whether a hook is set, so passing null turns hooking off.
    vm.m_bHooked = !vm.m_DebugHook.IsNull();
    return 0;
}

Int BaseEnableDebugInfo(CVM& vm)
{
    vm.m_pState->m_bDebugInfo = !vm.Arg(2).IsFalse();
    return 0;
}

Int BaseCallee(CVM& vm)
{
    // The caller of callee() is the frame below this native one.
    if (vm.m_vCalls.size() < 2)
    {
        return vm.Error("no running closure");
    }
    const CallInfo& ci = vm.m_vCalls[vm.m_vCalls.size() - 2];
    // The slot just below that frame's base holds the closure the frame is running.
    return vm.Return(vm.m_vStack[static_cast<size_t>(ci.m_iBase - 1)]);
}

Int BaseDummy(CVM&)
{
    return 0;
}
} // namespace

// Default delegates are registered once per state, detected through the table delegate. Functions
// are added only to this thread's root table, so environment threads with their own root tables do
// not see them. A negative parameter count means at least that many, counting 'this'. For example,
// assert's -2 requires at least one argument.
void RegisterBaseLib(CVM& vm)
{
    CState* pState = vm.m_pState;
    if (pState->Delegate(EType::Table).IsNull())
    {
        RegisterDefaultDelegates(pState);
    }
    CTable* pRoot = vm.m_RootTable.Tab();
    SetFunction(pRoot, BasePrint, "print", -1);
    SetFunction(pRoot, BaseError, "error", -1);
    SetFunction(pRoot, BaseAssert, "assert", -2);
    SetFunction(pRoot, BaseGetRootTable, "getroottable", 1);
    SetFunction(pRoot, BaseSetRootTable, "setroottable", 2, ".t");
    SetFunction(pRoot, BaseGetConstTable, "getconsttable", 1);
    SetFunction(pRoot, BaseSetConstTable, "setconsttable", 2, ".t");
    SetFunction(pRoot, BaseType, "type", 2);
    SetFunction(pRoot, BaseCompileString, "compilestring", -2, ".ss");
    SetFunction(pRoot, BaseCollectGarbage, "collectgarbage", 1);
    SetFunction(pRoot, BaseResurrectUnreachable, "resurrectunreachable", 1);
    SetFunction(pRoot, BaseGetStackInfos, "getstackinfos", 2, ".n");
    SetFunction(pRoot, BaseNewThread, "newthread", 2, ".c");
    SetFunction(pRoot, BaseSuspend, "suspend", -1);
    SetFunction(pRoot, BaseArray, "array", -2, ".n");
    SetFunction(pRoot, BaseSetErrorHandler, "seterrorhandler", 2, ".c|o");
    SetFunction(pRoot, BaseSetDebugHook, "setdebughook", 2, ".c|o");
    SetFunction(pRoot, BaseEnableDebugInfo, "enabledebuginfo", 2);
    SetFunction(pRoot, BaseCallee, "callee", 1);
    SetFunction(pRoot, BaseDummy, "dummy", -1);
    // These fixed slots let scripts query the engine version and the sizes of characters, integers
    // and floats.
    pRoot->NewSlot(pState->NewString("_version_"), pState->NewString("Squirrel 3.1 (64-bit integers, 32-bit floats)"));
    pRoot->NewSlot(pState->NewString("_versionnumber_"), Value::FromInt(310));
    pRoot->NewSlot(pState->NewString("_charsize_"), Value::FromInt(1));
    pRoot->NewSlot(pState->NewString("_intsize_"), Value::FromInt(8));
    pRoot->NewSlot(pState->NewString("_floatsize_"), Value::FromInt(4));
}

} // namespace Sq
