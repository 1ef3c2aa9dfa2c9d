#pragma once

#include "Engine/DefineHandlers.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptGuard.h"

#include <cstdint>
#include <vector>

namespace Orvane3D
{

class CScriptingVM;
class ReflectedClass;

// The reflected script API ("global" and below), the definitions scripts see as constants, and the registry of
// script VMs.
class CScripting
{
public:
    CScripting();
    ~CScripting();
    CScripting(const CScripting&) = delete;
    CScripting& operator=(const CScripting&) = delete;

    ReflectedNamespace* GetGlobal() { return &m_Global; }
    ReflectedNamespace* GetReflectionNamespace() const { return m_pReflection; }
    ReflectedNamespace* GetModuleNamespace() const { return m_pModule; }
    ReflectedClass* GetFunctionClass() const { return m_pFunctionClass; }
    ReflectedClass* GetTextReaderClass() const { return m_pTextReaderClass; }
    CDefineHandlers& GetDefineHandlers() { return m_DefineHandlers; }
    // The time budget and heap cap that every VM enforces.
    CScriptGuard& GetGuard() { return m_Guard; }

    void AddVM(uint32_t uiId, CScriptingVM* pVM);
    void RemoveVM(CScriptingVM* pVM);
    // By language name (case-sensitive, through its CRC-32); null when absent.
    CScriptingVM* GetVM(const char* szName) const;
    CScriptingVM* GetVM(uint32_t uiId) const;
    std::vector<CScriptingVM*> GetVMs() const;

    // Every VM's DefineClasses; false when one fails.
    bool DefineAllClasses();
    void CollectGarbage();
    // The built-in API: reflection, platform information, the value and stream classes, global functions.
    void RegisterFunctions();

private:
    struct SVMEntry
    {
        uint32_t m_uiId;
        CScriptingVM* m_pVM;
    };

    ReflectedNamespace m_Global;
    ReflectedNamespace* m_pReflection;
    ReflectedNamespace* m_pModule;
    ReflectedClass* m_pFunctionClass;
    ReflectedClass* m_pTextReaderClass = nullptr;
    CDefineHandlers m_DefineHandlers;
    CScriptGuard m_Guard;
    std::vector<SVMEntry> m_VMs;
};

} // namespace Orvane3D
