#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class CArgumentMap;

// A map value handed to a module; holds a reference to it.
class CDictionaryImpl : public TModuleObject<IDictionary, ID_Dictionary>
{
public:
    explicit CDictionaryImpl(CArgumentMap* pMap);
    ~CDictionaryImpl() override;

    int32_t Clear() override;
    int32_t Resize(size_t uiCount) override;
    int32_t Remove(const char* szKey) override;
    int32_t Get(const char* szKey, IArgument** ppOut) override;
    int32_t Set(const char* szKey, IArgument* pValue) override;

protected:
    void* QueryInterface(const tUUID& id) override;

private:
    CArgumentMap* m_pMap;
};

} // namespace Orvane3D
