#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class ReflectedNamespace;

// A namespace handed to a module. Namespaces live as long as the registry, so the wrapper holds a plain pointer.
class CReflectedNamespaceImpl : public TModuleObject<IReflectedNamespace, ID_ReflectedNamespace>
{
public:
    explicit CReflectedNamespaceImpl(ReflectedNamespace* pNamespace) : m_pNamespace(pNamespace) {}

    static int32_t HandOutNamespace(ReflectedNamespace* pNamespace, IReflectedNamespace** ppOut);
    // The existing child of that name or a new one, noted for the registration in progress.
    static ReflectedNamespace* AddChild(ReflectedNamespace* pParent, const char* szName);

    int32_t Clear() override;
    int32_t GetNamespace(const char* szName, IReflectedNamespace** ppOut) override;
    int32_t AddNamespace(const char* szName, IReflectedNamespace** ppOut) override;
    int32_t RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnFunction, void* pUser) override;
    int32_t AddProperty(void* pUser, const char* szName, uint8_t kind, ModuleFunction pfnGetter,
                        ModuleFunction pfnSetter) override;
    int32_t NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pBase) override;
    const char* GetName() override;

private:
    ReflectedNamespace* m_pNamespace;
};

} // namespace Orvane3D
