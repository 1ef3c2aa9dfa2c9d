/*
 * Carries a JavaScript object as an engine argument, keeping its context so that Clone can wrap
 * the same object again.
 */
#include "JSScripting/ArgumentJSValue.h"

namespace Orvane3D
{

CArgumentJSValue::CArgumentJSValue(JSContext* pContext, JSObject* pObject)
    : CArgument(ARGUMENT_JSVALUE), m_Object(pContext, pObject), m_pContext(pContext)
{
}

CArgument* CArgumentJSValue::Clone() const
{
    JSObject* pObject = GetObject();
    // An emptied holder clones as undefined.
    if (pObject == nullptr)
        return CArgument::CreateUndefined();
    return new CArgumentJSValue(m_pContext, pObject);
}

} // namespace Orvane3D
