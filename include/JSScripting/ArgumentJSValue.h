#pragma once

#include "Engine/Argument.h"

#include <jsapi.h>

namespace Orvane3D
{

// A JavaScript object that has no other conversion (plain objects, maps, promises...). It travels as its kind byte
// only and keeps the object alive while the value lives.
class CArgumentJSValue : public CArgument
{
public:
    CArgumentJSValue(JSContext* pContext, JSObject* pObject);

    CArgument* Clone() const override;

    // Null once the context is gone.
    JSObject* GetObject() const { return m_Object.initialized() ? m_Object.get() : nullptr; }

private:
    JS::PersistentRootedObject m_Object;
    JSContext* m_pContext;
};

} // namespace Orvane3D
