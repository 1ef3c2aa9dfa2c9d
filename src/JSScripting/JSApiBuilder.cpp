/*
 * Builds the JavaScript face of the reflected engine API: functions, accessor properties, nested
 * namespaces, and classes with a prototype and a constructor. Each native made here keeps, in
 * reserved slot 0, a pointer that the trampolines StaticNative, ThisNative, Construct and
 * FunctionValueNative read back before handing the call to CJSScripting::CallNative. For ordinary
 * natives that pointer is an SJSNativeTarget cached in m_Targets; for constructors it is the class
 * record. Classes are built once per reflected class, parents first, in the first global's realm.
 * The finished record is stored as language data on the ReflectedClass, so every environment
 * shares it.
 */
#include "JSScripting/JSApiBuilder.h"

#include "Engine/Context.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSReferenceable.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSScriptingClass.h"

#include <js/Realm.h>
#include <js/Wrapper.h>
#include <jsfriendapi.h>

#include <memory>
#include <string>
#include <vector>

namespace Orvane3D
{

namespace
{
// The SJSNativeTarget is owned by the builder's m_Targets, so the pointer stays valid while the
// builder lives.
const SJSNativeTarget* TargetOf(const JS::CallArgs& args)
{
    return static_cast<const SJSNativeTarget*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
}

bool StaticNative(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    // Static functions get no instance.
    return CJSScripting::FromContext(pContext)->CallNative(pContext, args, TargetOf(args), nullptr);
}

// Methods and accessors of instances. A wrapper whose object is gone passes no instance, so the native reports
// "'this' is null"; anything that is no wrapper at all is refused here.
bool ThisNative(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    const SJSNativeTarget* pTarget = TargetOf(args);
    // Each environment's global has its own compartment, so an instance from another environment
    // arrives as a cross-compartment wrapper; unwrapping reaches the binding object beneath it.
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
    // Constructors keep their CJSScriptingClass record in slot 0 instead of a target; CreateClass
    // stores it there.
    auto* pClass = static_cast<CJSScriptingClass*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    if (!args.isConstructing())
    {
        CJSScripting::ThrowError(pContext, "Constructor %s requires 'new'", pClass->GetName());
        return false;
    }
    ReflectedClass* pReflected = pClass->GetClass();
    const ReflectedClass::SHook* pHook = pReflected != nullptr ? &pReflected->GetConstructor() : nullptr;
    // The call is refused when the class has no callable constructor hook. It is also refused when
    // new.target is some other function, as when a script class extending this one calls super(),
    // unless the class allows derived targets.
    if (pHook == nullptr || !pHook->m_Function.CanCall() ||
        (&args.newTarget().toObject() != &args.callee() && !pClass->AllowsDerivedTargets()))
    {
        CJSScripting::ThrowError(pContext, "Illegal constructor.");
        return false;
    }
    // This target lives only for this call; the class name serves as both the function name and
    // the interface in messages.
    SJSNativeTarget target{&pHook->m_Function, pHook->m_pUser, pClass->GetName(), pClass->GetName()};
    if (!CJSScripting::FromContext(pContext)->CallNative(pContext, args, &target, nullptr))
        return false;
    // The hook must leave an object in the return value; anything else counts as a failed
    // construction.
    if (args.rval().isObject())
        return true;
    CJSScripting::ThrowError(pContext, "Illegal constructor.");
    return false;
}

// A function value from another language: the callback native calls the CFunction whose wrapper is in slot 1.
bool FunctionValueNative(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    // Slot 1 holds the wrapper of the engine function object; once its record or object is gone,
    // the call throws instead of reaching a dead object.
    const JS::Value& wrapper = js::GetFunctionNativeReserved(&args.callee(), 1);
    CJSReferenceable* pRecord = wrapper.isObject() ? CJSScripting::GetRecord(&wrapper.toObject()) : nullptr;
    CBaseObject* pFunction = pRecord != nullptr ? pRecord->GetObject() : nullptr;
    if (pFunction == nullptr)
    {
        CJSScripting::ThrowError(pContext, "function is gone");
        return false;
    }
    // The shared callback function runs with the engine function object as its user data.
    SJSNativeTarget target{TargetOf(args)->m_pFunction, pFunction, {}, {}};
    return CJSScripting::FromContext(pContext)->CallNative(pContext, args, &target, nullptr);
}
} // namespace

CJSApiBuilder::CJSApiBuilder(CJSScripting* pScripting) : m_pScripting(pScripting) {}

JSContext* CJSApiBuilder::Context() const
{
    return m_pScripting->GetContext();
}

JSObject* CJSApiBuilder::NewFunctionValue(JS::HandleValue wrapper)
{
    // All function values share one target, keyed by the callback function, so only slot 1 tells
    // them apart.
    const SJSNativeTarget* pTarget = GetTarget(&m_pScripting->GetCallbackFunction(), nullptr, "", "");
    JSFunction* pNative = NewNative(pTarget, FunctionValueNative, 0, "");
    if (pNative == nullptr)
        return nullptr;
    js::SetFunctionNativeReserved(JS_GetFunctionObject(pNative), 1, wrapper);
    return JS_GetFunctionObject(pNative);
}

bool CJSApiBuilder::IsFunctionValue(JSObject* pObject)
{
    // Function values are recognised by their native alone.
    return JS_IsNativeFunction(pObject, FunctionValueNative);
}

const SJSNativeTarget* CJSApiBuilder::GetTarget(const ScriptFunction* pFunction, void* pUser, const char* szName,
                                                const char* szInterface)
{
    // Targets are cached per ScriptFunction. The first request fixes the user data, name and
    // interface, so a later alias or index accessor for the same function reuses them and reports
    // the first name.
    std::unique_ptr<SJSNativeTarget>& pTarget = m_Targets[pFunction];
    if (pTarget == nullptr)
        pTarget.reset(new SJSNativeTarget{pFunction, pUser, szName != nullptr ? szName : "",
                                          szInterface != nullptr ? szInterface : ""});
    return pTarget.get();
}

JSFunction* CJSApiBuilder::NewNative(const SJSNativeTarget* pTarget, JSNative pfnNative, unsigned int uiArgs,
                                     const char* szName)
{
    JSFunction* pFunction = js::NewFunctionWithReserved(Context(), pfnNative, uiArgs, 0, szName);
    if (pFunction != nullptr)
        js::SetFunctionNativeReserved(JS_GetFunctionObject(pFunction), 0,
                                      JS::PrivateValue(const_cast<SJSNativeTarget*>(pTarget)));
    return pFunction;
}

bool CJSApiBuilder::DefineFunction(JS::HandleObject target, const char* szName, const ScriptFunction& function,
                                   void* pUser, const char* szInterface)
{
    const SJSNativeTarget* pTarget = GetTarget(&function, pUser, szName, szInterface);
    // The function's length is its argument count; this-calls get ThisNative, which checks the
    // receiver.
    JSFunction* pFunction = NewNative(pTarget, function.IsThisCall() ? ThisNative : StaticNative,
                                      static_cast<unsigned int>(function.CalcArgumentCount()), szName);
    if (pFunction == nullptr)
        return false;
    JS::RootedObject object(Context(), JS_GetFunctionObject(pFunction));
    return JS_DefineProperty(Context(), target, szName, object, JSPROP_ENUMERATE);
}

// Accessors named "get x" and "set x"; a read-only property's setter reports it.
bool CJSApiBuilder::DefineProperty(JS::HandleObject target, const char* szName, ReflectedProperty* pProperty,
                                   const char* szInterface)
{
    // A null interface marks a namespace property with no instance; any interface makes both
    // accessors this-calls.
    JSNative pfnNative = szInterface != nullptr ? ThisNative : StaticNative;
    std::string strGetter = std::string("get ") + szName;
    std::string strSetter = std::string("set ") + szName;
    JSFunction* pGetter = NewNative(GetTarget(&pProperty->GetGetter(), pProperty->GetUser(), szName, szInterface),
                                    pfnNative, 0, strGetter.c_str());
    JS::RootedObject getter(Context(), pGetter != nullptr ? JS_GetFunctionObject(pGetter) : nullptr);
    // The setter is made only once the getter exists. A failure of either defines nothing and
    // returns false.
    JSFunction* pSetter = getter != nullptr
                              ? NewNative(GetTarget(&pProperty->GetSetter(), pProperty->GetUser(), szName, szInterface),
                                          pfnNative, 1, strSetter.c_str())
                              : nullptr;
    JS::RootedObject setter(Context(), pSetter != nullptr ? JS_GetFunctionObject(pSetter) : nullptr);
    return setter != nullptr && JS_DefineProperty(Context(), target, szName, getter, setter, JSPROP_ENUMERATE);
}

bool CJSApiBuilder::DefineMembers(JS::HandleObject target, const ReflectedMembers& members, const char* szInterface)
{
    // Properties come first, then aliases. An alias without a property is skipped, while any
    // failed definition stops the loop and returns false.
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

bool CJSApiBuilder::ExposeNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace)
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
        // Each child namespace becomes a plain object, filled recursively before it is attached.
        // An alias attaches the same object a second time, so both names share it.
        JS::RootedObject child(Context(), JS_NewPlainObject(Context()));
        if (child == nullptr || !ExposeNamespace(child, pChild.get()) ||
            !JS_DefineProperty(Context(), target, pChild->GetName(), child, JSPROP_ENUMERATE))
            return false;
        if (const char* szAlias = pChild->GetAlias();
            szAlias != nullptr && !JS_DefineProperty(Context(), target, szAlias, child, JSPROP_ENUMERATE))
            return false;
    }
    if (!DefineMembers(target, *pNamespace, nullptr))
        return false;
    std::vector<CJSScriptingClass*> classes;
    // Only the global namespace also exposes the root class.
    if (pNamespace == m_pScripting->GetScripting()->GetGlobal())
        classes.push_back(m_pScripting->GetRootClass());
    for (const auto& pClass : pNamespace->GetClasses())
    {
        // A class that cannot be defined is left out without failing the namespace.
        if (CJSScriptingClass* pRecord = DefineClass(pClass.get()))
            classes.push_back(pRecord);
    }
    for (CJSScriptingClass* pRecord : classes)
    {
        JS::RootedObject constructor(Context(), pRecord->GetConstructor());
        // Class objects live in the first global's realm, so the constructor is wrapped into the
        // target's compartment. Flags 0 leave it non-enumerable.
        if (!JS_WrapObject(Context(), &constructor) ||
            !JS_DefineProperty(Context(), target, pRecord->GetName(), constructor, 0))
            return false;
    }
    return true;
}

