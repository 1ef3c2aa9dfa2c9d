#pragma once

#include "Engine/ArgumentValue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{

class CArgumentArray;

// Number values kept from finished native calls for the next ones, so that the common call with a few number
// arguments and a number result allocates nothing. Only values nobody else holds are kept (they move into the
// caches without touching their counts); everything else is released at once.
class CArgumentRecycler
{
public:
    static constexpr size_t MAX_CACHED = 64;

    CArgumentRecycler();
    CArgumentRecycler(const CArgumentRecycler&) = delete;
    CArgumentRecycler& operator=(const CArgumentRecycler&) = delete;
    ~CArgumentRecycler();

    // New values (kinds 4, 15, 5 and 16) with one reference for the caller.
    CArgument* CreateInteger(int32_t iValue) { return Create<CArgumentInteger>(m_rgCaches[INTEGER_CACHE], iValue); }
    CArgument* CreateLongInteger(int64_t llValue)
    {
        return Create<CArgumentLongInteger>(m_rgCaches[LONGINTEGER_CACHE], llValue);
    }
    CArgument* CreateFloat(float fValue) { return Create<CArgumentFloat>(m_rgCaches[FLOAT_CACHE], fValue); }
    CArgument* CreateDouble(double dValue) { return Create<CArgumentDouble>(m_rgCaches[DOUBLE_CACHE], dValue); }
    // Empties the array, which keeps its storage.
    void Recycle(CArgumentArray& arguments);
    // Whether every value is an integer (kind 4) that only the array holds.
    static bool HoldsPlainIntegers(const CArgumentArray& arguments);

private:
    enum eCache
    {
        INTEGER_CACHE,
        LONGINTEGER_CACHE,
        FLOAT_CACHE,
        DOUBLE_CACHE,
        CACHE_COUNT
    };

    template <typename TArgument, typename TValue>
    static CArgument* Create(std::vector<CArgument*>& cache, TValue value)
    {
        if (cache.empty())
            return new TArgument(value);
        auto* pArgument = static_cast<TArgument*>(cache.back());
        cache.pop_back();
        pArgument->SetValue(value);
        return pArgument;
    }
    // The cache for a number kind, or null for any other kind.
    std::vector<CArgument*>* GetCache(unsigned char type);
    static bool HoldsPlainNumbers(const CArgumentArray& arguments);

    std::vector<CArgument*> m_rgCaches[CACHE_COUNT];
};

} // namespace Orvane3D
