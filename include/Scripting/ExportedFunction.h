#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"

namespace Orvane3D
{

class CScripting;

// A function a resource exports, as other resources receive it. A call of it is always an entry of the binding
// into the exporter's own environment (charged to that resource), even when the caller's script shares its
// virtual machine; the bindings may pass their own values to an export of their own language as they are.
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
