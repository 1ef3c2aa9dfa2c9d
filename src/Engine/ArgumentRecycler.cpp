/*
 * Pools number argument objects of four kinds, with one capped cache per kind. Recycle takes an
 * argument array after use. If every element is a plain number, meaning the array holds its only
 * reference and it has no context, the elements move into their caches; otherwise the array is
 * simply cleared.
 */
#include "Engine/ArgumentRecycler.h"

#include "Engine/OrvaneArguments.h"

namespace Orvane3D
{

namespace
{
// The value's class is fixed by its kind and final, so the count is read without a virtual call.
template <typename TArgument> bool IsPlain(const CArgument* pArgument)
{
    const auto* pValue = static_cast<const TArgument*>(pArgument);
    return pValue->GetRefCount() == 1 && pValue->GetContext() == nullptr;
}

bool IsPlainNumber(const CArgument* pArgument)
{
    switch (pArgument->GetType())
    {
    case ARGUMENT_INTEGER:
        return IsPlain<CArgumentInteger>(pArgument);
    case ARGUMENT_LONGINTEGER:
        return IsPlain<CArgumentLongInteger>(pArgument);
    case ARGUMENT_FLOAT:
        return IsPlain<CArgumentFloat>(pArgument);
    case ARGUMENT_DOUBLE:
        return IsPlain<CArgumentDouble>(pArgument);
    default:
        return false;
    }
}
} // namespace

CArgumentRecycler::CArgumentRecycler()
{
    // Reserving the cap up front means push_back in Recycle never reallocates.
    for (std::vector<CArgument*>& cache : m_rgCaches)
        cache.reserve(MAX_CACHED);
}

CArgumentRecycler::~CArgumentRecycler()
{
    for (std::vector<CArgument*>& cache : m_rgCaches)
    {
        for (CArgument* pArgument : cache)
            pArgument->Release();
    }
}

std::vector<CArgument*>* CArgumentRecycler::GetCache(unsigned char type)
{
    switch (type)
    {
    case ARGUMENT_INTEGER:
        return &m_rgCaches[INTEGER_CACHE];
    case ARGUMENT_LONGINTEGER:
        return &m_rgCaches[LONGINTEGER_CACHE];
    case ARGUMENT_FLOAT:
        return &m_rgCaches[FLOAT_CACHE];
    case ARGUMENT_DOUBLE:
        return &m_rgCaches[DOUBLE_CACHE];
    default:
        // Only the four number kinds have caches; any other kind gives null.
        return nullptr;
    }
}

bool CArgumentRecycler::HoldsPlainIntegers(const CArgumentArray& arguments)
{
    for (const CArgument* pArgument : arguments.GetArguments())
    {
        if (pArgument->GetType() != ARGUMENT_INTEGER || !IsPlain<CArgumentInteger>(pArgument))
            return false;
    }
    return true;
}

bool CArgumentRecycler::HoldsPlainNumbers(const CArgumentArray& arguments)
{
    for (const CArgument* pArgument : arguments.GetArguments())
    {
        if (!IsPlainNumber(pArgument))
            return false;
    }
    return true;
}

void CArgumentRecycler::Recycle(CArgumentArray& arguments)
{
    if (arguments.GetArrayCount() == 0)
        return;
    // An array with even one value that is shared, bound to a context or not a number is not
    // pooled at all.
    if (!HoldsPlainNumbers(arguments))
        return arguments.Clear();
    // The array's references become the caches' own.
    while (CArgument* pArgument = arguments.DetachLast())
    {
        // HoldsPlainNumbers has already passed each element, so GetCache never returns null here.
        // When a cache is full, the extra value is released.
        std::vector<CArgument*>& cache = *GetCache(pArgument->GetType());
        if (cache.size() < MAX_CACHED)
            cache.push_back(pArgument);
        else
            pArgument->Release();
    }
}

} // namespace Orvane3D
