/*
 * Intrusive reference count whose Release deletes the object when the last reference goes.
 */
#include "Engine/RefCounted.h"

namespace Orvane3D
{

int64_t CRefCounted::GetRefCount() const
{
    return m_iRefCount.load(std::memory_order_acquire);
}

int32_t CRefCounted::AddRef()
{
    return m_iRefCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int32_t CRefCounted::Release()
{
    int32_t iBefore = DropReference();
    // The value from DropReference is read as the count before the drop.
    if (iBefore > 1)
        return iBefore - 1;
    delete this;
    return 0;
}

} // namespace Orvane3D
