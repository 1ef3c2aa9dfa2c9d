#pragma once

#include <string>

namespace Orvane3D
{

class ReflectedFunction;
class ReflectedProperty;

// A second name for a registered function or property; the target stays owned by its registry.
class ReflectedAlias
{
public:
    ReflectedAlias(const char* szName, ReflectedFunction* pFunction, ReflectedProperty* pProperty, bool bFlag)
        : m_strName(szName), m_pFunction(pFunction), m_pProperty(pProperty), m_bFlag(bFlag)
    {
    }

    const char* GetName() const { return m_strName.c_str(); }
    ReflectedFunction* GetFunction() const { return m_pFunction; }
    ReflectedProperty* GetProperty() const { return m_pProperty; }
    bool GetFlag() const { return m_bFlag; }

private:
    std::string m_strName;
    ReflectedFunction* m_pFunction;
    ReflectedProperty* m_pProperty;
    bool m_bFlag;
};

} // namespace Orvane3D
