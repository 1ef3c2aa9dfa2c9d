#include "Engine/ArgumentRecycler.h"

#include "Engine/OrvaneArguments.h"

namespace Orvane3D
{

namespace
{
// The number kinds, each with a cache of its own; -1 for any other kind.
int CacheIndex(unsigned char type)
{
    switch (type)
    {
    case ARGUMENT_INTEGER:
        return 0;
    case ARGUMENT_LONGINTEGER:
        return 1;
    case ARGUMENT_FLOAT:
        return 2;
    case ARGUMENT_DOUBLE:
        return 3;
    default:
        return -1;
    }
}

bool IsPlain(const CArgument* pArgument)
{
    return pArgument->GetRefCount() == 1 && pArgument->GetContext() == nullptr;
}
} // namespace

CArgumentRecycler::CArgumentRecycler() : m_pHolding(new CArgumentArray()) {}

CArgumentRecycler::~CArgumentRecycler()
{
    m_pHolding->Release();
    for (std::vector<CArgument*>& cache : m_rgCaches)
    {
        for (CArgument* pArgument : cache)
            pArgument->Release();
    }
}

std::vector<CArgument*>* CArgumentRecycler::GetCache(unsigned char type)
{
    int iIndex = CacheIndex(type);
    return iIndex >= 0 ? &m_rgCaches[iIndex] : nullptr;
}

template <typename TArgument, typename TValue> CArgument* CArgumentRecycler::Create(unsigned char type, TValue value)
{
    std::vector<CArgument*>& cache = *GetCache(type);
    if (cache.empty())
        return new TArgument(value);
    auto* pArgument = static_cast<TArgument*>(cache.back());
    cache.pop_back();
    pArgument->SetValue(value);
    return pArgument;
}

CArgument* CArgumentRecycler::CreateInteger(int32_t iValue)
{
    return Create<CArgumentInteger>(ARGUMENT_INTEGER, iValue);
}

CArgument* CArgumentRecycler::CreateLongInteger(int64_t llValue)
{
    return Create<CArgumentLongInteger>(ARGUMENT_LONGINTEGER, llValue);
}

CArgument* CArgumentRecycler::CreateFloat(float fValue)
{
    return Create<CArgumentFloat>(ARGUMENT_FLOAT, fValue);
}

CArgument* CArgumentRecycler::CreateDouble(double dValue)
{
    return Create<CArgumentDouble>(ARGUMENT_DOUBLE, dValue);
}

bool CArgumentRecycler::HoldsPlainIntegers(const CArgumentArray& arguments)
{
    for (const CArgument* pArgument : arguments.GetArguments())
    {
        if (pArgument->GetType() != ARGUMENT_INTEGER || !IsPlain(pArgument))
            return false;
    }
    return true;
}

bool CArgumentRecycler::HoldsPlainNumbers(const CArgumentArray& arguments)
{
    for (const CArgument* pArgument : arguments.GetArguments())
    {
        if (CacheIndex(pArgument->GetType()) < 0 || !IsPlain(pArgument))
            return false;
    }
    return true;
}

void CArgumentRecycler::Recycle(CArgumentArray& arguments)
{
    if (arguments.GetArrayCount() == 0)
        return;
    if (!HoldsPlainNumbers(arguments))
    {
        arguments.Clear();
        return;
    }
    arguments.Move(m_pHolding);
    if (m_pHolding->GetArrayCount() >= MAX_CACHED)
        Flush();
}

void CArgumentRecycler::Flush()
{
    for (CArgument* pArgument : m_pHolding->GetArguments())
    {
        std::vector<CArgument*>* pCache = GetCache(pArgument->GetType());
        if (pCache == nullptr || pCache->size() >= MAX_CACHED)
            continue;
        // The holding array's release below leaves this reference, now the cache's.
        pArgument->AddRef();
        pCache->push_back(pArgument);
    }
    m_pHolding->Clear();
}

} // namespace Orvane3D
