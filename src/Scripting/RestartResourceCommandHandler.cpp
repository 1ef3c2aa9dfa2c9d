#include "Scripting/RestartResourceCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CRestartResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    CResource* pResource = FindNamedResource(szParameters);
    if (pResource == nullptr)
        return;
    if (pResource->IsStarted() && m_pResourceMgr->RestartResource(pResource))
        Report(LOG_INFO, "Restarted resource %s", pResource->GetName().c_str());
    else
        Report(LOG_ERROR, "Failed to restart resource %s", pResource->GetName().c_str());
}

} // namespace Orvane3D
