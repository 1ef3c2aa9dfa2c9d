#pragma once

#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Orvane3D
{

class ReflectedClass;

// The Squirrel side of one reflected class: the class object. The record's address is the class's type tag.
class CSqClass
{
public:
    explicit CSqClass(ReflectedClass* pClass) : m_pClass(pClass) {}

    ReflectedClass* GetClass() const { return m_pClass; }
    tSquirrelStrongReference& GetClassObject() { return m_ClassObject; }

    // The destroy function kept with the class's language record.
    static void Destroy(void* pData);

private:
    ReflectedClass* m_pClass;
    tSquirrelStrongReference m_ClassObject;
};

} // namespace Orvane3D
