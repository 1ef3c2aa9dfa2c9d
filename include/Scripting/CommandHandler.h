#pragma once

#include <cstdint>
#include <string>

namespace Orvane3D
{
class CCommandHandlers;
class CNetMachine;
class CResource;

// One named command. Restricted commands run only for privileged callers.
class CCommandHandler
{
public:
    virtual ~CCommandHandler() = default;

    // Parameters may be null when the command line had none; the client is null for the console file and scripts.
    virtual void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) = 0;

    CCommandHandlers* GetRegistry() const { return m_pRegistry; }
    CResource* GetResource() const { return m_pResource; }
    void SetResource(CResource* pResource) { m_pResource = pResource; }
    uint32_t GetKey() const { return m_uiKey; }
    const std::string& GetName() const { return m_strName; }
    bool IsRestricted() const { return m_bRestricted; }
    void SetRestricted(bool bRestricted) { m_bRestricted = bRestricted; }

private:
    friend class CCommandHandlers;

    CCommandHandlers* m_pRegistry = nullptr;
    CResource* m_pResource = nullptr;
    uint32_t m_uiKey = 0;
    std::string m_strName;
    bool m_bRestricted = true;
};
} // namespace Orvane3D
