/*
 * Stops every started resource through the manager and logs how many stopped; the parameters and
 * client are not used.
 */
#include "Scripting/StopAllResourcesCommandHandler.h"

#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CStopAllResourcesCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    int iStopped = m_pResourceMgr->StopAllResources();
    GetRegistry()->GetLogger()->LogFormatted(LOG_INFO, "Stopped %d resources", iStopped);
}

} // namespace Orvane3D
