#pragma once

#include "JSScripting/JSNativeTarget.h"

#include <jsapi.h>

#include <memory>
#include <unordered_map>

namespace Orvane3D
{

class CJSScripting;
class CJSScriptingClass;
class ReflectedClass;
class ReflectedMembers;
class ReflectedNamespace;
class ReflectedProperty;
class ScriptFunction;

// Builds the JavaScript face of the reflected API: native function objects that dispatch to reflected functions,
// accessor properties, namespaces as plain objects and classes with prototypes and constructors.
class CJSApiBuilder
{
public:
    explicit CJSApiBuilder(CJSScripting* pScripting);
    CJSApiBuilder(const CJSApiBuilder&) = delete;
    CJSApiBuilder& operator=(const CJSApiBuilder&) = delete;

    // Defines the namespace's functions, child namespaces, properties and classes on the object.
    bool ExposeNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace);
    // The class's record, made (with its bases) on first use; a class without base derives from "Referenceable".
    CJSScriptingClass* DefineClass(ReflectedClass* pClass);
    // A new record in the first global's realm (pClass null for the root class); owned by the caller.
    CJSScriptingClass* CreateClass(ReflectedClass* pClass, const char* szName, JSObject* pParentPrototype);
    // A native function that calls the CFunction behind the wrapper (kept in its second reserved slot).
    JSObject* NewFunctionValue(JS::HandleValue wrapper);
    static bool IsFunctionValue(JSObject* pObject);
    // Forgets the native targets (the context is gone).
    void Clear() { m_Targets.clear(); }

private:
    JSContext* Context() const;
    const SJSNativeTarget* GetTarget(const ScriptFunction* pFunction, void* pUser, const char* szName,
                                     const char* szInterface);
    JSFunction* NewNative(const SJSNativeTarget* pTarget, JSNative pfnNative, unsigned int uiArgs, const char* szName);
    bool DefineFunction(JS::HandleObject target, const char* szName, const ScriptFunction& function, void* pUser,
                        const char* szInterface);
    bool DefineProperty(JS::HandleObject target, const char* szName, ReflectedProperty* pProperty,
                        const char* szInterface);
    bool DefineMembers(JS::HandleObject target, const ReflectedMembers& members, const char* szInterface);
    bool FillClass(CJSScriptingClass* pRecord, JS::HandleObject prototype);

    CJSScripting* m_pScripting;
    std::unordered_map<const ScriptFunction*, std::unique_ptr<SJSNativeTarget>> m_Targets;
};

} // namespace Orvane3D
