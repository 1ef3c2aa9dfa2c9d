/*
 * Holds the functions, properties and aliases shared by reflected classes and namespaces, and
 * looks them up by name. Native and module function pointers go through the same templates, which
 * build a ScriptFunction and check it before storing. Each member is held by unique_ptr, so the
 * raw pointers handed back stay valid while the vectors grow and until ClearMembers. Aliases give
 * a second name to a stored function or property and own nothing.
 */
#include "Engine/ReflectedMembers.h"

#include "Engine/Error.h"

#include <cstring>

namespace Orvane3D
{

template <typename TFunction>
ReflectedFunction* ReflectedMembers::RegisterTyped(const char* szName, const char* szMask, TFunction pfnFunction,
                                                   void* pUser, bool bFlag)
{
    // A null function pointer is refused with an error naming the function; a null name appears as
    // empty in that error.
    if (pfnFunction == nullptr)
    {
        SetError("No native for %s", szName != nullptr ? szName : "");
        return nullptr;
    }
    return RegisterFunction(ScriptFunction(szName, szMask, pfnFunction), pUser, bFlag);
}

ReflectedFunction* ReflectedMembers::RegisterFunction(const char* szName, const char* szMask, NativeFunction pfnNative,
                                                      void* pUser, bool bFlag)
{
    return RegisterTyped(szName, szMask, pfnNative, pUser, bFlag);
}

ReflectedFunction* ReflectedMembers::RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnModule,
                                                      void* pUser, bool bFlag)
{
    return RegisterTyped(szName, szMask, pfnModule, pUser, bFlag);
}

ReflectedFunction* ReflectedMembers::RegisterFunction(ScriptFunction function, void* pUser, bool bFlag)
{
    // Both overloads reach this check, so a bad mask is refused for native and module functions
    // alike.
    if (!ScriptFunction::IsValidMask(function.GetMask()))
    {
        SetError("Invalid argument mask '%s' for %s", function.GetMask(), function.GetName());
        return nullptr;
    }
    // No check for an existing function of the same name is made here.
    m_Functions.push_back(std::make_unique<ReflectedFunction>(std::move(function), pUser, bFlag));
    return m_Functions.back().get();
}

template <typename TFunction>
ReflectedProperty* ReflectedMembers::AddTypedProperty(void* pUser, const char* szName, unsigned char type,
                                                      TFunction pfnGetter, TFunction pfnSetter)
{
    if (szName == nullptr || pfnGetter == nullptr)
    {
        SetError("Property needs a name and a getter");
        return nullptr;
    }
    // Getter and setter both get the owner's accessor mask and an empty script name; without a
    // setter, an empty ScriptFunction is stored.
    ScriptFunction setter = pfnSetter != nullptr ? ScriptFunction("", m_szAccessorMask, pfnSetter) : ScriptFunction();
    m_Properties.push_back(std::make_unique<ReflectedProperty>(
        pUser, szName, type, ScriptFunction("", m_szAccessorMask, pfnGetter), std::move(setter)));
    return m_Properties.back().get();
}

ReflectedProperty* ReflectedMembers::AddProperty(void* pUser, const char* szName, unsigned char type,
                                                 NativeFunction pfnGetter, NativeFunction pfnSetter)
{
    return AddTypedProperty(pUser, szName, type, pfnGetter, pfnSetter);
}

ReflectedProperty* ReflectedMembers::AddProperty(void* pUser, const char* szName, unsigned char type,
                                                 ModuleFunction pfnGetter, ModuleFunction pfnSetter)
{
    return AddTypedProperty(pUser, szName, type, pfnGetter, pfnSetter);
}

ReflectedAlias* ReflectedMembers::RegisterAlias(const char* szName, ReflectedFunction* pFunction, bool bFlag)
{
    // An alias needs an existing target; nothing is stored otherwise.
    if (szName == nullptr || pFunction == nullptr)
        return nullptr;
    m_Aliases.push_back(std::make_unique<ReflectedAlias>(szName, pFunction, nullptr, bFlag));
    return m_Aliases.back().get();
}

ReflectedAlias* ReflectedMembers::RegisterAlias(const char* szName, ReflectedProperty* pProperty, bool bFlag)
{
    if (szName == nullptr || pProperty == nullptr)
        return nullptr;
    m_Aliases.push_back(std::make_unique<ReflectedAlias>(szName, nullptr, pProperty, bFlag));
    return m_Aliases.back().get();
}

ReflectedFunction* ReflectedMembers::GetFunction(const char* szName) const
{
    // Real function names are searched before aliases, so an alias named like a stored function is
    // never reached by this lookup.
    if (ReflectedFunction* pFunction = FindByName(m_Functions, szName))
        return pFunction;
    for (const auto& pAlias : m_Aliases)
    {
        if (pAlias->GetFunction() != nullptr && strcmp(pAlias->GetName(), szName) == 0)
            return pAlias->GetFunction();
    }
    return nullptr;
}

ReflectedProperty* ReflectedMembers::FindOwnProperty(const char* szName) const
{
    if (ReflectedProperty* pProperty = FindByName(m_Properties, szName))
        return pProperty;
    // Only aliases that point at a property can match here, so a function alias of the same name
    // is skipped.
    for (const auto& pAlias : m_Aliases)
    {
        if (pAlias->GetProperty() != nullptr && strcmp(pAlias->GetName(), szName) == 0)
            return pAlias->GetProperty();
    }
    return nullptr;
}

void ReflectedMembers::ClearMembers()
{
    // Aliases go first because they point into the function and property lists cleared after them.
    m_Aliases.clear();
    m_Functions.clear();
    m_Properties.clear();
}

} // namespace Orvane3D
