/*
 * Bridges engine objects and script values and exposes generic object operations to scripts.
 * ToArgument and ToObject convert between the two forms. They turn 2D and 3D vector and 4x4 matrix
 * value objects into plain argument kinds and back, so natives can accept either form. Construct
 * runs a class's constructor hook outside any script call. The clone, move and tostring natives
 * all go through CallHook, which runs a hook of the object's own reflected class in a nested
 * native state and hands back its return values for checking. A hook's failure text travels
 * through g_szError and is raised again on the calling state by ForwardError.
 */
#include "Engine/Reflection.h"

#include "Engine/Error.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"

namespace Orvane3D
{

namespace
{
// Copies the value out of a value object whose class is pClass or derives from it. Returns nullptr
// when pClass is null, the class doesn't match, or the object isn't a CObjectValue<T>, so
// ToArgument can move on to the next kind.
template <typename T, typename TArgument>
CArgument* ValueArgument(CBaseObject* pObject, ReflectedClass* pClass, ReflectedClass* pObjectClass)
{
    if (pClass == nullptr || !pObjectClass->IsA(pClass))
        return nullptr;
    auto* pValue = dynamic_cast<CObjectValue<T>*>(pObject);
    return pValue != nullptr ? new TArgument(pValue->m_Value) : nullptr;
}

// Wraps a copy of value in a new value object and tags it with pClass, so ToArgument can later
// recognise it by class.
template <typename T> CBaseObject* NewValueObject(ReflectedClass* pClass, const T& value)
{
    auto* pObject = new CObjectValue<T>(value);
    pObject->m_pClass = pClass;
    return pObject;
}

// Fails the calling native with the text a hook or callee left behind.
bool ForwardError(CNativeState* pState)
{
    return pState->Error("%s", g_szError);
}

// The object of argument uiIndex: an object value, or a vector or matrix made into an object of its class.
Strong<CBaseObject> CheckObjectArgument(CNativeState* pState, size_t uiIndex)
{
    // The Strong adopts the reference that ToObject hands back.
    Strong<CBaseObject> pObject(Reflection::ToObject(pState->GetArgument(uiIndex), pState->GetScripting()));
    // The message is one-based, so index 0 is reported as argument 1; the null pointer is still
    // returned so callers only need to test it.
    if (pObject == nullptr)
        pState->Error("Expected %s for argument %d", "Object", static_cast<int>(uiIndex + 1));
    return pObject;
}

// Runs a hook of the object's own class with the object as 'this'; the hook's results land in pResult.
bool CallHook(CNativeState* pState, CBaseObject* pObject,
              const ReflectedClass::SHook& (ReflectedClass::*pfnHook)() const, const char* szMissing,
              CArgumentArray* pArguments, CReturnValue& result)
{
    ReflectedClass* pClass = pObject->GetReflectedClass();
    if (pClass == nullptr)
        return pState->Error("Class not part of reflection");
    // Calls the chosen accessor (GetClone, GetMove or GetToString) through the member pointer, so
    // one helper serves all three hooks.
    const ReflectedClass::SHook& hook = (pClass->*pfnHook)();
    if (!hook.m_Function.CanCall())
        return pState->Error("%s", szMissing);
    // The nested state shares the caller's scripting and resource but has its own arguments and
    // return slots, so the hook cannot overwrite the caller's results.
    CNativeState hookState(pState->GetScripting(), pState->GetResource(), pArguments);
    hookState.SetThis(pObject);
    // A null argument array means the hook is called with no arguments.
    int argc = pArguments != nullptr ? static_cast<int>(pArguments->GetArrayCount()) : 0;
    if (!hook.m_Function.Call(&hookState, argc, hook.m_pUser))
        return ForwardError(pState);
    // The results are moved out before hookState goes out of scope.
    hookState.m_RVal.Move(&result);
    return true;
}

// clone(x): returns the first result of the class's clone hook, which must be a non-null object;
// anything else is reported as an empty clone.
bool FunctionReflectionClone(CNativeState* pState, int argc, void* pUser)
{
    Strong<CBaseObject> pObject = CheckObjectArgument(pState, 0);
    CReturnValue result;
    if (pObject == nullptr ||
        !CallHook(pState, pObject, &ReflectedClass::GetClone, "Class is not cloneable", nullptr, result))
        return false;
    CArgument* pFirst = result.GetAt(0);
    if (pFirst == nullptr || !pFirst->IsObject() || pFirst->ToObject() == nullptr)
        return pState->Error("Clone didn't return anything");
    pState->Return(pFirst);
    return true;
}

// move(x, target): passes target as the only argument to the source object's move hook and returns
// true, discarding the hook's results. Moving an object onto itself is refused before the hook
// runs.
bool FunctionReflectionMove(CNativeState* pState, int argc, void* pUser)
{
    Strong<CBaseObject> pObject = CheckObjectArgument(pState, 0);
    if (pObject == nullptr)
        return false;
    Strong<CBaseObject> pTarget = CheckObjectArgument(pState, 1);
    if (pTarget == nullptr)
        return false;
    if (pObject == pTarget)
        return pState->Error("Cannot move to same place");
    CArgumentArray arguments(1);
    arguments.AddObject(pTarget);
    CReturnValue result;
    if (!CallHook(pState, pObject, &ReflectedClass::GetMove, "Class is not movable", &arguments, result))
        return false;
    pState->ReturnBoolean(true);
    return true;
}

// tostring(x): returns the first result of the ToString hook, failing when the hook returns
// nothing or returns a non-string.
bool FunctionReflectionToString(CNativeState* pState, int argc, void* pUser)
{
    Strong<CBaseObject> pObject = CheckObjectArgument(pState, 0);
    CReturnValue result;
    if (pObject == nullptr ||
        !CallHook(pState, pObject, &ReflectedClass::GetToString, "Class doesn't implement ToString", nullptr, result))
        return false;
    CArgument* pFirst = result.GetAt(0);
    if (pFirst == nullptr)
        return pState->Error("ToString didn't return anything");
    if (!pFirst->IsString())
        return pState->Error("ToString didn't return a string");
    pState->Return(pFirst);
    return true;
}

// createFunction: returns the checked function argument itself as an object value.
bool FunctionReflectionCreateFunction(CNativeState* pState, int argc, void* pUser)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (pFunction == nullptr)
        return false;
    pState->ReturnObject(pFunction);
    return true;
}

// call(f, ...): argument 1 must be an instance of the function class that is also a CFunction;
// every later argument is forwarded to it through CallFunction.
bool FunctionReflectionCall(CNativeState* pState, int argc, void* pUser)
{
    CBaseObject* pObject = nullptr;
    if (!pState->CheckClass(pState->GetScripting()->GetFunctionClass(), 0, false, &pObject))
        return false;
    auto* pFunction = dynamic_cast<CFunction*>(pObject);
    if (pFunction == nullptr)
        return pState->Error("Expected %s for argument %d", "Function", 1);
    return Reflection::CallFunction(pState, pFunction, 1);
}
} // namespace

