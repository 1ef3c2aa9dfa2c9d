#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Orvane3D
{

class ReflectedClass;
class ReflectedNamespace;

// What one module adds to the script API while its RegisterModule runs, so that a failed registration can be taken
// back. Namespaces and classes the module created are removed whole; anything it put into the server's own
// namespaces or classes (and callbacks it handed over elsewhere) cannot be taken back, so the registration is then
// pinned: its library stays mapped until the script VMs and the registry are gone.
class CModuleRegistration
{
public:
    explicit CModuleRegistration(const char* szModule);
    ~CModuleRegistration();
    CModuleRegistration(const CModuleRegistration&) = delete;
    CModuleRegistration& operator=(const CModuleRegistration&) = delete;

    // The registration in progress, or null outside RegisterModule.
    static CModuleRegistration* GetCurrent() { return s_pCurrent; }

    // A namespace reached under a parent; bCreated when the module's call made it.
    void NoteNamespace(ReflectedNamespace* pParent, ReflectedNamespace* pNamespace, bool bCreated);
    void NoteClass(ReflectedNamespace* pNamespace, ReflectedClass* pClass);
    // A function, property or hook added to a namespace or class.
    void NoteMember(ReflectedNamespace* pNamespace);
    void NoteMember(ReflectedClass* pClass);
    // A callback handed to something that outlives the registration's own namespaces.
    void NoteCallback() { m_bPinned = true; }
    // The module asked for an interface this server does not offer.
    void NoteUnknownInterface();

    bool HasFailed() const { return m_bFailed; }
    const char* GetFailure() const { return m_strFailure.c_str(); }
    bool IsPinned() const { return m_bPinned; }
    // Removes the namespaces the module created, newest first.
    void Undo();

private:
    static CModuleRegistration* s_pCurrent;

    std::string m_strModule;
    std::string m_strFailure;
    CModuleRegistration* m_pPrevious;
    std::vector<std::pair<ReflectedNamespace*, ReflectedNamespace*>> m_Roots;
    std::unordered_set<ReflectedNamespace*> m_Namespaces;
    std::unordered_set<ReflectedClass*> m_Classes;
    bool m_bPinned = false;
    bool m_bFailed = false;
};

// Shortcuts that do nothing outside a registration.
template <typename... TArgs> void NoteRegistration(void (CModuleRegistration::*pfnNote)(TArgs...), TArgs... args)
{
    if (CModuleRegistration* pRegistration = CModuleRegistration::GetCurrent())
        (pRegistration->*pfnNote)(args...);
}

} // namespace Orvane3D
