#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{

class CArgument;
class CArgumentArray;

// Number values kept from finished native calls for the next ones, so that the common call with a few number
// arguments and a number result allocates nothing. Only values nobody else holds are kept; everything else is
// released at once.
class CArgumentRecycler
{
public:
    static constexpr size_t MAX_CACHED = 64;

    CArgumentRecycler();
    CArgumentRecycler(const CArgumentRecycler&) = delete;
    CArgumentRecycler& operator=(const CArgumentRecycler&) = delete;
    ~CArgumentRecycler();

    // New values (kinds 4, 15, 5 and 16) with one reference for the caller.
    CArgument* CreateInteger(int32_t iValue);
    CArgument* CreateLongInteger(int64_t llValue);
    CArgument* CreateFloat(float fValue);
    CArgument* CreateDouble(double dValue);
    // Empties the array; the array keeps its storage when it held nothing but unshared numbers.
    void Recycle(CArgumentArray& arguments);
    // Whether every value is an integer (kind 4) that only the array holds.
    static bool HoldsPlainIntegers(const CArgumentArray& arguments);

private:
    // The cache for a number kind, or null for any other kind.
    std::vector<CArgument*>* GetCache(unsigned char type);
    template <typename TArgument, typename TValue> CArgument* Create(unsigned char type, TValue value);
    static bool HoldsPlainNumbers(const CArgumentArray& arguments);
    void Flush();

    std::vector<CArgument*> m_rgCaches[4];
    // Plain numbers waiting to be sorted into the caches; released together, so the containers' storage is
    // given back once per batch rather than once per call.
    CArgumentArray* m_pHolding;
};

} // namespace Orvane3D
