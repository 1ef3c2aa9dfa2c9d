/*
 * Keeps the table of named event types and gives scripts addEvent, addEventHandler,
 * bindEventHandler, removeEventHandler, unbindEventHandler and triggerEvent, each receiving this
 * registry as user data. Types are keyed by a CRC32 of the lowercased name, so lookups ignore
 * case. Handlers live in the types: the registry's removal calls either fan out over every type or
 * go to the one named. Clear empties the table and detaches each type. The "Event" and cancellable
 * event classes registered here are read back by events when they are created.
 */
#include "Scripting/EventHandlers.h"

#include "Engine/ArgumentArray.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Scripting/CancellableEvent.h"

namespace Orvane3D
{
namespace
{
uint32_t KeyOf(const char* szName)
{
    // Because the name is lowercased, "OnPlayerJoin" and "onplayerjoin" give the same key.
    return CRC32HashLowerCase(szName);
}

CEventHandlers* Registry(void* pUser)
{
    return static_cast<CEventHandlers*>(pUser);
}

// The type named by the string argument 0; a missing one fails the call with "Event '%s' doesn't exist".
CEventType* CheckEventType(CNativeState* pState, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return nullptr;
    CEventType* pType = Registry(pUser)->GetEventType(szName);
    if (pType == nullptr)
        pState->Error("Event '%s' doesn't exist", szName);
    return pType;
}

bool FunctionAddEvent(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    // -1 stands for no count, and TriggerWithEvent reads a negative count as no minimum. A null
    // second argument keeps -1.
    int32_t iArgumentCount = -1;
    if (szName == nullptr || (!pState->IsNull(1) && !pState->CheckNumber(1, iArgumentCount)))
        return false;
    // Script-added events are always cancellable with an empty description. Adding a name that
    // already exists changes nothing and still returns true.
    if (Registry(pUser)->GetEventType(szName) == nullptr)
        Registry(pUser)->CreateEventType(szName, "", iArgumentCount, true);
    pState->ReturnBoolean(Registry(pUser)->GetEventType(szName) != nullptr);
    return true;
}

bool FunctionAddEventHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    CFunction* pFunction = szName != nullptr ? pState->CheckFunction(1) : nullptr;
    // Fails the call when the name or the function argument is missing or of the wrong kind.
    if (pFunction == nullptr)
        return false;
    CEventType* pType = Registry(pUser)->GetEventType(szName);
    // An unknown event is not a script error: it logs a warning and returns false.
    if (pType == nullptr)
    {
        LogWarn("AddEventHandler: Event '%s' doesn't exist", szName);
        pState->ReturnBoolean(false);
        return true;
    }
    pType->AddHandler(pState->GetResource(), pFunction);
    pState->ReturnBoolean(true);
    return true;
}

bool FunctionBindEventHandler(CNativeState* pState, int argc, void* pUser)
{
    CEventType* pType = CheckEventType(pState, pUser);
    if (pType == nullptr)
        return false;
    if (!pType->IsBindable())
        return pState->Error("Event '%s' is not bindable", pType->GetName().c_str());
    CBaseObject* pSource = pState->CheckReferenceable(1);
    CFunction* pFunction = pSource != nullptr ? pState->CheckFunction(2) : nullptr;
    if (pFunction == nullptr)
        return false;
    // The handler runs only when the trigger's source argument is this object.
    pType->AddHandler(pSource, pState->GetResource(), pFunction);
    pState->ReturnBoolean(true);
    return true;
}

bool FunctionRemoveEventHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    // Removes every handler the calling resource added to this event, bound or not. Returns true
    // when at least one was removed.
    pState->ReturnBoolean(Registry(pUser)->RemoveHandlers(szName, pState->GetResource()) > 0);
    return true;
}

bool FunctionUnbindEventHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    CBaseObject* pSource = szName != nullptr ? pState->CheckReferenceable(1) : nullptr;
    if (pSource == nullptr)
        return false;
    // Only handlers bound to this source by the calling resource are removed.
    pState->ReturnBoolean(Registry(pUser)->RemoveHandlersWithSource(szName, pSource, pState->GetResource()) > 0);
    return true;
}

