#pragma once

#include "Engine/ModuleInterface.h"

namespace Orvane3D
{

// Whether the id is one of the interfaces this server offers; during a module's registration an unknown id fails
// the registration (see CModuleRegistration).
bool IsKnownInterfaceId(const tUUID& id);

// The server side of one module interface: a plain reference count starting at 1 and GetInterface answering the
// interface's own id plus whatever QueryInterface adds.
template <typename TInterface, const tUUID& kId> class TModuleObject : public TInterface
{
public:
    TModuleObject() = default;
    TModuleObject(const TModuleObject&) = delete;
    TModuleObject& operator=(const TModuleObject&) = delete;

    int32_t GetInterface(const tUUID& id, void** ppOut) override
    {
        if (ppOut == nullptr)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        if (!IsKnownInterfaceId(id))
            return MODULE_NOT_FOUND;
        if (id == kId)
        {
            AddRef();
            *ppOut = static_cast<TInterface*>(this);
            return MODULE_OK;
        }
        *ppOut = QueryInterface(id);
        return *ppOut != nullptr ? MODULE_OK : MODULE_NOT_FOUND;
    }
    uint32_t AddRef() override { return ++m_uiRefCount; }
    uint32_t Release() override
    {
        uint32_t uiCount = --m_uiRefCount;
        if (uiCount == 0)
            OnFinalRelease();
        return uiCount;
    }

protected:
    virtual ~TModuleObject() = default;
    // Another interface of the object with one reference, or null.
    virtual void* QueryInterface(const tUUID& id) { return nullptr; }
    virtual void OnFinalRelease() { delete this; }

private:
    uint32_t m_uiRefCount = 1;
};

// The wrapper an engine object keeps for itself, with a new reference, or a new one from create() when it has none.
template <typename TInterface, typename TCreate>
int32_t HandOutCached(bool bHasObject, TInterface* pCached, TInterface** ppOut, TCreate create)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    if (!bHasObject)
        return MODULE_UNAVAILABLE;
    if (pCached != nullptr)
    {
        pCached->AddRef();
        *ppOut = pCached;
        return MODULE_OK;
    }
    *ppOut = create();
    return MODULE_OK;
}

} // namespace Orvane3D
