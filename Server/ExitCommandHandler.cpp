/*
 * Hands the quit and exit console commands to the server's quit request.
 */
#include "ExitCommandHandler.h"

#include "BaseServer.h"

void CExitCommandHandler::Execute(const char*, const char*, Orvane3D::CNetMachine*)
{
    m_pServer->RequestQuit();
}
