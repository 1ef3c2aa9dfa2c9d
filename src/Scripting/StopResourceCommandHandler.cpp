#include "Scripting/StopResourceCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CStopResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    CResource* pResource = FindNamedResource(szParameters);
    if (pResource == nullptr)
        return;
    if (pResource->IsStarted() && m_pResourceMgr->StopResource(pResource))
        Report(LOG_INFO, "Stopped resource %s", pResource->GetName().c_str());
    else
        Report(LOG_ERROR, "Failed to stop resource %s", pResource->GetName().c_str());
}

} // namespace Orvane3D
