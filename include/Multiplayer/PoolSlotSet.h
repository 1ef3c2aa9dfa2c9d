#pragma once

#include "Multiplayer/NetObjectFlags.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
// A set of pool slots that is walked in ascending slot order at a cost that follows the members, not the pool.
class CPoolSlotSet
{
public:
    static constexpr size_t WORDS = NET_OBJECT_POOL_SIZE / 64;

    void Set(size_t uSlot) { m_Words[uSlot / 64] |= uint64_t{1} << (uSlot % 64); }
    // Adds the slot when bMember holds, without a branch on it.
    void SetIf(size_t uSlot, bool bMember) { m_Words[uSlot / 64] |= uint64_t{bMember} << (uSlot % 64); }
    void Clear(size_t uSlot) { m_Words[uSlot / 64] &= ~(uint64_t{1} << (uSlot % 64)); }
    // Adds every member of other.
    void Add(const CPoolSlotSet& other)
    {
        for (size_t w = 0; w < WORDS; ++w)
            m_Words[w] |= other.m_Words[w];
    }
    bool IsFull(size_t uWord) const { return m_Words[uWord] == ~uint64_t{0}; }
    uint64_t GetWord(size_t uWord) const { return m_Words[uWord]; }
    bool Test(size_t uSlot) const { return (m_Words[uSlot / 64] >> (uSlot % 64)) & 1; }
    // Calls fn(slot) for each member in ascending order. Members removed during the walk are skipped when reached;
    // members added during the walk may or may not be seen.
    template <typename Fn> void ForEach(Fn&& fn) const
    {
        for (size_t w = 0; w < WORDS; ++w)
        {
            uint64_t uBits = m_Words[w];
            while (uBits != 0)
            {
                size_t uBit = static_cast<size_t>(__builtin_ctzll(uBits));
                uBits &= uBits - 1;
                size_t uSlot = w * 64 + uBit;
                if (Test(uSlot))
                    fn(uSlot);
            }
        }
    }

private:
    std::array<uint64_t, WORDS> m_Words{};
};
} // namespace Orvane3D
