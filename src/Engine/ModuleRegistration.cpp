/*
 * Records what one module's registration creates so that a failed registration can be rolled back.
 * Each instance makes itself s_pCurrent on construction and restores the previous one on
 * destruction. Registrations therefore nest and must end in reverse order, as stack objects do.
 * Namespaces the module creates are tracked, and those made outside its own namespaces are kept as
 * parent and child roots. A class or member added outside what is tracked sets m_bPinned.
 */
#include "Engine/ModuleRegistration.h"

#include "Engine/Context.h"
#include "Engine/ReflectedNamespace.h"

namespace Orvane3D
{

CModuleRegistration* CModuleRegistration::s_pCurrent = nullptr;

CModuleRegistration::CModuleRegistration(const char* szModule) : m_strModule(szModule), m_pPrevious(s_pCurrent)
{
    s_pCurrent = this;
}

CModuleRegistration::~CModuleRegistration()
{
    s_pCurrent = m_pPrevious;
}

void CModuleRegistration::NoteNamespace(ReflectedNamespace* pParent, ReflectedNamespace* pNamespace, bool bCreated)
{
    if (!bCreated || pNamespace == nullptr)
        return;
    m_Namespaces.insert(pNamespace);
    // A namespace made inside one of the module's own goes with it.
    if (m_Namespaces.count(pParent) == 0)
        m_Roots.emplace_back(pParent, pNamespace);
}

// Classes are tracked only inside the module's own namespaces. One added to a foreign namespace
// pins the library instead, because Undo removes only root namespaces and cannot reach it.
void CModuleRegistration::NoteClass(ReflectedNamespace* pNamespace, ReflectedClass* pClass)
{
    if (m_Namespaces.count(pNamespace) != 0)
        m_Classes.insert(pClass);
    else
        m_bPinned = true;
}

void CModuleRegistration::NoteMember(ReflectedNamespace* pNamespace)
{
    if (m_Namespaces.count(pNamespace) == 0)
        m_bPinned = true;
}

void CModuleRegistration::NoteMember(ReflectedClass* pClass)
{
    if (m_Classes.count(pClass) == 0)
        m_bPinned = true;
}

void CModuleRegistration::NoteUnknownInterface()
{
    // Only the first unknown id is kept as the failure reason and logged.
    if (m_bFailed)
        return;
    m_bFailed = true;
    m_strFailure = "it asked for an interface id that this server does not offer";
    LogWarn("Module %s asked for an interface id that this server does not offer", m_strModule.c_str());
}

void CModuleRegistration::Undo()
{
    // Removes only the roots, newest first. Clearing the sets afterwards makes a second Undo do
    // nothing.
    for (auto it = m_Roots.rbegin(); it != m_Roots.rend(); ++it)
    {
        if (it->first != nullptr)
            it->first->RemoveNamespace(it->second);
    }
    m_Roots.clear();
    m_Namespaces.clear();
    m_Classes.clear();
}

} // namespace Orvane3D
