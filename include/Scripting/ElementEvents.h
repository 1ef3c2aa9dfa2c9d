#pragma once

#include "Multiplayer/NetObjectEvents.h"

namespace Orvane3D
{

class CEventHandlers;
class CEventType;

// Raises the element manager's events as script events. The types are bindable to the element (argument 0).
class CElementEvents : public INetObjectEvents
{
public:
    explicit CElementEvents(CEventHandlers* pEvents);

    bool OnElementStreamIn(CNetObject* pElement, CNetMachine* pMachine) override;
    bool OnElementStreamOut(CNetObject* pElement, CNetMachine* pMachine) override;
    bool OnElementDestroy(CNetObject* pElement) override;
    void OnElementSetData(CNetObject* pElement, const char* szKey, const CArgument* pValue) override;
    void OnElementRemoveData(CNetObject* pElement, const char* szKey) override;
    void OnElementRemoved(CNetObject* pElement) override;
    bool HasStreamingHandlers() const override;

private:
    CEventType* CreateType(const char* szName, const char* szDescription, int iArguments, bool bCancellable);
    // False when a handler prevented the default.
    static bool TriggerStreaming(CEventType* pType, CNetObject* pElement, CNetMachine* pMachine);

    CEventHandlers* m_pEvents;
    CEventType* m_pStreamIn;
    CEventType* m_pStreamOut;
    CEventType* m_pDestroy;
    CEventType* m_pSetData;
    CEventType* m_pRemoveData;
};

} // namespace Orvane3D
