#pragma once

#include "Engine/Function.h"
#include "Engine/ModuleInterface.h"

namespace Orvane3D
{

class CScripting;

// A function value made by a module: calling it runs the module's callback. Its script class is "Function".
class CInlineFunction : public CFunction
{
public:
    CInlineFunction(CScripting* pScripting, ModuleFunction pfnFunction, void* pUser);

    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;
    ReflectedClass* GetReflectedClass() override;

private:
    CScripting* m_pScripting;
    ModuleFunction m_pfnFunction;
    void* m_pUser;
};

} // namespace Orvane3D
