/*
 * Builds a plain description of the script API from the reflected namespace tree for the
 * definition writers. Build first names every class by its dotted path, then reads namespaces
 * recursively into functions, properties, classes and child namespaces, resolving each base class
 * to a dotted name through that map. It then picks out the vector, matrix and event classes,
 * copies the defines, and lists the event types sorted by name.
 */
#include "Scripting/Definitions/ApiModel.h"

#include "Engine/DefineHandlers.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"

#include <algorithm>
#include <unordered_map>

namespace Orvane3D
{

namespace
{
using ClassNames = std::unordered_map<const ReflectedClass*, std::string>;

// An empty prefix marks the global namespace: ("", "Vec3") gives "Vec3", ("math", "Vec3") gives
// "math.Vec3".
std::string Join(const std::string& strPrefix, const char* szName)
{
    return strPrefix.empty() ? std::string(szName) : strPrefix + "." + szName;
}

// A base may live in a namespace that comes later in the tree, so every class is named before any is read.
void NameClasses(const ReflectedNamespace* pNamespace, const std::string& strPrefix, ClassNames& names)
{
    for (const auto& pClass : pNamespace->GetClasses())
        names[pClass.get()] = Join(strPrefix, pClass->GetName());
    for (const auto& pChild : pNamespace->GetNamespaces())
        NameClasses(pChild.get(), Join(strPrefix, pChild->GetName()), names);
}

// Classes pass pMethods so this-call functions become methods; namespaces pass null and every
// function lands in statics. Each alias is listed again under its own name beside its target
// function or property.
void ReadMembers(const ReflectedMembers& members, std::vector<SApiFunction>* pMethods,
                 std::vector<SApiFunction>& statics, std::vector<SApiProperty>& properties)
{
    auto add = [&](const char* szName, const ScriptFunction& function)
    {
        SApiFunction entry{szName, CArgumentMask(function.GetMask())};
        if (pMethods != nullptr && entry.m_Mask.IsThisCall())
            pMethods->push_back(std::move(entry));
        else
            statics.push_back(std::move(entry));
    };
    for (const auto& pFunction : members.GetFunctions())
        add(pFunction->GetName(), pFunction->GetFunction());
    for (const auto& pAlias : members.GetAliases())
    {
        if (const ReflectedFunction* pFunction = pAlias->GetFunction())
            add(pAlias->GetName(), pFunction->GetFunction());
    }
    auto addProperty = [&](const char* szName, const ReflectedProperty* pProperty) {
        properties.push_back({szName, pProperty->GetType(), pProperty->IsReadOnly()});
    };
    for (const auto& pProperty : members.GetProperties())
        addProperty(pProperty->GetName(), pProperty.get());
    for (const auto& pAlias : members.GetAliases())
    {
        if (const ReflectedProperty* pProperty = pAlias->GetProperty())
            addProperty(pAlias->GetName(), pProperty);
    }
}

SApiClass ReadClass(const ReflectedClass* pClass, const ClassNames& names)
{
    SApiClass entry;
    entry.m_strName = pClass->GetName();
    // NameClasses walked the same classes and namespaces, so at() finds every class read from the
    // tree; any other class would make it throw std::out_of_range.
    entry.m_strFullName = names.at(pClass);
    if (pClass->GetBase() != nullptr)
    {
        auto it = names.find(pClass->GetBase());
        // A base outside the tree (a module's class that was never adopted) is not declared: leave the class without.
        entry.m_strBase = it != names.end() ? it->second : "";
    }
    const ScriptFunction& constructor = pClass->GetConstructor().m_Function;
    // Only a callable constructor gets a parameter mask.
    entry.m_bConstructible = constructor.CanCall();
    if (entry.m_bConstructible)
        entry.m_Constructor = CArgumentMask(constructor.GetMask());
    ReadMembers(*pClass, &entry.m_Methods, entry.m_Statics, entry.m_Properties);
    return entry;
}

SApiNamespace ReadNamespace(const ReflectedNamespace* pNamespace, const std::string& strFullName,
                            const ClassNames& names)
{
    SApiNamespace entry;
    entry.m_strName = pNamespace->GetName();
    entry.m_strFullName = strFullName;
    ReadMembers(*pNamespace, nullptr, entry.m_Functions, entry.m_Properties);
    for (const auto& pClass : pNamespace->GetClasses())
        entry.m_Classes.push_back(ReadClass(pClass.get(), names));
    for (const auto& pChild : pNamespace->GetNamespaces())
        entry.m_Namespaces.push_back(ReadNamespace(pChild.get(), Join(strFullName, pChild->GetName()), names));
    return entry;
}

// Returns an empty string when no class has the name; with "Vec2" and "math.Vec2" the 4-character
// "Vec2" wins, and between equal lengths the map's iteration order decides.
std::string FindClass(const ClassNames& names, const char* szName)
{
    std::string strFound;
    for (const auto& [pClass, strFullName] : names)
    {
        // Of several classes with the name, the shortest full name (the one nearest the global namespace) wins.
        if (std::string(pClass->GetName()) == szName && (strFound.empty() || strFullName.size() < strFound.size()))
            strFound = strFullName;
    }
    return strFound;
}
} // namespace

SApiModel SApiModel::Build(CScripting& scripting, const CEventHandlers& events)
{
    const ReflectedNamespace* pGlobal = scripting.GetGlobal();
    ClassNames names;
    NameClasses(pGlobal, "", names);

    SApiModel model;
    model.m_Global = ReadNamespace(pGlobal, "", names);
    // A registered class still in the tree wins; otherwise the name is searched, which may leave
    // an empty string.
    auto wellKnown = [&](const ReflectedClass* pClass, const char* szName)
    { return pClass != nullptr && names.count(pClass) != 0 ? names.at(pClass) : FindClass(names, szName); };
    model.m_strVec2 = wellKnown(pGlobal->GetVec2Class(), "Vec2");
    model.m_strVec3 = wellKnown(pGlobal->GetVec3Class(), "Vec3");
    model.m_strMatrix = wellKnown(pGlobal->GetMatrix4x4Class(), "Matrix4x4");
    // The event classes have no registered pointer here, so they are found by name alone.
    model.m_strEvent = FindClass(names, "Event");
    model.m_strCancellableEvent = FindClass(names, "CancellableEvent");

    for (const CDefineHandlers::SDefine& define : scripting.GetDefineHandlers().GetDefines())
        model.m_Defines.push_back(
            {define.strName, define.bUnsigned ? static_cast<int64_t>(define.uiValue) : define.GetSigned()});
    for (const auto& [uiKey, pType] : events.GetEventTypes())
        model.m_Events.push_back(
            {pType->GetName(), pType->GetDescription(), pType->GetArgumentCount(), pType->IsCancellable()});
    // Event types arrive in the registry's order; sorting by name keeps the output independent of
    // it.
    std::sort(model.m_Events.begin(), model.m_Events.end(),
              [](const SApiEvent& a, const SApiEvent& b) { return a.m_strName < b.m_strName; });
    return model;
}

} // namespace Orvane3D
