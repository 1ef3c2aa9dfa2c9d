#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class CBaseObject;

// An engine object handed to a module; holds a reference to it. Each object has at most one, kept on the object.
class CBaseObjectImpl : public TModuleObject<IBaseObject, ID_BaseObject>
{
public:
    static int32_t HandOutObject(CBaseObject* pObject, IBaseObject** ppOut);
    static CBaseObject* Unwrap(IBaseObject* pObject);

    // A wrapper without a reference, for an object that is being destroyed; lives on the caller's stack.
    struct SBorrowed
    {
    };
    CBaseObjectImpl(CBaseObject* pObject, SBorrowed);

    int32_t SetPrivate(void* pPrivate) override;
    void* GetPrivate() override;
    int32_t IsA(IReflectedClass* pClass) override;
    int32_t AddDestructor(ModuleDestructor pfnDestructor, void* pUser) override;
    int32_t AssignClass(IReflectedClass* pClass) override;
    int32_t GetReflectedClass(IReflectedClass** ppOut) override;

protected:
    void* QueryInterface(const tUUID& id) override;
    void OnFinalRelease() override;

private:
    explicit CBaseObjectImpl(CBaseObject* pObject);

    CBaseObject* m_pObject;
    bool m_bBorrowed = false;
};

} // namespace Orvane3D
