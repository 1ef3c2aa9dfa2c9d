/*
 * Wraps a reflected class with its name, cut to MAX_NAME_LENGTH characters; Destroy deletes a
 * wrapper given as an untyped pointer.
 */
#include "LuaScripting/LuaClass.h"

#include "Engine/ReflectedClass.h"

namespace Orvane3D
{

CLuaClass::CLuaClass(ReflectedClass* pClass)
    : m_pClass(pClass), m_strName(std::string(pClass->GetName()).substr(0, MAX_NAME_LENGTH))
{
}

void CLuaClass::Destroy(void* pData)
{
    delete static_cast<CLuaClass*>(pData);
}

} // namespace Orvane3D
