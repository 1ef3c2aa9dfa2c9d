#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class ReflectedClass;

// A script class handed to a module. Classes live as long as the registry, so the wrapper holds a plain pointer.
class CReflectedClassImpl : public TModuleObject<IReflectedClass, ID_ReflectedClass>
{
public:
    explicit CReflectedClassImpl(ReflectedClass* pClass) : m_pClass(pClass) {}

    static int32_t HandOutClass(ReflectedClass* pClass, IReflectedClass** ppOut);
    static ReflectedClass* Unwrap(IReflectedClass* pClass);

    const char* GetName() override;
    int32_t Clear() override;
    int32_t IsA(IReflectedClass* pOther) override;
    int32_t RegisterConstructor(const char* szMask, ModuleFunction pfnFunction, void* pUser) override;
    int32_t RegisterClone(ModuleFunction pfnFunction, void* pUser) override;
    int32_t RegisterMove(ModuleFunction pfnFunction, void* pUser) override;
    int32_t RegisterToString(ModuleFunction pfnFunction, void* pUser) override;
    int32_t RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnFunction, void* pUser) override;
    int32_t AddProperty(void* pUser, const char* szName, uint8_t kind, ModuleFunction pfnGetter,
                        ModuleFunction pfnSetter) override;

private:
    // Every hook but the constructor takes only 'this'.
    int32_t RegisterHook(void (ReflectedClass::*pfnRegister)(ModuleFunction, void*), ModuleFunction pfnFunction,
                         void* pUser);

    ReflectedClass* m_pClass;
};

} // namespace Orvane3D
