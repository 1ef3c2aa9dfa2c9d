#pragma once

#include "Engine/RefCounted.h"
#include "Engine/UserData.h"

#include <unordered_set>

namespace Orvane3D
{

class ReflectedClass;
class CArgument;

// The engine's reference-counted object: weak references that are nulled on death, per-language wrapper slots and
// a script class.
class CBaseObject : public CRefCounted
{
public:
    CBaseObject();
    ~CBaseObject() override;

    int32_t Release() override;

    virtual ReflectedClass* GetReflectedClass();
    // A new script value (object kind) holding a strong reference to this object.
    virtual CArgument* CreateArgument();

    // Weak reference registry: the slots are nulled when the object dies.
    void CreateReference(CBaseObject** ppSlot);
    void RemoveReference(CBaseObject** ppSlot);
    size_t GetWeakReferenceCount() const { return m_WeakReferences.size(); }
    // Nulls every weak reference now, for an object that is logically gone while something still holds it.
    void ClearWeakReferences();

    // Destroys the object now, whatever its reference count.
    void Obliterate();
    bool IsDestroying() const { return m_bDestroying; }

    // Free for native modules; not owned.
    void* m_pPrivate = nullptr;
    // Owned records; deleted when the object dies.
    IUserData* m_pDestructionUserData = nullptr;
    IUserData* m_pLuaUserData = nullptr;
    IUserData* m_pJSUserData = nullptr;
    IUserData* m_pSqUserData = nullptr;
    // Script class assigned at creation through a script class or a module; not owned.
    ReflectedClass* m_pClass = nullptr;
    // The module-interface wrapper, cached on first request; not owned here.
    void* m_pInterface = nullptr;

private:
    void DeleteUserData();

    bool m_bDestroying = false;
    std::unordered_set<CBaseObject**> m_WeakReferences;
};

} // namespace Orvane3D
