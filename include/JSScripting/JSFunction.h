#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "JSScripting/JSScriptEnvironment.h"

#include <jsapi.h>

namespace Orvane3D
{

class CJSScripting;
class ReflectedClass;

// A JavaScript function held by the engine (event handlers, commands, timers, exports).
class CJSFunction : public CFunction
{
public:
    CJSFunction(CJSScripting* pScripting, CJSScriptEnvironment* pEnvironment, JSObject* pFunction);

    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;
    ReflectedClass* GetReflectedClass() override;

    CJSScripting* GetScripting() const { return m_pScripting; }
    // Null once the context is gone.
    JSObject* GetFunction() const { return m_Function.initialized() ? m_Function.get() : nullptr; }

private:
    CJSScripting* m_pScripting;
    // Weak: a stopped resource's functions must not keep its environment, and they fail once it is gone.
    Weak<CJSScriptEnvironment> m_pEnvironment;
    JS::PersistentRootedObject m_Function;
};

} // namespace Orvane3D