bool FunctionTriggerEvent(CNativeState* pState, int argc, void* pUser)
{
    if (pState->CheckString(0) == nullptr)
        return false;
    // The source is only checked: a type's source argument comes from the trigger's own arguments.
    if (!pState->IsNull(1) && pState->CheckReferenceable(1) == nullptr)
        return false;
    // The strong reference keeps the type alive if a handler clears the registry during the
    // trigger.
    Strong<CEventType> pType = Strong<CEventType>::Share(CheckEventType(pState, pUser));
    if (pType == nullptr)
        return false;
    size_t uiCount = pState->GetArgumentCount();
    // Script arguments from index 2 on are passed to the handlers, so a call with only a name and
    // a source triggers with an empty array.
    CArgumentArray arguments(uiCount > 2 ? uiCount - 2 : 0);
    for (size_t i = 2; i < uiCount; ++i)
        arguments.Add(pState->GetArgument(i));
    bool bDefaultPrevented = false;
    pType->Trigger(arguments, bDefaultPrevented);
    // The script gets whether any handler prevented the default, not whether any handler ran.
    pState->ReturnBoolean(bDefaultPrevented);
    return true;
}
} // namespace

CEventHandlers::CEventHandlers(CResourceMgr* pResourceMgr, CScripting* pScripting) : m_pResourceMgr(pResourceMgr)
{
    // Without a scripting host, no script functions or event classes are registered by this
    // constructor.
    if (pScripting != nullptr)
        RegisterFunctions(pScripting->GetGlobal());
}

CEventHandlers::~CEventHandlers()
{
    Clear();
}

void CEventHandlers::RegisterFunctions(ReflectedNamespace* pGlobal)
{
    pGlobal->RegisterFunction("addEvent", "s|i", FunctionAddEvent, this);
    pGlobal->RegisterFunction("addEventHandler", "sc", FunctionAddEventHandler, this);
    pGlobal->RegisterFunction("bindEventHandler", "sxc", FunctionBindEventHandler, this);
    pGlobal->RegisterFunction("removeEventHandler", "s", FunctionRemoveEventHandler, this);
    pGlobal->RegisterFunction("unbindEventHandler", "sx", FunctionUnbindEventHandler, this);
    pGlobal->RegisterFunction("triggerEvent", "s|x*", FunctionTriggerEvent, this);
    m_pEventClass = RegisterEventClass(pGlobal);
    m_pCancellableEventClass = RegisterCancellableEventClass(pGlobal, m_pEventClass);
}

CEventType* CEventHandlers::CreateEventType(const char* szName, const char* szDescription, int32_t iArgumentCount,
                                            bool bCancellable)
{
    if (szName == nullptr)
        return nullptr;
    uint32_t uiKey = KeyOf(szName);
    // A taken key returns null, and callers such as CElementEvents then fetch the existing type.
    if (m_Types.count(uiKey) != 0)
        return nullptr;
    // The map owns the type through a strong reference. The raw pointer returned stays valid while
    // the map or another strong holder keeps it.
    Strong<CEventType> pType(new CEventType(this, uiKey, szName, szDescription, iArgumentCount, bCancellable));
    CEventType* pCreated = pType;
    m_Types.emplace(uiKey, std::move(pType));
    return pCreated;
}

CEventType* CEventHandlers::GetEventType(const char* szName) const
{
    if (szName == nullptr)
        return nullptr;
    auto it = m_Types.find(KeyOf(szName));
    return it != m_Types.end() ? it->second.Get() : nullptr;
}

size_t CEventHandlers::RemoveHandlers(CResource* pResource)
{
    size_t uiRemoved = 0;
    for (auto& [uiKey, pType] : m_Types)
        uiRemoved += pType->RemoveHandlers(pResource);
    return uiRemoved;
}

size_t CEventHandlers::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
{
    size_t uiRemoved = 0;
    for (auto& [uiKey, pType] : m_Types)
        uiRemoved += pType->RemoveHandlersWithSource(pSource, pResource);
    return uiRemoved;
}

size_t CEventHandlers::RemoveHandlers(const char* szName, CResource* pResource)
{
    CEventType* pType = GetEventType(szName);
    return pType != nullptr ? pType->RemoveHandlers(pResource) : 0;
}

size_t CEventHandlers::RemoveHandlersWithSource(const char* szName, CBaseObject* pSource, CResource* pResource)
{
    CEventType* pType = GetEventType(szName);
    return pType != nullptr ? pType->RemoveHandlersWithSource(pSource, pResource) : 0;
}

void CEventHandlers::Clear()
{
    // Taken out first: deleting a handler must not find the table half cleared.
    std::unordered_map<uint32_t, Strong<CEventType>> types;
    types.swap(m_Types);
    for (auto& [uiKey, pType] : types)
    {
        // A null resource matches every handler, so each type is emptied before it is detached.
        // Types still referenced elsewhere, such as by running events, stay alive.
        pType->RemoveHandlers(nullptr);
        pType->DetachRegistry();
    }
}
} // namespace Orvane3D
