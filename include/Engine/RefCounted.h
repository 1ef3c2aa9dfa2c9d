#pragma once

#include "Engine/Base.h"

#include <atomic>
#include <cstdint>

namespace Orvane3D
{

// Intrusive, atomic reference count. The creator owns the first reference.
class CRefCounted : public CBase
{
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;
    ~CRefCounted() override = default;

    virtual int64_t GetRefCount() const;
    virtual int32_t AddRef();
    // Returns the remaining count; destroys the object and returns 0 when the last reference goes.
    virtual int32_t Release();

protected:
    // Decrements and returns the count before the decrement.
    int32_t DropReference() { return m_iRefCount.fetch_sub(1, std::memory_order_acq_rel); }

private:
    std::atomic<int32_t> m_iRefCount{1};
};

} // namespace Orvane3D