CJSScriptingClass* CJSApiBuilder::DefineClass(ReflectedClass* pClass)
{
    // A class is built once per scripting instance and is then found through its language data.
    if (auto* pExisting = static_cast<CJSScriptingClass*>(pClass->GetLanguageData(m_pScripting->GetId())))
        return pExisting;
    if (Context() == nullptr)
        return nullptr;
    // Parents are built first, recursively, so a base prototype exists before the derived
    // prototype chains to it. A class without a base chains to the root class.
    CJSScriptingClass* pParent =
        pClass->GetBase() != nullptr ? DefineClass(pClass->GetBase()) : m_pScripting->GetRootClass();
    if (pParent == nullptr || pParent->GetPrototype() == nullptr)
    {
        LogError("no parent prototype");
        return nullptr;
    }
    CJSScriptingClass* pRecord = CreateClass(pClass, pClass->GetName(), pParent->GetPrototype());
    // If the record cannot be stored on the class, nothing owns it yet, so it is deleted here.
    // Once stored, CJSScriptingClass::Destroy is the callback that frees it.
    if (pRecord != nullptr && !pClass->SetLanguageData(m_pScripting->GetId(), pRecord, CJSScriptingClass::Destroy))
    {
        delete pRecord;
        return nullptr;
    }
    return pRecord;
}

