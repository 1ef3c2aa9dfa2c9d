/*
 * Wraps a script function as an event handler tied to a resource and, when one is given, a source
 * object, which m_bBound records. On each event it calls the function with the event object first
 * and then the event's own arguments in order.
 */
#include "Scripting/ScriptEventHandler.h"

#include "Engine/ArgumentArray.h"
#include "Scripting/Event.h"
#include "Scripting/Resource.h"

namespace Orvane3D
{
CScriptEventHandler::CScriptEventHandler(CEventHandlers* pRegistry, CBaseObject* pSource, CResource* pResource,
                                         CFunction* pFunction)
    : m_pRegistry(pRegistry), m_pSource(pSource), m_pResource(pResource),
      m_pFunction(Strong<CFunction>::Share(pFunction)), m_bBound(pSource != nullptr)
{
}

void CScriptEventHandler::Execute(CEvent* pEvent, const char* szText, const CArgumentArray& arguments)
{
    if (m_pFunction == nullptr)
        return;
    CArgumentArray callArguments(arguments.GetArrayCount() + 1);
    callArguments.AddObject(pEvent);
    arguments.InsertTo(&callArguments);
    // The function may drop the last other reference to itself while it runs.
    Strong<CFunction> pFunction = m_pFunction;
    pFunction->Call(callArguments, nullptr);
}
} // namespace Orvane3D
