#pragma once

#include "Engine/ScriptFunction.h"

#include <string>
#include <utility>

namespace Orvane3D
{

// A property: a getter, an optional setter and the kind of value it holds (an eArgumentType id).
class ReflectedProperty
{
public:
    ReflectedProperty(void* pUser, const char* szName, unsigned char type, ScriptFunction getter, ScriptFunction setter)
        : m_Getter(std::move(getter)), m_Setter(std::move(setter)), m_strName(szName), m_Type(type), m_pUser(pUser)
    {
    }

    const char* GetName() const { return m_strName.c_str(); }
    unsigned char GetType() const { return m_Type; }
    void* GetUser() const { return m_pUser; }
    const ScriptFunction& GetGetter() const { return m_Getter; }
    const ScriptFunction& GetSetter() const { return m_Setter; }
    bool IsReadOnly() const { return !m_Setter.CanCall(); }
    bool GetFlag() const { return m_bFlag; }

private:
    bool m_bFlag = false;
    ScriptFunction m_Getter;
    ScriptFunction m_Setter;
    std::string m_strName;
    unsigned char m_Type;
    void* m_pUser;
};

} // namespace Orvane3D