CJSScriptingClass* CJSApiBuilder::CreateClass(ReflectedClass* pClass, const char* szName, JSObject* pParentPrototype)
{
    // Every class is created in the first global's realm, so all environments share one prototype
    // and one constructor per class.
    JSAutoRealm realm(Context(), m_pScripting->GetFirstGlobal());
    auto pRecord = std::make_unique<CJSScriptingClass>(m_pScripting, pClass, szName);
    // A null parent prototype falls back to the realm's Object.prototype.
    JS::RootedObject parent(Context(),
                            pParentPrototype != nullptr ? pParentPrototype : JS::GetRealmObjectPrototype(Context()));
    JS::RootedObject prototype(Context(), JS_NewObjectWithGivenProto(Context(), pRecord->GetJSClass(), parent));
    unsigned int uiArgs = 0;
    // pClass may be null; the constructor's length is then 0, and FillClass is skipped.
    if (pClass != nullptr && pClass->GetConstructor().m_Function.CanCall())
        uiArgs = static_cast<unsigned int>(pClass->GetConstructor().m_Function.CalcArgumentCount());
    JSFunction* pConstructor =
        prototype != nullptr ? js::NewFunctionWithReserved(Context(), Construct, uiArgs, JSFUN_CONSTRUCTOR, szName)
                             : nullptr;
    JS::RootedObject constructor(Context(), pConstructor != nullptr ? JS_GetFunctionObject(pConstructor) : nullptr);
    // On any failure, the unique_ptr frees the record; on success, release hands it to the caller.
    if (constructor == nullptr || !JS_LinkConstructorAndPrototype(Context(), constructor, prototype))
    {
        m_pScripting->HandleError();
        return nullptr;
    }
    // Construct reads the record back from this slot.
    js::SetFunctionNativeReserved(constructor, 0, JS::PrivateValue(pRecord.get()));
    pRecord->SetObjects(Context(), prototype, constructor);
    if (pClass != nullptr && !FillClass(pRecord.get(), prototype))
    {
        m_pScripting->HandleError();
        return nullptr;
    }
    return pRecord.release();
}

