#pragma once

namespace Orvane3D
{
class CArgumentArray;
class CBaseObject;
class CEvent;
class CResource;

// One handler of an event type, owned by the type.
class CEventHandler
{
public:
    CEventHandler() = default;
    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;
    virtual ~CEventHandler() = default;

    // The text is always null for triggers of the registry.
    virtual void Execute(CEvent* pEvent, const char* szText, const CArgumentArray& arguments) = 0;

    // The resource that registered the handler; null for the server's own handlers.
    virtual CResource* GetResource() const { return nullptr; }
    // A bound handler runs only for triggers whose source is its source object.
    virtual bool IsBound() const { return false; }
    // The source object of a bound handler; null once that object died.
    virtual CBaseObject* GetSource() const { return nullptr; }
};
} // namespace Orvane3D
