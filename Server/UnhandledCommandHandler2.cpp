/*
 * Logs an unknown command as an error, but only when it came from the console machine or from no
 * client at all.
 */
#include "UnhandledCommandHandler2.h"

#include "BaseServer.h"
#include "Scripting/CommandHandlers.h"

void CUnhandledCommandHandler2::Execute(const char* szCommand, const char*, Orvane3D::CNetMachine* pClient)
{
    if (pClient != nullptr && pClient != m_pServer->GetConsoleMachine())
        return;
    GetRegistry()->GetLogger()->LogFormatted(
        Orvane3D::LOG_ERROR,
        "'%s' is not recognized as an internal or external command, operable program or batch file.", szCommand);
}
