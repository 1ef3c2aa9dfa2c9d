/*
 * Handles the start console command by passing its parameters, StartResource and the messages to
 * log to RunOnNamed.
 */
#include "Scripting/StartResourceCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CStartResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    RunOnNamed(szParameters, false, &CResourceMgr::StartResource, "Started resource %s", "Failed to start resource %s");
}

} // namespace Orvane3D
