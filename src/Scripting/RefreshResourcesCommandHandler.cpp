/*
 * Handles the refresh command by having the resource manager rescan its resources, passing true.
 */
#include "Scripting/RefreshResourcesCommandHandler.h"

#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

void CRefreshResourcesCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    m_pResourceMgr->RefreshResources(true);
}

} // namespace Orvane3D
