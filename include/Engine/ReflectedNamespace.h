#pragma once

#include "Engine/ReflectedMembers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Orvane3D
{

class ReflectedClass;

// A node of the script API tree: functions, properties, classes and child namespaces, in registration order.
class ReflectedNamespace : public ReflectedMembers
{
public:
    explicit ReflectedNamespace(const char* szName);
    ~ReflectedNamespace();

    const char* GetName() const { return m_strName.c_str(); }
    void SetAlias(const char* szAlias) { m_strAlias = szAlias != nullptr ? szAlias : ""; }
    // Null when the namespace has no alias.
    const char* GetAlias() const { return m_strAlias.empty() ? nullptr : m_strAlias.c_str(); }

    // The existing child of that name, or a new one appended.
    ReflectedNamespace* AddNamespace(const char* szName);
    // A direct child; null with "Namespace %s not found." when absent.
    ReflectedNamespace* GetNamespace(const char* szName) const;
    // Frees a direct child and everything below it; false when it is not a child of this namespace.
    bool RemoveNamespace(ReflectedNamespace* pNamespace);
    // Null with "Property %s not found." when absent.
    ReflectedProperty* GetProperty(const char* szName) const;

    // A new class appended to this namespace.
    ReflectedClass* NewClass(const char* szName, ReflectedClass* pBase = nullptr);
    // Adopts a class made elsewhere.
    ReflectedClass* RegisterClassPtr(ReflectedClass* pClass);
    // A class of this namespace by name, or null.
    ReflectedClass* GetClass(const char* szName) const;

    const std::vector<std::unique_ptr<ReflectedClass>>& GetClasses() const { return m_Classes; }
    const std::vector<std::unique_ptr<ReflectedNamespace>>& GetNamespaces() const { return m_Namespaces; }

    // The classes that turn engine values into script objects, when they were created in this namespace.
    ReflectedClass* GetStreamClass() const { return m_pStreamClass; }
    ReflectedClass* GetMatrix4x4Class() const { return m_pMatrix4x4Class; }
    ReflectedClass* GetVec2Class() const { return m_pVec2Class; }
    ReflectedClass* GetVec3Class() const { return m_pVec3Class; }

    // Drops one binding's records from every class below this namespace.
    void RemoveLanguageData(uint32_t uiVM);
    // Frees everything registered here and below.
    void Clear();

    // Calls fn for each class of this namespace, then of each child namespace in turn (depth first), going on after
    // a failure; true when every call succeeded.
    bool ForEachClass(const std::function<bool(ReflectedClass*)>& fn) const;

private:
    void RememberWellKnown(ReflectedClass* pClass);

    std::string m_strName;
    std::string m_strAlias;
    std::vector<std::unique_ptr<ReflectedClass>> m_Classes;
    std::vector<std::unique_ptr<ReflectedNamespace>> m_Namespaces;
    ReflectedClass* m_pStreamClass = nullptr;
    ReflectedClass* m_pMatrix4x4Class = nullptr;
    ReflectedClass* m_pVec2Class = nullptr;
    ReflectedClass* m_pVec3Class = nullptr;
};

} // namespace Orvane3D