namespace Reflection
{
// Runs the class's constructor hook with pArguments, or with an empty array when that is null.
// Each failure it detects sets its own error text; when the constructor call itself fails, the
// error the constructor left is kept unchanged.
CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass, CArgumentArray* pArguments)
{
    const ReflectedClass::SHook& constructor = pClass->GetConstructor();
    if (!constructor.m_Function.CanCall())
    {
        SetError("Class is not constructable");
        return nullptr;
    }
    CArgumentArray empty;
    CArgumentArray* pCallArguments = pArguments != nullptr ? pArguments : &empty;
    CNativeState state(pScripting, nullptr, pCallArguments);
    if (!constructor.m_Function.Call(&state, static_cast<int>(pCallArguments->GetArrayCount()), constructor.m_pUser))
        return nullptr;
    CArgument* pFirst = state.m_RVal.GetAt(0);
    if (pFirst == nullptr)
    {
        SetError("Constructor didn't return anything");
        return nullptr;
    }
    if (!pFirst->IsObject())
    {
        SetError("Constructor didn't return object");
        return nullptr;
    }
    CBaseObject* pObject = pFirst->ToObject();
    if (pObject == nullptr)
    {
        SetError("Constructor returned null");
        return nullptr;
    }
    // The AddRef gives the caller its own reference, separate from the one held in the return
    // slot.
    pObject->AddRef();
    return pObject;
}

