/*
 * Calls a handler's script function with the event's arguments, putting the source first when the
 * handler set asks for it, or null when there is no source.
 */
#include "Multiplayer/ScriptNetworkHandler.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ReturnValue.h"
#include "Multiplayer/NetworkHandlers.h"

namespace Orvane3D
{

void CScriptNetworkHandler::Execute(CBaseObject* pSource, const char* szName, const CArgumentArray& arguments)
{
    CArgumentArray callArguments(arguments.GetArrayCount() + 1);
    if (m_pHandlers != nullptr && m_pHandlers->GetPassSource())
    {
        if (pSource != nullptr)
            callArguments.AddObject(pSource);
        else
            callArguments.AddNull();
    }
    arguments.InsertTo(&callArguments);
    CReturnValue result;
    m_pFunction->Call(callArguments, &result);
}

} // namespace Orvane3D
