#pragma once

#include "Engine/OrvaneReference.h"
#include "Scripting/EventType.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Orvane3D
{
class CResourceMgr;
class CScripting;
class ReflectedClass;
class ReflectedNamespace;

// The registry of event types, keyed by the lower-cased name's CRC-32 so that names compare without regard to
// case. Types live until the registry is cleared; scripts cannot remove them.
class CEventHandlers
{
public:
    // Registers the event natives and the classes "Event" and "CancellableEvent" with the scripting registry (when
    // one is given). The natives keep a pointer to this registry.
    CEventHandlers(CResourceMgr* pResourceMgr, CScripting* pScripting);
    ~CEventHandlers();
    CEventHandlers(const CEventHandlers&) = delete;
    CEventHandlers& operator=(const CEventHandlers&) = delete;

    // Null when a type of that name exists already (which stays unchanged). The new type has no source argument.
    CEventType* CreateEventType(const char* szName, const char* szDescription, int32_t iArgumentCount,
                                bool bCancellable);
    CEventType* GetEventType(const char* szName) const;
    size_t GetEventTypeCount() const { return m_Types.size(); }
    // Every type, in the registry's order.
    const std::unordered_map<uint32_t, Strong<CEventType>>& GetEventTypes() const { return m_Types; }

    // Across every type.
    size_t RemoveHandlers(CResource* pResource);
    size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource);
    // On the named type only; 0 when it does not exist.
    size_t RemoveHandlers(const char* szName, CResource* pResource);
    size_t RemoveHandlersWithSource(const char* szName, CBaseObject* pSource, CResource* pResource);

    // The per-frame pass for deferred events. Nothing queues them, so there is nothing to deliver.
    void ProcessLatentEvents() {}
    // Deletes every handler and every type.
    void Clear();

    CResourceMgr* GetResourceMgr() const { return m_pResourceMgr; }
    ReflectedClass* GetEventClass() const { return m_pEventClass; }
    ReflectedClass* GetCancellableEventClass() const { return m_pCancellableEventClass; }

private:
    void RegisterFunctions(ReflectedNamespace* pGlobal);

    CResourceMgr* m_pResourceMgr;
    std::unordered_map<uint32_t, Strong<CEventType>> m_Types;
    ReflectedClass* m_pEventClass = nullptr;
    ReflectedClass* m_pCancellableEventClass = nullptr;
};
} // namespace Orvane3D
