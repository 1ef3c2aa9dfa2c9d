/*
 * Raises the script events for element streaming, element destruction and element data changes,
 * using event types made in the registry given to the constructor. Each trigger first checks that
 * its type has handlers, so the argument array is built only when a script listens. The three
 * cancellable triggers return true when the action may go ahead: no handler prevented the default,
 * or no handler exists. OnElementRemoved removes the handlers bound to the element from every type
 * and every resource.
 */
#include "Scripting/ElementEvents.h"

#include "Engine/ArgumentArray.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Scripting/EventHandlers.h"

namespace Orvane3D
{

namespace
{
// A null pointer becomes a script null so argument positions stay fixed. For example, a stream-in
// with no client still passes the element at index 0 and null at index 1.
void AddObjectOrNull(CArgumentArray& arguments, CBaseObject* pObject)
{
    if (pObject != nullptr)
        arguments.AddAndOwn(pObject->CreateArgument());
    else
        arguments.AddNull();
}

// Streaming raises these for every element and client in turn: without handlers nothing is built.
bool IsHandled(const CEventType* pType)
{
    return pType != nullptr && pType->HasHandlers();
}

// Runs the handlers with a cancellable event and inverts the flag, so true means no handler
// prevented the default.
bool TriggerCancellable(CEventType* pType, const CArgumentArray& arguments)
{
    bool bPrevented = false;
    pType->Trigger(arguments, bPrevented);
    return !bPrevented;
}
} // namespace

CElementEvents::CElementEvents(CEventHandlers* pEvents) : m_pEvents(pEvents)
{
    // The argument counts match what the triggers below pass: element and client for streaming,
    // the element for destroy, element, key and value for set data, and element and key for remove
    // data. Only the first three can be cancelled.
    m_pStreamIn = CreateType("OnElementStreamIn", "Called when an element is about to stream in", 2, true);
    m_pStreamOut = CreateType("OnElementStreamOut", "Called when an element is about to stream out", 2, true);
    m_pDestroy = CreateType("OnElementDestroy", "Called when an element is about to be destroyed", 1, true);
    m_pSetData = CreateType("OnElementSetData", "Called when an element data is set", 3, false);
    m_pRemoveData = CreateType("OnElementRemoveData", "Called when an element data is removed", 2, false);
}

CEventType* CElementEvents::CreateType(const char* szName, const char* szDescription, int iArguments, bool bCancellable)
{
    // CreateEventType returns null when the name is already taken, and the existing type is then
    // reused as it is, without setting its source argument. A new type gets argument 0, the
    // element, as its source, so a handler bound to an element runs only for events about that
    // element.
    CEventType* pType = m_pEvents->CreateEventType(szName, szDescription, iArguments, bCancellable);
    if (pType == nullptr)
        pType = m_pEvents->GetEventType(szName);
    else
        pType->SetSourceArgument(0);
    return pType;
}

bool CElementEvents::TriggerStreaming(CEventType* pType, CNetObject* pElement, CNetMachine* pMachine)
{
    // With no handlers the action is simply allowed.
    if (!IsHandled(pType))
        return true;
    CArgumentArray arguments(2);
    AddObjectOrNull(arguments, pElement);
    AddObjectOrNull(arguments, pMachine);
    return TriggerCancellable(pType, arguments);
}

bool CElementEvents::OnElementStreamIn(CNetObject* pElement, CNetMachine* pMachine)
{
    return TriggerStreaming(m_pStreamIn, pElement, pMachine);
}

bool CElementEvents::OnElementStreamOut(CNetObject* pElement, CNetMachine* pMachine)
{
    return TriggerStreaming(m_pStreamOut, pElement, pMachine);
}

bool CElementEvents::OnElementDestroy(CNetObject* pElement)
{
    if (!IsHandled(m_pDestroy))
        return true;
    CArgumentArray arguments(1);
    AddObjectOrNull(arguments, pElement);
    return TriggerCancellable(m_pDestroy, arguments);
}

void CElementEvents::OnElementSetData(CNetObject* pElement, const char* szKey, const CArgument* pValue)
{
    if (!IsHandled(m_pSetData))
        return;
    CArgumentArray arguments(3);
    AddObjectOrNull(arguments, pElement);
    // A null key is passed as an empty string, so handlers always see a string at index 1.
    arguments.AddString(szKey != nullptr ? szKey : "");
    if (pValue != nullptr)
        arguments.Add(pValue);
    else
        arguments.AddNull();
    m_pSetData->Trigger(arguments);
}

void CElementEvents::OnElementRemoveData(CNetObject* pElement, const char* szKey)
{
    if (!IsHandled(m_pRemoveData))
        return;
    CArgumentArray arguments(2);
    AddObjectOrNull(arguments, pElement);
    arguments.AddString(szKey != nullptr ? szKey : "");
    m_pRemoveData->Trigger(arguments);
}

bool CElementEvents::HasStreamingHandlers() const
{
    // Only the cancellable streaming and destroy events count here; set-data and remove-data do
    // not.
    return IsHandled(m_pStreamIn) || IsHandled(m_pStreamOut) || IsHandled(m_pDestroy);
}

void CElementEvents::OnElementRemoved(CNetObject* pElement)
{
    // A null resource matches handlers bound to the element by any resource.
    m_pEvents->RemoveHandlersWithSource(pElement, nullptr);
}

} // namespace Orvane3D
