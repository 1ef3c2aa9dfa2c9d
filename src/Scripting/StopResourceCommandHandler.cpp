/*
 * Handles the stop console command by passing its parameters, StopResource and the messages to log
 * to RunOnNamed.
 */
#include "Scripting/StopResourceCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CStopResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    RunOnNamed(szParameters, true, &CResourceMgr::StopResource, "Stopped resource %s", "Failed to stop resource %s");
}

} // namespace Orvane3D
