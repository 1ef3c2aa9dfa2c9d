#include "Network/RangeCoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace Orvane3D
{
namespace
{
// The coder keeps its interval at least this wide, and emits a byte once the interval's top byte is settled.
constexpr uint32_t RANGE_TOP = 1u << 24;
constexpr uint32_t RANGE_BOTTOM = 1u << 16;
// A context whose total passes this is halved, so that the range divided by a total keeps enough precision.
constexpr uint32_t TOTAL_LIMIT = RANGE_BOTTOM - 0x100;

// Order 0 gives every byte value a floor count of 1 and adds 3 per occurrence; its escape count stays 1.
constexpr uint32_t ORDER0_DELTA = 3;
constexpr uint32_t ORDER0_ESCAPES = 1;
constexpr uint32_t ORDER0_EMPTY_TOTAL = ORDER0_ESCAPES + 256;
// A symbol coded with more than this (floor included) halves its context after the update: counts stay below 256.
constexpr uint32_t ORDER0_COUNT_LIMIT = 0xFF - 2 * ORDER0_DELTA + 1;
// Orders 1 and 2 have no floor, add 2 per occurrence and 5 to the escape count for each symbol new to them.
constexpr uint8_t ORDERN_DELTA = 2;
constexpr uint16_t ORDERN_ESCAPE_DELTA = 5;
constexpr uint32_t ORDERN_COUNT_LIMIT = 0xFF - 2 * ORDERN_DELTA;

// The format's model lives in a pool of 4096 nodes: one for order 0 and one for each symbol of any context. When a
// byte leaves fewer than two free, the model starts over, empty and at order 0; counting created symbols tells when.
constexpr size_t NODE_BUDGET = 4096 - 2;
// A byte creates at most one symbol per order, so the count can pass the budget by this much before it is noticed.
constexpr size_t NODE_OVERSHOOT = 3;

// Contexts 0-255 are the order-1 contexts of each byte value; order-2 contexts follow, one per order-1 symbol.
constexpr size_t ORDER1_CONTEXTS = 256;
constexpr size_t MAX_CONTEXTS = ORDER1_CONTEXTS + NODE_BUDGET + NODE_OVERSHOOT;
constexpr uint16_t NO_CONTEXT = 0xFFFF;

// A context's symbols sit in one block of the arena; a full block is left behind for one twice its size. Over a
// context's life that costs fewer than 4 slots per symbol.
constexpr uint16_t FIRST_BLOCK = 4;
constexpr size_t ARENA_SLOTS = 4 * (NODE_BUDGET + NODE_OVERSHOOT);
// Searches read 16 slots at a time, past the end of the last block.
constexpr size_t SEARCH_WIDTH = 16;

// The interval of the range coder and the bytes it has settled.
class CIntervalWriter
{
public:
    CIntervalWriter(uint8_t* pOut, size_t limit) : m_pStart(pOut), m_pOut(pOut), m_pEnd(pOut + limit) {}

    // Narrows the interval to [under, under + count) of total; false when the output is full.
    bool Encode(uint32_t uiUnder, uint32_t uiCount, uint32_t uiTotal)
    {
        m_uiRange /= uiTotal;
        m_uiLow += uiUnder * m_uiRange;
        m_uiRange *= uiCount;
        while (true)
        {
            if ((m_uiLow ^ (m_uiLow + m_uiRange)) >= RANGE_TOP)
            {
                if (m_uiRange >= RANGE_BOTTOM)
                    return true;
                // The top byte straddles a boundary with too little range left: cut the range at the boundary.
                m_uiRange = -m_uiLow & (RANGE_BOTTOM - 1);
            }
            if (!ShiftOut())
                return false;
            m_uiRange <<= 8;
        }
    }

    bool Flush()
    {
        while (m_uiLow != 0)
        {
            if (!ShiftOut())
                return false;
        }
        return true;
    }

    size_t GetLength() const { return static_cast<size_t>(m_pOut - m_pStart); }

private:
    bool ShiftOut()
    {
        if (m_pOut == m_pEnd)
            return false;
        *m_pOut++ = static_cast<uint8_t>(m_uiLow >> 24);
        m_uiLow <<= 8;
        return true;
    }

    uint8_t* m_pStart;
    uint8_t* m_pOut;
    uint8_t* m_pEnd;
    uint32_t m_uiLow = 0;
    uint32_t m_uiRange = ~0u;
};
} // namespace

struct CRangeCoder::SModel
{
    // An order-1 or order-2 context: its symbols are slots [m_uiBlock, m_uiBlock + m_usSize) of the arena, unordered.
    struct SContext
    {
        uint32_t m_uiBlock;
        uint16_t m_usSize;
        uint16_t m_usCapacity;
        uint16_t m_usEscapes;
        uint16_t m_usTotal;
        // The context one order lower, where an escape goes on to; order 1 escapes to order 0.
        uint16_t m_usLower;
    };

    void Reset()
    {
        m_Order0Counts.fill(0);
        m_Order0Tree.fill(0);
        m_uiOrder0Total = ORDER0_EMPTY_TOTAL;
        m_Nodes = 1;
        m_NextContext = ORDER1_CONTEXTS;
        m_ArenaTop = 0;
    }

    // Codes one byte in the context the previous bytes selected (NO_CONTEXT right after a reset) and moves the
    // context on. False when the output is full.
    bool EncodeByte(uint8_t ucValue, uint16_t& usContext, CIntervalWriter& writer)
    {
        // A symbol new to an order-2 context takes over the order-2 context that its order-1 twin leads to.
        uint16_t* pPendingLink = nullptr;
        for (uint16_t usId = usContext; usId != NO_CONTEXT;)
        {
            SContext& context = m_Contexts[usId];
            uint32_t uiUnder = 0;
            int iSlot = Find(context, ucValue, uiUnder);
            if (iSlot >= 0)
            {
                uint32_t uiCount = m_Counts[iSlot];
                if (!writer.Encode(context.m_usEscapes + uiUnder, uiCount, context.m_usTotal))
                    return false;
                m_Counts[iSlot] = static_cast<uint8_t>(uiCount + ORDERN_DELTA);
                context.m_usTotal += ORDERN_DELTA;
                if (uiCount > ORDERN_COUNT_LIMIT || context.m_usTotal > TOTAL_LIMIT)
                    Rescale(context);
                usContext = m_Links[iSlot];
                if (pPendingLink != nullptr)
                    *pPendingLink = usContext;
                return true;
            }
            // A context that has never seen a symbol has nothing to escape from: that escape costs no output.
            if (context.m_usEscapes > 0 && !writer.Encode(0, context.m_usEscapes, context.m_usTotal))
                return false;
            context.m_usEscapes += ORDERN_ESCAPE_DELTA;
            context.m_usTotal += ORDERN_ESCAPE_DELTA + ORDERN_DELTA;
            iSlot = Append(context, ucValue);
            if (context.m_usTotal > TOTAL_LIMIT)
                Rescale(context);
            if (usId >= ORDER1_CONTEXTS)
            {
                pPendingLink = &m_Links[iSlot];
                usId = context.m_usLower;
                continue;
            }
            // New to its order-1 context: the pair it ends opens an order-2 context.
            usContext = OpenOrder2(ucValue);
            m_Links[iSlot] = usContext;
            if (pPendingLink != nullptr)
                *pPendingLink = usContext;
            return EncodeOrder0(ucValue, writer);
        }
        usContext = ucValue;
        return EncodeOrder0(ucValue, writer);
    }

    bool NeedsReset() const { return m_Nodes >= NODE_BUDGET; }

private:
    bool EncodeOrder0(uint8_t ucValue, CIntervalWriter& writer)
    {
        uint32_t uiCount = m_Order0Counts[ucValue];
        uint32_t uiUnder = ORDER0_ESCAPES + ucValue + Order0CountsBelow(ucValue);
        if (!writer.Encode(uiUnder, uiCount + 1, m_uiOrder0Total))
            return false;
        if (uiCount == 0)
            OpenOrder1(ucValue);
        m_Order0Counts[ucValue] = static_cast<uint16_t>(uiCount + ORDER0_DELTA);
        for (size_t i = ucValue + 1u; i <= 256; i += i & (~i + 1))
            m_Order0Tree[i] = static_cast<uint16_t>(m_Order0Tree[i] + ORDER0_DELTA);
        m_uiOrder0Total += ORDER0_DELTA;
        if (uiCount + 1 > ORDER0_COUNT_LIMIT || m_uiOrder0Total > TOTAL_LIMIT)
            RescaleOrder0();
        return true;
    }

    // The sum of the counts of the values below, from the prefix-sum tree (1-based: entry i covers the values
    // [i - lowbit(i), i)).
    uint32_t Order0CountsBelow(uint8_t ucValue) const
    {
        uint32_t uiSum = 0;
        for (size_t i = ucValue; i != 0; i &= i - 1)
            uiSum += m_Order0Tree[i];
        return uiSum;
    }

    void RescaleOrder0()
    {
        uint32_t uiSum = 0;
        m_Order0Tree[0] = 0;
        for (size_t i = 0; i < 256; ++i)
        {
            m_Order0Counts[i] = static_cast<uint16_t>(m_Order0Counts[i] - (m_Order0Counts[i] >> 1));
            uiSum += m_Order0Counts[i];
            m_Order0Tree[i + 1] = m_Order0Counts[i];
        }
        for (size_t i = 1; i <= 256; ++i)
        {
            size_t parent = i + (i & (~i + 1));
            if (parent <= 256)
                m_Order0Tree[parent] = static_cast<uint16_t>(m_Order0Tree[parent] + m_Order0Tree[i]);
        }
        m_uiOrder0Total = uiSum + ORDER0_EMPTY_TOTAL;
    }

    void OpenOrder1(uint8_t ucValue)
    {
        ++m_Nodes;
        m_Contexts[ucValue] = SContext{0, 0, 0, 0, 0, NO_CONTEXT};
    }

    uint16_t OpenOrder2(uint8_t ucLastValue)
    {
        assert(m_NextContext < MAX_CONTEXTS);
        auto usId = static_cast<uint16_t>(m_NextContext++);
        m_Contexts[usId] = SContext{0, 0, 0, 0, 0, ucLastValue};
        return usId;
    }

    // The slot of the value in the context, or -1; and the sum of the counts of the smaller values.
    int Find(const SContext& context, uint8_t ucValue, uint32_t& uiUnder) const
    {
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Unsigned byte order through a signed compare.
        const __m128i signBit = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i key = _mm_set1_epi8(static_cast<char>(ucValue));
        const __m128i keyOrdered = _mm_xor_si128(key, signBit);
        __m128i sums = _mm_setzero_si128();
        int iFound = -1;
        for (uint32_t i = 0; i < context.m_usSize; i += SEARCH_WIDTH)
        {
            uint32_t uiSlot = context.m_uiBlock + i;
            auto cLeft = static_cast<char>(std::min<uint32_t>(context.m_usSize - i, SEARCH_WIDTH));
            __m128i valid = _mm_cmplt_epi8(lanes, _mm_set1_epi8(cLeft));
            __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_Values[uiSlot]));
            __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_Counts[uiSlot]));
            __m128i below = _mm_and_si128(_mm_cmplt_epi8(_mm_xor_si128(values, signBit), keyOrdered), valid);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(counts, below), _mm_setzero_si128()));
            int iEqual = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(values, key), valid));
            if (iEqual != 0)
                iFound = static_cast<int>(uiSlot) + __builtin_ctz(static_cast<unsigned>(iEqual));
        }
        uiUnder = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        return iFound;
    }

    int Append(SContext& context, uint8_t ucValue)
    {
        ++m_Nodes;
        if (context.m_usSize == context.m_usCapacity)
            Grow(context);
        uint32_t uiSlot = context.m_uiBlock + context.m_usSize++;
        m_Values[uiSlot] = ucValue;
        m_Counts[uiSlot] = ORDERN_DELTA;
        return static_cast<int>(uiSlot);
    }

    void Grow(SContext& context)
    {
        auto usCapacity = static_cast<uint16_t>(context.m_usCapacity == 0 ? FIRST_BLOCK : 2 * context.m_usCapacity);
        assert(m_ArenaTop + usCapacity <= ARENA_SLOTS);
        auto uiBlock = static_cast<uint32_t>(m_ArenaTop);
        m_ArenaTop += usCapacity;
        std::memcpy(&m_Values[uiBlock], &m_Values[context.m_uiBlock], context.m_usSize);
        std::memcpy(&m_Counts[uiBlock], &m_Counts[context.m_uiBlock], context.m_usSize);
        std::memcpy(&m_Links[uiBlock], &m_Links[context.m_uiBlock], context.m_usSize * sizeof(uint16_t));
        context.m_uiBlock = uiBlock;
        context.m_usCapacity = usCapacity;
    }

    void Rescale(SContext& context)
    {
        uint32_t uiSum = 0;
        for (uint32_t i = context.m_uiBlock; i < context.m_uiBlock + context.m_usSize; ++i)
        {
            m_Counts[i] = static_cast<uint8_t>(m_Counts[i] - (m_Counts[i] >> 1));
            uiSum += m_Counts[i];
        }
        context.m_usEscapes = static_cast<uint16_t>(context.m_usEscapes - (context.m_usEscapes >> 1));
        context.m_usTotal = static_cast<uint16_t>(uiSum + context.m_usEscapes);
    }

    std::array<uint16_t, 256> m_Order0Counts{};
    std::array<uint16_t, 257> m_Order0Tree{};
    uint32_t m_uiOrder0Total = ORDER0_EMPTY_TOTAL;
    size_t m_Nodes = 1;
    size_t m_NextContext = ORDER1_CONTEXTS;
    size_t m_ArenaTop = 0;
    std::array<SContext, MAX_CONTEXTS> m_Contexts{};
    std::array<uint8_t, ARENA_SLOTS + SEARCH_WIDTH> m_Values{};
    std::array<uint8_t, ARENA_SLOTS + SEARCH_WIDTH> m_Counts{};
    std::array<uint16_t, ARENA_SLOTS> m_Links{};
};

CRangeCoder::CRangeCoder() : m_pModel(std::make_unique<SModel>()) {}

CRangeCoder::~CRangeCoder() = default;

size_t CRangeCoder::Compress(const ENetBuffer* pInBuffers, size_t inBufferCount, size_t inLimit, enet_uint8* pOutData,
                             size_t outLimit)
{
    if (pInBuffers == nullptr || inBufferCount == 0 || inLimit == 0)
        return 0;
    SModel& model = *m_pModel;
    model.Reset();
    CIntervalWriter writer(pOutData, outLimit);
    uint16_t usContext = NO_CONTEXT;
    for (size_t b = 0; b < inBufferCount; ++b)
    {
        const auto* pData = static_cast<const uint8_t*>(pInBuffers[b].data);
        for (size_t i = 0; i < pInBuffers[b].dataLength; ++i)
        {
            if (!model.EncodeByte(pData[i], usContext, writer))
                return 0;
            if (model.NeedsReset())
            {
                model.Reset();
                usContext = NO_CONTEXT;
            }
        }
    }
    if (!writer.Flush())
        return 0;
    return writer.GetLength();
}
} // namespace Orvane3D
