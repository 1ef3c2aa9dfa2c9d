/*
 * Handles the restart console command by passing its parameters, RestartResource and the success
 * and failure messages to RunOnNamed.
 */
#include "Scripting/RestartResourceCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CRestartResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    RunOnNamed(szParameters, true, &CResourceMgr::RestartResource, "Restarted resource %s",
               "Failed to restart resource %s");
}

} // namespace Orvane3D
