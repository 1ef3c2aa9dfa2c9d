#include "Scripting/StartResourceCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CStartResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    CResource* pResource = FindNamedResource(szParameters);
    if (pResource == nullptr)
        return;
    if (!pResource->IsStarted() && m_pResourceMgr->StartResource(pResource))
        Report(LOG_INFO, "Started resource %s", pResource->GetName().c_str());
    else
        Report(LOG_ERROR, "Failed to start resource %s", pResource->GetName().c_str());
}

} // namespace Orvane3D