// Never returns nullptr: a null object, or an object whose CreateArgument gives nothing, becomes a
// null argument. Value objects of the matrix, vec3 and vec2 classes become plain matrix or vector
// arguments, tried in that order.
CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting)
{
    if (pObject == nullptr)
        return CArgument::CreateNull();
    ReflectedClass* pObjectClass = pObject->GetReflectedClass();
    // Without a scripting instance or a reflected class the value classes can't be looked up, so
    // conversion falls straight through to CreateArgument.
    if (pObjectClass != nullptr && pScripting != nullptr)
    {
        ReflectedNamespace* pGlobal = pScripting->GetGlobal();
        if (CArgument* pValue =
                ValueArgument<CMatrix4x4, CArgumentMatrix4x4>(pObject, pGlobal->GetMatrix4x4Class(), pObjectClass))
            return pValue;
        if (CArgument* pValue =
                ValueArgument<CVector3D, CArgumentVector3D>(pObject, pGlobal->GetVec3Class(), pObjectClass))
            return pValue;
        if (CArgument* pValue =
                ValueArgument<CVector2D, CArgumentVector2D>(pObject, pGlobal->GetVec2Class(), pObjectClass))
            return pValue;
    }
    CArgument* pArgument = pObject->CreateArgument();
    return pArgument != nullptr ? pArgument : CArgument::CreateNull();
}

// Does the reverse of ToArgument. An object argument yields its object with a reference added, and
// vector and matrix arguments are boxed into new value objects of the matching global class. Null
// input, a missing scripting instance when boxing is needed, or any other argument kind gives
// nullptr.
CBaseObject* ToObject(const CArgument* pValue, CScripting* pScripting)
{
    if (pValue == nullptr)
        return nullptr;
    if (pValue->IsObject())
    {
        CBaseObject* pObject = pValue->ToObject();
        if (pObject != nullptr)
            pObject->AddRef();
        return pObject;
    }
    if (pScripting == nullptr)
        return nullptr;
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    if (pValue->IsVector2D())
        return NewValueObject(pGlobal->GetVec2Class(), static_cast<const CArgumentVector2D*>(pValue)->GetValue());
    if (pValue->IsVector3D())
        return NewValueObject(pGlobal->GetVec3Class(), static_cast<const CArgumentVector3D*>(pValue)->GetValue());
    if (pValue->IsMatrix4x4())
        return NewValueObject(pGlobal->GetMatrix4x4Class(), static_cast<const CArgumentMatrix4x4*>(pValue)->GetValue());
    return nullptr;
}

// Forwards the state's arguments from uiFirst on to pFunction and passes only its first result, if
// any, back to the script. For example, with 4 arguments and uiFirst 1, arguments 1 to 3 are
// passed. pKeep holds a reference to the function for the whole call.
bool CallFunction(CNativeState* pState, CFunction* pFunction, size_t uiFirst)
{
    Strong<CFunction> pKeep = Strong<CFunction>::Share(pFunction);
    size_t uiCount = pState->GetArgumentCount();
    // When uiFirst is past the argument count, nothing is reserved and the loop adds nothing.
    CArgumentArray arguments(uiCount > uiFirst ? uiCount - uiFirst : 0);
    for (size_t i = uiFirst; i < uiCount; ++i)
        arguments.Add(pState->GetArgument(i));
    CReturnValue result;
    pFunction->Call(arguments, &result);
    if (result.GetArrayCount() > 0)
        pState->Return(result.GetAt(0));
    return true;
}

// Each mask has one character per argument the native takes, such as "xx" for the two objects of
// move.
void RegisterFunctions(ReflectedNamespace* pNamespace)
{
    pNamespace->RegisterFunction("clone", "x", FunctionReflectionClone);
    pNamespace->RegisterFunction("move", "xx", FunctionReflectionMove);
    pNamespace->RegisterFunction("tostring", "x", FunctionReflectionToString);
    pNamespace->RegisterFunction("createFunction", "c", FunctionReflectionCreateFunction);
    pNamespace->RegisterFunction("call", "x", FunctionReflectionCall);
}
} // namespace Reflection

} // namespace Orvane3D
