#pragma once

#include "LuaScripting/LuaStrongReference.h"

#include <string>

namespace Orvane3D
{

class ReflectedClass;

// The Lua side of one reflected class: the class table (the metatable of its instances) and the metatable that
// every environment's read-only view of the class shares.
class CLuaClass
{
public:
    static constexpr size_t MAX_NAME_LENGTH = 63;

    explicit CLuaClass(ReflectedClass* pClass);

    ReflectedClass* GetClass() const { return m_pClass; }
    const char* GetName() const { return m_strName.c_str(); }
    CLuaStrongReference& GetClassTable() { return m_ClassTable; }
    CLuaStrongReference& GetViewMetatable() { return m_ViewMetatable; }

    // The destroy function kept with the class's language record.
    static void Destroy(void* pData);

private:
    ReflectedClass* m_pClass;
    std::string m_strName;
    CLuaStrongReference m_ClassTable;
    CLuaStrongReference m_ViewMetatable;
};

} // namespace Orvane3D
