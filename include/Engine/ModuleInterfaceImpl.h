#pragma once

#include "Engine/ModuleObject.h"

#include <string>

namespace Orvane3D
{

class CScripting;
class ReflectedNamespace;

// The interface a module receives in RegisterModule: one per module, with the namespace the module bound to itself
// and whether it reported an error.
class CModuleInterfaceImpl : public TModuleObject<IModuleInterface, ID_ModuleInterface>
{
public:
    explicit CModuleInterfaceImpl(CScripting* pScripting) : m_pScripting(pScripting) {}

    bool HasError() const { return m_bHasError; }
    // The text of the module's last SetError.
    const std::string& GetReportedError() const { return m_strError; }
    ReflectedNamespace* GetBoundNamespace() const { return m_pNamespace; }

    int32_t GetAPIVersion(uint32_t& uiMajor, uint32_t& uiMinor) override;
    int32_t CreateInstance(const tUUID& id, void** ppOut) override;
    int32_t GetScripting(IScripting** ppOut) override;
    int32_t GetNamespace(IReflectedNamespace** ppOut) override;
    int32_t SetInternalName(const char* szName) override;
    int32_t Log(uint32_t uiLevel, const char* szText) override;
    int32_t SetError(const char* szText) override;
    const char* GetError() override;

private:
    CScripting* m_pScripting;
    ReflectedNamespace* m_pNamespace = nullptr;
    bool m_bHasError = false;
    std::string m_strError;
};

} // namespace Orvane3D
