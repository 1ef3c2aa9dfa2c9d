#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"

namespace Orvane3D
{

class CScripting;

// A function a resource exports, as other resources receive it. Calling it always goes through the engine, so the
// exported function runs as an entry into its own resource's environment (and is charged to that resource) even
// when the caller's script shares its virtual machine.
class CExportedFunction : public CFunction
{
public:
    CExportedFunction(CScripting* pScripting, CFunction* pFunction);

    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;
    ReflectedClass* GetReflectedClass() override;

    CFunction* GetFunction() const { return m_pFunction; }

private:
    CScripting* m_pScripting;
    Strong<CFunction> m_pFunction;
};

} // namespace Orvane3D
