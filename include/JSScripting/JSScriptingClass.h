#pragma once

#include <jsapi.h>

#include <string>

namespace Orvane3D
{

class CJSScripting;
class ReflectedClass;

// The JavaScript side of one reflected class (or of the root class "Referenceable", which has none): the class
// description its wrappers are made with, its prototype and its constructor, all in the VM's home compartment.
class CJSScriptingClass
{
public:
    CJSScriptingClass(CJSScripting* pScripting, ReflectedClass* pClass, const char* szName);

    ReflectedClass* GetClass() const { return m_pClass; }
    const char* GetName() const { return m_strName.c_str(); }
    const JSClass* GetJSClass() const { return &m_JSClass; }
    JSObject* GetPrototype() const { return m_Prototype.initialized() ? m_Prototype.get() : nullptr; }
    JSObject* GetConstructor() const { return m_Constructor.initialized() ? m_Constructor.get() : nullptr; }
    void SetObjects(JSContext* pContext, JSObject* pPrototype, JSObject* pConstructor);
    void ClearObjects();
    // Whether `new` may name a derived constructor (new.target other than the class's own).
    bool AllowsDerivedTargets() const { return m_bAllowDerivedTargets; }

    // Whether the object is a wrapper or a prototype of one of the binding's classes.
    static bool IsBindingObject(JSObject* pObject);
    // The destroy function kept with the class's language record.
    static void Destroy(void* pData);

private:
    CJSScripting* m_pScripting;
    ReflectedClass* m_pClass;
    std::string m_strName;
    JSClass m_JSClass;
    JS::PersistentRootedObject m_Prototype;
    JS::PersistentRootedObject m_Constructor;
    bool m_bAllowDerivedTargets = false;
};

} // namespace Orvane3D
