#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class CArgumentArray;

// An array value handed to a module; holds a reference to it.
class CArrayImpl : public TModuleObject<IArray, ID_Array>
{
public:
    explicit CArrayImpl(CArgumentArray* pArray);
    ~CArrayImpl() override;

    static CArgumentArray* Unwrap(IArray* pArray);

    size_t GetCount() override;
    int32_t GetAt(size_t uiIndex, IArgument** ppOut) override;
    int32_t Clear() override;
    int32_t Resize(size_t uiCapacity) override;
    int32_t Insert(IArgument* pValue) override;
    int32_t Move(IArray* pFrom) override;

protected:
    void* QueryInterface(const tUUID& id) override;

private:
    CArgumentArray* m_pArray;
};

} // namespace Orvane3D
