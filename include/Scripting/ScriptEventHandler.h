#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/EventHandler.h"

namespace Orvane3D
{
class CEventHandlers;

// A handler that calls a script function with the event object followed by the trigger's arguments.
class CScriptEventHandler : public CEventHandler
{
public:
    // A null source makes an unbound handler.
    CScriptEventHandler(CEventHandlers* pRegistry, CBaseObject* pSource, CResource* pResource, CFunction* pFunction);

    void Execute(CEvent* pEvent, const char* szText, const CArgumentArray& arguments) override;
    CResource* GetResource() const override { return m_pResource; }
    bool IsBound() const override { return m_bBound; }
    CBaseObject* GetSource() const override { return m_pSource; }

    CEventHandlers* GetRegistry() const { return m_pRegistry; }
    CFunction* GetFunction() const { return m_pFunction; }

private:
    CEventHandlers* m_pRegistry;
    Weak<CBaseObject> m_pSource;
    CResource* m_pResource;
    Strong<CFunction> m_pFunction;
    // Kept apart from the weak reference: a bound handler whose source died must not turn into an unbound one.
    bool m_bBound;
};
} // namespace Orvane3D
