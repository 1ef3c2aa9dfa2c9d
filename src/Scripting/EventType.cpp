/*
 * Holds one event's handlers and runs them in the order they were added. Removal only marks
 * entries. A depth counter tracks nested triggers, and the list is compacted only when no trigger
 * is running, so the indices a walk uses stay valid. A handler bound to a source runs only when
 * the trigger's source argument is that object. A bound handler whose source has become null
 * counts as dead and is erased at the next compaction.
 */
#include "Scripting/EventType.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Context.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/CancellableEvent.h"
#include "Scripting/ScriptEventHandler.h"

#include <algorithm>

namespace Orvane3D
{
CEventType::CEventType(CEventHandlers* pRegistry, uint32_t uiKey, const char* szName, const char* szDescription,
                       int32_t iArgumentCount, bool bCancellable)
    : m_pRegistry(pRegistry), m_uiKey(uiKey), m_strName(szName != nullptr ? szName : ""),
      m_strDescription(szDescription != nullptr ? szDescription : ""), m_iArgumentCount(iArgumentCount),
      m_bCancellable(bCancellable)
{
}

CEventType::~CEventType() = default;

bool CEventType::Trigger(const CArgumentArray& arguments)
{
    // A plain event, so handlers cannot report a prevented default.
    Strong<CEvent> pEvent(new CEvent(this));
    return TriggerWithEvent(pEvent, arguments);
}

bool CEventType::Trigger(const CArgumentArray& arguments, bool& bDefaultPrevented)
{
    // After the warning, the trigger still runs with a cancellable event.
    if (!m_bCancellable)
        LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way", m_strName.c_str());
    Strong<CCancellableEvent> pEvent(new CCancellableEvent(this));
    bool bRan = TriggerWithEvent(pEvent, arguments);
    bDefaultPrevented = pEvent->IsDefaultPrevented();
    return bRan;
}

bool CEventType::TriggerWithEvent(CEvent* pEvent, const CArgumentArray& arguments)
{
    size_t uiGiven = arguments.GetArrayCount();
    // Too few arguments only causes a warning, and the handlers still run. A negative count, which
    // addEvent stores when no count is given, skips the check.
    if (m_iArgumentCount >= 0 && uiGiven < static_cast<size_t>(m_iArgumentCount))
    {
        LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments", m_strName.c_str(),
                static_cast<int>(uiGiven), m_iArgumentCount);
    }
    // A handler may drop the registry's reference (by clearing it) while the walk runs.
    Strong<CEventType> pKeep = Strong<CEventType>::Share(this);
    CBaseObject* pSource = FindSource(arguments);
    bool bRan = false;
    // Example: with 3 handlers, handler 1 removes handler 2. Handler 2 is marked, skipped by the
    // loop, and erased once the depth returns to 0 after handler 3 runs.
    ++m_uiTriggerDepth;
    // Indices stay valid: nothing is erased while a trigger runs, and handlers added meanwhile lie past the end.
    size_t uiCount = m_Handlers.size();
    for (size_t i = 0; i < uiCount; ++i)
    {
        if (m_Handlers[i].m_bRemoved || !Accepts(*m_Handlers[i].m_pHandler, pSource))
            continue;
        CEventHandler* pHandler = m_Handlers[i].m_pHandler.get();
        pHandler->Execute(pEvent, nullptr, arguments);
        bRan = true;
    }
    if (--m_uiTriggerDepth == 0)
        Compact();
    // True when at least one handler ran.
    return bRan;
}

CBaseObject* CEventType::FindSource(const CArgumentArray& arguments) const
{
    // A negative index means the type has no source, so only unbound handlers accept the trigger.
    if (m_iSourceArgument < 0)
        return nullptr;
    CArgument* pArgument = arguments.GetAt(static_cast<size_t>(m_iSourceArgument));
    // A missing or non-object argument leaves the trigger without a source.
    if (pArgument == nullptr || !pArgument->IsObject())
        return nullptr;
    return pArgument->ToObject();
}

bool CEventType::Accepts(const CEventHandler& handler, CBaseObject* pSource)
{
    if (!handler.IsBound())
        return true;
    CBaseObject* pBound = handler.GetSource();
    // A bound handler whose source is null matches nothing, not even a trigger with no source.
    return pBound != nullptr && pBound == pSource;
}

void CEventType::AddHandler(CEventHandler* pHandler)
{
    // The type takes ownership of the handler; a null handler is ignored.
    if (pHandler != nullptr)
        m_Handlers.push_back({std::unique_ptr<CEventHandler>(pHandler), false});
}

CEventHandler* CEventType::AddHandler(CResource* pResource, CFunction* pFunction)
{
    return AddHandler(nullptr, pResource, pFunction);
}

CEventHandler* CEventType::AddHandler(CBaseObject* pSource, CResource* pResource, CFunction* pFunction)
{
    if (pFunction == nullptr)
        return nullptr;
    // The type owns the new handler and deletes it when the handler is removed and compacted.
    auto* pHandler = new CScriptEventHandler(m_pRegistry, pSource, pResource, pFunction);
    AddHandler(pHandler);
    return pHandler;
}

template <typename TPredicate> size_t CEventType::RemoveIf(TPredicate predicate)
{
    size_t uiRemoved = 0;
    for (SHandlerEntry& entry : m_Handlers)
    {
        if (entry.m_bRemoved || !predicate(*entry.m_pHandler))
            continue;
        entry.m_bRemoved = true;
        ++uiRemoved;
    }
    // Inside a trigger, marked entries wait for the outermost trigger to end before they are
    // erased.
    if (m_uiTriggerDepth == 0)
        Compact();
    return uiRemoved;
}

size_t CEventType::RemoveHandlers(CResource* pResource)
{
    // A null resource matches every handler.
    return RemoveIf([pResource](const CEventHandler& handler)
                    { return pResource == nullptr || handler.GetResource() == pResource; });
}

size_t CEventType::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
{
    // A null source removes nothing, whereas a null resource matches handlers of any resource.
    if (pSource == nullptr)
        return 0;
    return RemoveIf(
        [pSource, pResource](const CEventHandler& handler)
        {
            return handler.IsBound() && handler.GetSource() == pSource &&
                   (pResource == nullptr || handler.GetResource() == pResource);
        });
}

size_t CEventType::GetHandlerCount() const
{
    return static_cast<size_t>(
        std::count_if(m_Handlers.begin(), m_Handlers.end(), [](const SHandlerEntry& entry) { return !IsDead(entry); }));
}

bool CEventType::IsDead(const SHandlerEntry& entry)
{
    // Dead means marked for removal, or bound to a source that has become null.
    return entry.m_bRemoved || (entry.m_pHandler->IsBound() && entry.m_pHandler->GetSource() == nullptr);
}

void CEventType::Compact()
{
    // Moved out first: a handler's destructor must not see the list half erased.
    std::vector<std::unique_ptr<CEventHandler>> deleted;
    std::erase_if(m_Handlers,
                  [&deleted](SHandlerEntry& entry)
                  {
                      bool bDead = IsDead(entry);
                      if (bDead)
                          deleted.push_back(std::move(entry.m_pHandler));
                      return bDead;
                  });
}
} // namespace Orvane3D
