#pragma once

#include "Engine/RefCounted.h"
#include "Scripting/EventHandler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane3D
{
class CEventHandlers;
class CFunction;

// A named event and its handlers in registration order. A type with a source argument is bindable: handlers bound
// to an object run only for triggers whose source argument is that object.
//
// Handlers may add and remove handlers (or stop their resource) while a trigger walks the list: removed handlers
// are only marked and skipped until the outermost trigger has finished, and handlers added during a trigger first
// run in the next one.
class CEventType : public CRefCounted
{
public:
    CEventType(CEventHandlers* pRegistry, uint32_t uiKey, const char* szName, const char* szDescription,
               int32_t iArgumentCount, bool bCancellable);
    ~CEventType() override;

    CEventHandlers* GetRegistry() const { return m_pRegistry; }
    // The registry is going away; events that scripts still hold keep the type without it.
    void DetachRegistry() { m_pRegistry = nullptr; }
    uint32_t GetKey() const { return m_uiKey; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetDescription() const { return m_strDescription; }
    // -1 for any number.
    int32_t GetArgumentCount() const { return m_iArgumentCount; }
    bool IsCancellable() const { return m_bCancellable; }
    void SetCancellable(bool bCancellable) { m_bCancellable = bCancellable; }
    // -1 for none.
    int32_t GetSourceArgument() const { return m_iSourceArgument; }
    void SetSourceArgument(int32_t iSourceArgument) { m_iSourceArgument = iSourceArgument; }
    bool IsBindable() const { return m_iSourceArgument != -1; }

    // True when at least one handler ran.
    bool Trigger(const CArgumentArray& arguments);
    // Triggers with a cancellable event and reports whether a handler prevented the default.
    bool Trigger(const CArgumentArray& arguments, bool& bDefaultPrevented);
    bool TriggerWithEvent(CEvent* pEvent, const CArgumentArray& arguments);

    // Takes ownership.
    void AddHandler(CEventHandler* pHandler);
    CEventHandler* AddHandler(CResource* pResource, CFunction* pFunction);
    CEventHandler* AddHandler(CBaseObject* pSource, CResource* pResource, CFunction* pFunction);

    // The handlers registered by the resource; with none, every handler.
    size_t RemoveHandlers(CResource* pResource);
    // The handlers bound to the source and registered by the resource (with none, by any resource); 0 without a
    // source.
    size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource);
    // Handlers that can still run.
    size_t GetHandlerCount() const;
    // Whether a trigger could run anything; callers on hot paths skip building arguments otherwise.
    bool HasHandlers() const { return !m_Handlers.empty(); }

private:
    struct SHandlerEntry
    {
        std::unique_ptr<CEventHandler> m_pHandler;
        bool m_bRemoved = false;
    };

    CBaseObject* FindSource(const CArgumentArray& arguments) const;
    // Removed, or bound to an object that died.
    static bool IsDead(const SHandlerEntry& entry);
    static bool Accepts(const CEventHandler& handler, CBaseObject* pSource);
    template <typename TPredicate> size_t RemoveIf(TPredicate predicate);
    // Deletes removed handlers and bound handlers whose source died; only outside every trigger of this type.
    void Compact();

    CEventHandlers* m_pRegistry;
    std::vector<SHandlerEntry> m_Handlers;
    uint32_t m_uiKey;
    std::string m_strName;
    std::string m_strDescription;
    int32_t m_iArgumentCount;
    bool m_bCancellable;
    int32_t m_iSourceArgument = -1;
    uint32_t m_uiTriggerDepth = 0;
};
} // namespace Orvane3D
