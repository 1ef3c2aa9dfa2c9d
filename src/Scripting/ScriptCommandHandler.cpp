/*
 * Runs a script function as a console command, passing the command name, the parameters or null
 * when there are none, and the client only when the registry asks for it.
 */
#include "Scripting/ScriptCommandHandler.h"

#include "Engine/ArgumentArray.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandlers.h"

namespace Orvane3D
{
CScriptCommandHandler::CScriptCommandHandler(CFunction* pFunction) : m_pFunction(Strong<CFunction>::Share(pFunction)) {}

void CScriptCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    if (m_pFunction == nullptr)
        return;
    // Room for three arguments, though the client is added only sometimes.
    CArgumentArray arguments(3);
    arguments.AddString(szCommand != nullptr ? szCommand : "");
    if (szParameters != nullptr)
        arguments.AddString(szParameters);
    else
        arguments.AddNull();
    if (GetRegistry() != nullptr && GetRegistry()->GetPassClient())
        arguments.AddObject(pClient);
    // The function may remove its own command while it runs.
    Strong<CFunction> pFunction = m_pFunction;
    pFunction->Call(arguments, nullptr);
}
} // namespace Orvane3D
