#pragma once

#include "Engine/ModuleObject.h"
#include "Engine/OrvaneReference.h"

namespace Orvane3D
{

class CFunction;

// A script or native function handed to a module; holds a reference to it.
class CFunctionImpl : public TModuleObject<IFunction, ID_Function>
{
public:
    explicit CFunctionImpl(CFunction* pFunction);
    ~CFunctionImpl() override;

    static int32_t HandOutFunction(CFunction* pFunction, IFunction** ppOut);

    int32_t Call(IArray* pArguments, IArray* pResults) override;

private:
    CFunction* m_pFunction;
};

} // namespace Orvane3D
