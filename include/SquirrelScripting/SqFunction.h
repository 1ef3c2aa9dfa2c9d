#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Orvane3D
{

class CSqScripting;
class ReflectedClass;

// A Squirrel closure held by the engine (event handlers, commands, timers, exports).
class CSqFunction : public CFunction
{
public:
    CSqFunction(CSqScripting* pScripting, CSqScriptEnvironment* pEnvironment, const Sq::Value& closure);

    // The function's result is appended to pResult when the caller asks for it (exports, function values).
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;
    ReflectedClass* GetReflectedClass() override;

    CSqScripting* GetScripting() const { return m_pScripting; }
    const tSquirrelStrongReference& GetReference() const { return m_Closure; }

private:
    CSqScripting* m_pScripting;
    // Weak: a stopped resource's environment goes even while other resources hold its functions.
    Weak<CSqScriptEnvironment> m_pEnvironment;
    tSquirrelStrongReference m_Closure;
};

} // namespace Orvane3D
