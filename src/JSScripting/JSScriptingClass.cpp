/*
 * Defines the JSClass used for native wrappers: wrappers refuse new properties, and their
 * finaliser hands the dying object to its record. Each CJSScriptingClass owns its JSClass and
 * roots its prototype and constructor. Destroy hands the class to RetireClass, which drops those
 * roots but keeps the class allocated, because existing objects still refer to its JSClass.
 */
#include "JSScripting/JSScriptingClass.h"

#include "JSScripting/JSReferenceable.h"
#include "JSScripting/JSScripting.h"

#include <js/Conversions.h>
#include <js/Object.h>

namespace Orvane3D
{

namespace
{
// Wrappers accept only the properties of their class; prototypes (which have no record) are filled freely.
bool RefuseProperty(JSContext* pContext, JS::HandleObject object, JS::HandleId id, JS::HandleValue)
{
    // Objects with no record, such as prototypes, accept any property.
    if (CJSReferenceable::FromWrapper(object) == nullptr)
        return true;
    JS::RootedValue name(pContext);
    JS::RootedString text(pContext);
    JS::UniqueChars chars;
    // Getting the name is best effort; "?" stands in when the id cannot be converted.
    if (JS_IdToValue(pContext, id, &name) && (text = JS::ToString(pContext, name)) != nullptr)
        chars = JS_EncodeStringToUTF8(pContext, text);
    return CJSScripting::ThrowError(pContext, "can't define property \"%s\": Object is not extensible",
                                    chars != nullptr ? chars.get() : "?");
}

void FinaliseWrapper(JS::GCContext*, JSObject* pObject)
{
    if (CJSReferenceable* pRecord = CJSReferenceable::FromWrapper(pObject))
        pRecord->OnFinalised(pObject);
}

// IsBindingObject recognises wrappers by this table's address, so every wrapper JSClass built here
// uses it.
const JSClassOps g_WrapperOps = {
    RefuseProperty,  // addProperty
    nullptr,         // delProperty
    nullptr,         // enumerate
    nullptr,         // newEnumerate
    nullptr,         // resolve
    nullptr,         // mayResolve
    FinaliseWrapper, // finalize
    nullptr,         // call
    nullptr,         // construct
    nullptr,         // trace
};
} // namespace

CJSScriptingClass::CJSScriptingClass(CJSScripting* pScripting, ReflectedClass* pClass, const char* szName)
    : m_pScripting(pScripting), m_pClass(pClass), m_strName(szName != nullptr ? szName : "")
{
    // Finalised on the main thread: the finaliser touches the VM's records.
    m_JSClass = {m_strName.c_str(), JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                 &g_WrapperOps,     nullptr,
                 nullptr,           nullptr};
}

void CJSScriptingClass::SetObjects(JSContext* pContext, JSObject* pPrototype, JSObject* pConstructor)
{
    m_Prototype.init(pContext, pPrototype);
    m_Constructor.init(pContext, pConstructor);
}

void CJSScriptingClass::ClearObjects()
{
    m_Prototype.reset();
    m_Constructor.reset();
}

bool CJSScriptingClass::IsBindingObject(JSObject* pObject)
{
    return pObject != nullptr && JS::GetClass(pObject)->cOps == &g_WrapperOps;
}

// The class is retired instead of deleted, because wrappers may still refer to the JSClass stored
// in it.
void CJSScriptingClass::Destroy(void* pData)
{
    auto* pClass = static_cast<CJSScriptingClass*>(pData);
    pClass->m_pScripting->RetireClass(pClass);
}

} // namespace Orvane3D
