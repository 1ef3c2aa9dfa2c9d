#pragma once

#include "Engine/ModuleInterface.h"

#include <string>
#include <vector>

namespace Orvane3D
{

class CElementChunk;
class CScripting;
class ReflectedNamespace;

// The native modules of the configuration: shared libraries that register their own part of the script API at
// start-up. UnregisterAll runs once the resources are gone; CloseAll unmaps the libraries and must wait until every
// script VM and the registry are gone, since both still hold pointers into the modules' code.
class CNativeModules
{
public:
    explicit CNativeModules(CScripting* pScripting);
    ~CNativeModules();
    CNativeModules(const CNativeModules&) = delete;
    CNativeModules& operator=(const CNativeModules&) = delete;

    // Loads every module the "modules" element names and logs the summary. Failures never stop the start-up.
    void LoadAll(const CElementChunk* pModules);
    // One module: "src" without the ".so" the loader adds. False after logging why.
    bool Load(const char* szSource);
    // Each loaded module's UnregisterModule, in load order; once.
    void UnregisterAll();
    // Closes every library, in load order, and empties the list.
    void CloseAll();

    size_t GetCount() const { return m_Modules.size(); }

private:
    struct SModule
    {
        std::string m_strSource;
        ReflectedNamespace* m_pNamespace;
        void* m_hLibrary;
        void* m_pValue;
        UnregisterModuleProc m_pfnUnregister;
    };

    bool Register(const char* szSource, const std::string& strShortName, void* hLibrary);

    CScripting* m_pScripting;
    std::vector<SModule> m_Modules;
    // Libraries whose registration failed after handing callbacks to the server's own API: mapped until CloseAll.
    std::vector<void*> m_PinnedLibraries;
    bool m_bUnregistered = false;
};

} // namespace Orvane3D
