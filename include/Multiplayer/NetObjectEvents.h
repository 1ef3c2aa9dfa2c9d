#pragma once

namespace Orvane3D
{
class CArgument;
class CNetMachine;
class CNetObject;

// The element events, raised by the element manager; the events system implements it. The three cancellable ones
// return false when a handler prevented the default.
class INetObjectEvents
{
public:
    virtual ~INetObjectEvents() = default;
    virtual bool OnElementStreamIn(CNetObject* pElement, CNetMachine* pMachine) = 0;
    virtual bool OnElementStreamOut(CNetObject* pElement, CNetMachine* pMachine) = 0;
    virtual bool OnElementDestroy(CNetObject* pElement) = 0;
    virtual void OnElementSetData(CNetObject* pElement, const char* szKey, const CArgument* pValue) = 0;
    virtual void OnElementRemoveData(CNetObject* pElement, const char* szKey) = 0;
    // A registered element is going away: handlers bound to it as their source are dropped.
    virtual void OnElementRemoved(CNetObject* pElement) {}
    // False while raising the streaming and destroy events runs no handler, so it can change nothing.
    virtual bool HasStreamingHandlers() const { return true; }
};
} // namespace Orvane3D
