/*
 * Manages an engine object's lifetime through a reference count, a set of weak-reference slots and
 * four user-data records. Release deletes the object when the last reference goes, unless a
 * JavaScript user-data record's Destruct call returns true. Both Obliterate and the destructor set
 * m_bDestroying first, so a Release reached during teardown returns 0 instead of deleting again.
 */
#include "Engine/BaseObject.h"

#include "Engine/ArgumentObject.h"

namespace Orvane3D
{

CBaseObject::CBaseObject() = default;

CBaseObject::~CBaseObject()
{
    m_bDestroying = true;
    ClearWeakReferences();
    DeleteUserData();
    // A weak reference taken while the records were deleted is forgotten, not nulled.
    m_WeakReferences.clear();
}

int32_t CBaseObject::Release()
{
    // iBefore is the count before the drop, so a count of 3 returns 2 and only a count of 1 or
    // less goes on toward destruction.
    int32_t iBefore = DropReference();
    if (iBefore > 1)
        return iBefore - 1;
    if (m_bDestroying)
        return 0;
    // The JavaScript wrapper still exists: its finaliser destroys the object later.
    if (m_pJSUserData != nullptr && m_pJSUserData->Destruct())
        return 0;
    Obliterate();
    return 0;
}

ReflectedClass* CBaseObject::GetReflectedClass()
{
    return m_pClass;
}

CArgument* CBaseObject::CreateArgument()
{
    return new CArgumentObject(this);
}

void CBaseObject::CreateReference(CBaseObject** ppSlot)
{
    m_WeakReferences.insert(ppSlot);
}

void CBaseObject::RemoveReference(CBaseObject** ppSlot)
{
    m_WeakReferences.erase(ppSlot);
}

void CBaseObject::Obliterate()
{
    m_bDestroying = true;
    delete this;
}

void CBaseObject::ClearWeakReferences()
{
    for (CBaseObject** ppSlot : m_WeakReferences)
        *ppSlot = nullptr;
    m_WeakReferences.clear();
}

void CBaseObject::DeleteUserData()
{
    // The destruction record is deleted first, then the Lua, JavaScript and Squirrel records; each
    // slot is nulled before its delete, so code run by that delete sees an empty slot.
    IUserData** rgpSlots[] = {&m_pDestructionUserData, &m_pLuaUserData, &m_pJSUserData, &m_pSqUserData};
    for (IUserData** ppSlot : rgpSlots)
    {
        IUserData* pUserData = *ppSlot;
        *ppSlot = nullptr;
        delete pUserData;
    }
}

} // namespace Orvane3D
