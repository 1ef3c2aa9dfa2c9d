#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{

class CArgument;
class CArgumentArray;

// Integer values kept from finished native calls for the next ones, so that the common call with a few integer
// arguments and an integer result allocates nothing. Only values nobody else holds are kept; everything else is
// released at once.
class CArgumentRecycler
{
public:
    static constexpr size_t MAX_CACHED = 64;

    CArgumentRecycler();
    CArgumentRecycler(const CArgumentRecycler&) = delete;
    CArgumentRecycler& operator=(const CArgumentRecycler&) = delete;
    ~CArgumentRecycler();

    // A new integer value (kind 4) with one reference for the caller.
    CArgument* CreateInteger(int32_t iValue);
    // Empties the array; the array keeps its storage when it held nothing but unshared integers.
    void Recycle(CArgumentArray& arguments);
    // Whether every value is an integer that only the array holds.
    static bool HoldsPlainIntegers(const CArgumentArray& arguments);

private:
    void Flush();

    std::vector<CArgument*> m_Integers;
    // Plain integers waiting to be sorted into the cache; released together, so the containers' storage is
    // given back once per batch rather than once per call.
    CArgumentArray* m_pHolding;
};

} // namespace Orvane3D
