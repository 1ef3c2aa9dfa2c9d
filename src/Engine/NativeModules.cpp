/*
 * Loads the native modules listed in a configuration element, registers each through its exported
 * RegisterModule, and tears them down on destruction. Load opens "<src>.so" and checks that
 * RegisterModule exists. Register creates the namespace named by MODULE_NAME and runs
 * RegisterModule under a CModuleRegistration. It then either keeps the module or undoes what the
 * module added. Destruction first calls each stored UnregisterModule, then closes the registered
 * libraries and the pinned ones.
 */
#include "Engine/NativeModules.h"

#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/ModuleInterfaceImpl.h"
#include "Engine/ModuleRegistration.h"
#include "Engine/ReflectedNamespaceImpl.h"
#include "Engine/Scripting.h"

#include <dlfcn.h>

namespace Orvane3D
{

namespace
{
// The symbol as written, else with a leading underscore.
void* FindSymbol(void* hLibrary, const char* szName)
{
    // The second lookup finds libraries that export their names with a leading underscore.
    if (void* pSymbol = dlsym(hLibrary, szName))
        return pSymbol;
    std::string strDecorated = std::string("_") + szName;
    return dlsym(hLibrary, strDecorated.c_str());
}

std::string ShortName(const std::string& strSource)
{
    // Drops directories for either slash style: "mods/net/chat" gives "chat".
    size_t uiSlash = strSource.find_last_of("/\\");
    return uiSlash == std::string::npos ? strSource : strSource.substr(uiSlash + 1);
}
} // namespace

CNativeModules::CNativeModules(CScripting* pScripting) : m_pScripting(pScripting) {}

CNativeModules::~CNativeModules()
{
    // Every module is unregistered before any library is unmapped, so each UnregisterModule still
    // runs with its library's code mapped.
    UnregisterAll();
    CloseAll();
}

void CNativeModules::LoadAll(const CElementChunk* pModules)
{
    if (pModules == nullptr)
        return;
    Log("Loading modules...");
    int iTotal = 0;
    int iLoaded = 0;
    int iFailed = 0;
    // The first "module" element and every element after it, whatever its name.
    const CElementChunk* pFirst = pModules->FindChunk(0, "module");
    // If no "module" element is found, the start index equals the child count and nothing loads.
    // Children that are not elements are skipped and not counted in the totals.
    for (size_t i = pFirst != nullptr ? pFirst->GetIndex() : pModules->GetChildCount(); i < pModules->GetChildCount();
         i++)
    {
        auto* pElement = dynamic_cast<const CElementChunk*>(pModules->GetChild(i));
        if (pElement == nullptr)
            continue;
        iTotal++;
        const char* szSource = pElement->Attribute("src");
        if (szSource == nullptr)
        {
            LogError("Error loading module: attribute src not defined!");
            iFailed++;
            continue;
        }
        if (Load(szSource))
            iLoaded++;
        else
            iFailed++;
    }
    if (iFailed == 0)
        Log("%i/%i Modules loaded, %i failed", iLoaded, iTotal, iFailed);
    else
        LogWarn("%i/%i Modules loaded, %i failed", iLoaded, iTotal, iFailed);
}

bool CNativeModules::Load(const char* szSource)
{
    std::string strShortName = ShortName(szSource);
    // The suffix is added here, so src names the library without its extension.
    std::string strPath = std::string(szSource) + ".so";
    // RTLD_NOW resolves every symbol at load time, so a library with missing symbols fails here
    // instead of at its first call.
    void* hLibrary = dlopen(strPath.c_str(), RTLD_NOW);
    bool bLoaded = false;
    if (hLibrary == nullptr)
    {
        LogWarn("Module %s failed to load!", strShortName.c_str());
        if (const char* szReason = dlerror())
            LogWarn("%s", szReason);
    }
    else if (FindSymbol(hLibrary, "RegisterModule") == nullptr)
    {
        LogWarn("'RegisterModule' undefined in module %s!", strShortName.c_str());
        // Nothing from this library has been registered yet, so it is unmapped straight away.
        dlclose(hLibrary);
    }
    else
        bLoaded = Register(szSource, strShortName, hLibrary);
    if (bLoaded)
        Log("Loaded module %s", szSource);
    else
        LogError("Error loading module %s!", szSource);
    return bLoaded;
}

bool CNativeModules::Register(const char* szSource, const std::string& strShortName, void* hLibrary)
{
    // Load has already checked that RegisterModule exists; UnregisterModule and MODULE_NAME are
    // optional and may come back null.
    auto pfnRegister = reinterpret_cast<RegisterModuleProc>(FindSymbol(hLibrary, "RegisterModule"));
    auto pfnUnregister = reinterpret_cast<UnregisterModuleProc>(FindSymbol(hLibrary, "UnregisterModule"));
    auto* ppszName = static_cast<const char* const*>(FindSymbol(hLibrary, "MODULE_NAME"));

    // Lives on the stack for the whole call, so it is the current registration while
    // RegisterModule runs.
    CModuleRegistration registration(strShortName.c_str());
    ReflectedNamespace* pNamespace = nullptr;
    // A missing or empty name leaves pNamespace null, and the module gets no namespace of its own.
    if (ppszName != nullptr && *ppszName != nullptr && (*ppszName)[0] != '\0')
        pNamespace = CReflectedNamespaceImpl::AddChild(m_pScripting->GetGlobal(), *ppszName);

    auto* pInterface = new CModuleInterfaceImpl(m_pScripting);
    void* pValue = nullptr;
    bool bThrew = false;
    // Exceptions are caught so that none escapes the loader; a throw marks the module as failed.
    try
    {
        pValue = pfnRegister(pNamespace, pInterface);
    }
    catch (...)
    {
        bThrew = true;
    }
    bool bFailed = pInterface->HasError() || registration.HasFailed() || bThrew;
    // Picks the reason in this order: an unknown interface request, then an exception, then the
    // module's own SetError text.
    std::string strReason = registration.HasFailed() ? registration.GetFailure()
                            : bThrew                 ? "RegisterModule raised an exception"
                                                     : pInterface->GetReportedError();
    // The loader's reference to the interface is released on success and failure alike.
    pInterface->Release();
    if (!bFailed)
    {
        // pValue is stored so that UnregisterModule receives it at shutdown.
        m_Modules.push_back({szSource, pNamespace, hLibrary, pValue, pfnUnregister});
        return true;
    }

    const char* szReason = strReason.c_str();
    LogWarn("Module %s failed to register: %s", strShortName.c_str(), szReason);
    // What the module added goes; a library whose callbacks the server's own API still holds stays mapped.
    registration.Undo();
    if (registration.IsPinned())
        m_PinnedLibraries.push_back(hLibrary);
    else
        dlclose(hLibrary);
    return false;
}

void CNativeModules::UnregisterAll()
{
    // The flag turns repeat calls into no-ops, so the destructor and any earlier caller unregister
    // each module only once.
    if (m_bUnregistered)
        return;
    m_bUnregistered = true;
    // Runs in load order. A module without UnregisterModule is skipped, and an exception from one
    // module is logged without stopping the rest.
    for (const SModule& module : m_Modules)
    {
        if (module.m_pfnUnregister == nullptr)
            continue;
        try
        {
            module.m_pfnUnregister(module.m_pValue);
        }
        catch (...)
        {
            LogError("Module %s raised an exception while unregistering", module.m_strSource.c_str());
        }
    }
}

void CNativeModules::CloseAll()
{
    for (const SModule& module : m_Modules)
        dlclose(module.m_hLibrary);
    m_Modules.clear();
    // Libraries pinned by failed registrations stay mapped until this point.
    for (void* hLibrary : m_PinnedLibraries)
        dlclose(hLibrary);
    m_PinnedLibraries.clear();
}

} // namespace Orvane3D