// Methods and properties on the prototype, static functions on the constructor.
bool CJSApiBuilder::FillClass(CJSScriptingClass* pRecord, JS::HandleObject prototype)
{
    ReflectedClass* pClass = pRecord->GetClass();
    const char* szName = pRecord->GetName();
    JS::RootedObject constructor(Context(), pRecord->GetConstructor());
    // This-calls go on the prototype and the rest on the constructor as statics. szName is the
    // interface named in receiver errors.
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
    // A callable toString hook is defined on the prototype as a non-enumerable this-call,
    // shadowing Object.prototype.toString.
    const ReflectedClass::SHook& toString = pClass->GetToString();
    if (toString.m_Function.CanCall())
    {
        const SJSNativeTarget* pTarget = GetTarget(&toString.m_Function, toString.m_pUser, "toString", szName);
        JSFunction* pFunction = NewNative(pTarget, ThisNative, 0, "toString");
        JS::RootedObject function(Context(), pFunction != nullptr ? JS_GetFunctionObject(pFunction) : nullptr);
        if (function == nullptr || !JS_DefineProperty(Context(), prototype, "toString", function, 0))
            return false;
    }
    // Vectors can be indexed: v[0] is v.x.
    ReflectedNamespace* pGlobal = m_pScripting->GetScripting()->GetGlobal();
    const char* rgComponents[] = {"x", "y", "z"};
    // For Vec3, "0", "1" and "2" get the accessors of x, y and z; Vec2 stops after "1", and other
    // classes get none. Because targets are cached per getter, an error from v[0] names x.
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

} // namespace Orvane3D
