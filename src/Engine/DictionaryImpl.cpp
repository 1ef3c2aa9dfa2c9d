/*
 * Exposes a shared argument map as a module dictionary interface and turns map results into status
 * codes. The wrapper holds one reference on the map for its lifetime: it takes it in the
 * constructor and drops it in the destructor. Get hands values out through CArgumentImpl, and
 * QueryInterface can also wrap the same map as an argument.
 */
#include "Engine/DictionaryImpl.h"

#include "Engine/ArgumentImpl.h"
#include "Engine/ArgumentMap.h"

namespace Orvane3D
{

CDictionaryImpl::CDictionaryImpl(CArgumentMap* pMap) : m_pMap(pMap)
{
    m_pMap->AddRef();
}

CDictionaryImpl::~CDictionaryImpl()
{
    m_pMap->Release();
}

void* CDictionaryImpl::QueryInterface(const tUUID& id)
{
    // Each call allocates a new wrapper over the same map; any other identifier gives nullptr.
    return id == ID_Argument ? static_cast<IArgument*>(new CArgumentImpl(m_pMap)) : nullptr;
}

int32_t CDictionaryImpl::Clear()
{
    m_pMap->Clear();
    return MODULE_OK;
}

int32_t CDictionaryImpl::Resize(size_t uiCount)
{
    // The map is cleared first, so existing entries never survive a resize.
    m_pMap->Clear();
    m_pMap->Resize(uiCount);
    return MODULE_OK;
}

int32_t CDictionaryImpl::Remove(const char* szKey)
{
    if (szKey == nullptr)
        return MODULE_NULL_POINTER;
    return m_pMap->Remove(szKey) ? MODULE_OK : MODULE_NOT_FOUND;
}

int32_t CDictionaryImpl::Get(const char* szKey, IArgument** ppOut)
{
    if (szKey == nullptr || ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    // *ppOut was reset above, so a missing key leaves it null.
    CArgument* pValue = m_pMap->Get(szKey);
    return pValue != nullptr ? CArgumentImpl::HandOutValue(pValue, ppOut) : MODULE_NOT_FOUND;
}

int32_t CDictionaryImpl::Set(const char* szKey, IArgument* pValue)
{
    CArgument* pArgument = CArgumentImpl::Unwrap(pValue);
    if (szKey == nullptr || pArgument == nullptr)
        return MODULE_NULL_POINTER;
    const CArgument* pCopied = pArgument;
    // When the map's Set returns false, the call reports MODULE_NOT_SUPPORTED.
    return m_pMap->Set(szKey, pCopied) ? MODULE_OK : MODULE_NOT_SUPPORTED;
}

} // namespace Orvane3D
