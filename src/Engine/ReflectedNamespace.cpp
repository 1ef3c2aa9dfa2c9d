/*
 * Builds a tree of named namespaces, each holding its own functions and properties through
 * ReflectedMembers plus the classes registered in it. Child namespaces are unique by name, and
 * classes are kept in the order they were registered. A class named Stream, Matrix4x4, Vec2 or
 * Vec3 is also cached in its own pointer when registered. Removing per-VM language data and
 * iterating classes both recurse through child namespaces.
 */
#include "Engine/ReflectedNamespace.h"

#include "Engine/Error.h"
#include "Engine/ReflectedClass.h"

#include <algorithm>
#include <cstring>

namespace Orvane3D
{

ReflectedNamespace::ReflectedNamespace(const char* szName)
    : ReflectedMembers(""), m_strName(szName != nullptr ? szName : "")
{
}

ReflectedNamespace::~ReflectedNamespace()
{
    Clear();
}

ReflectedNamespace* ReflectedNamespace::AddNamespace(const char* szName)
{
    if (szName == nullptr)
        return nullptr;
    // Adding a name that already exists returns the existing child, so repeated calls are harmless
    // and their results cannot be told apart.
    if (ReflectedNamespace* pExisting = FindByName(m_Namespaces, szName))
        return pExisting;
    m_Namespaces.push_back(std::make_unique<ReflectedNamespace>(szName));
    return m_Namespaces.back().get();
}

bool ReflectedNamespace::RemoveNamespace(ReflectedNamespace* pNamespace)
{
    auto it = std::find_if(m_Namespaces.begin(), m_Namespaces.end(),
                           [pNamespace](const auto& pChild) { return pChild.get() == pNamespace; });
    if (it == m_Namespaces.end())
        return false;
    (*it)->Clear();
    // The child was cleared just before this erase, so its classes and members go before the child
    // object itself.
    m_Namespaces.erase(it);
    return true;
}

ReflectedNamespace* ReflectedNamespace::GetNamespace(const char* szName) const
{
    ReflectedNamespace* pNamespace = FindByName(m_Namespaces, szName);
    if (pNamespace == nullptr)
        SetError("Namespace %s not found.", szName);
    return pNamespace;
}

ReflectedProperty* ReflectedNamespace::GetProperty(const char* szName) const
{
    // Unlike ReflectedClass, a namespace has no base to search, so only its own properties and
    // property aliases count.
    ReflectedProperty* pProperty = FindOwnProperty(szName);
    if (pProperty == nullptr)
        SetError("Property %s not found.", szName);
    return pProperty;
}

ReflectedClass* ReflectedNamespace::NewClass(const char* szName, ReflectedClass* pBase)
{
    if (szName == nullptr)
        return nullptr;
    return RegisterClassPtr(new ReflectedClass(szName, pBase));
}

ReflectedClass* ReflectedNamespace::RegisterClassPtr(ReflectedClass* pClass)
{
    if (pClass == nullptr)
        return nullptr;
    m_Classes.emplace_back(pClass);
    RememberWellKnown(pClass);
    return pClass;
}

ReflectedClass* ReflectedNamespace::GetClass(const char* szName) const
{
    return FindByName(m_Classes, szName);
}

void ReflectedNamespace::RememberWellKnown(ReflectedClass* pClass)
{
    struct SWellKnown
    {
        const char* m_szName;
        ReflectedClass* ReflectedNamespace::*m_pSlot;
    };
    static constexpr SWellKnown rgWellKnown[] = {
        {"Stream", &ReflectedNamespace::m_pStreamClass},
        {"Matrix4x4", &ReflectedNamespace::m_pMatrix4x4Class},
        {"Vec2", &ReflectedNamespace::m_pVec2Class},
        {"Vec3", &ReflectedNamespace::m_pVec3Class},
    };
    for (const SWellKnown& wellKnown : rgWellKnown)
    {
        // A later class with the same name replaces the cached pointer.
        if (strcmp(pClass->GetName(), wellKnown.m_szName) == 0)
            this->*wellKnown.m_pSlot = pClass;
    }
}

void ReflectedNamespace::RemoveLanguageData(uint32_t uiVM)
{
    for (const auto& pClass : m_Classes)
        pClass->RemoveLanguageData(uiVM);
    for (const auto& pNamespace : m_Namespaces)
        pNamespace->RemoveLanguageData(uiVM);
}

bool ReflectedNamespace::ForEachClass(const std::function<bool(ReflectedClass*)>& fn) const
{
    bool bResult = true;
    for (const auto& pClass : m_Classes)
        bResult = fn(pClass.get()) && bResult;
    for (const auto& pChild : m_Namespaces)
        bResult = pChild->ForEachClass(fn) && bResult;
    return bResult;
}

void ReflectedNamespace::Clear()
{
    // The cached pointers are reset first so none points at a class destroyed below.
    m_pStreamClass = nullptr;
    m_pMatrix4x4Class = nullptr;
    m_pVec2Class = nullptr;
    m_pVec3Class = nullptr;
    // Derived classes go before their bases; children before their parents.
    while (!m_Classes.empty())
        m_Classes.pop_back();
    m_Namespaces.clear();
    ClearMembers();
}

} // namespace Orvane3D
