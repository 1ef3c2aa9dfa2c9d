#include "Network/RangeCoder.h"

#include <emmintrin.h>

#include <algorithm>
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

// Most contexts hold a handful of symbols: up to this many they are a list searched with one vector compare.
constexpr uint16_t SPARSE_SYMBOLS = 16;
// Past it a context is a table indexed by value with a sum per run of 16 values. Each one holds more symbols than a
// list can, and symbols are nodes, so there are never more of them than this.
constexpr size_t MAX_DENSE_CONTEXTS = (NODE_BUDGET + NODE_OVERSHOOT) / (SPARSE_SYMBOLS + 1) + 1;

// Sixteen set bytes then sixteen clear ones: 16 bytes loaded from 16 - n have the first n lanes set.
alignas(64) constexpr uint8_t LANE_MASKS[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

inline __m128i FirstLanes(size_t n)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&LANE_MASKS[16 - n]));
}

// One set byte among clear ones: 16 bytes loaded from 16 - i have lane i set.
alignas(64) constexpr uint8_t ONE_LANE_MASKS[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};

inline __m128i OneLane(size_t i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ONE_LANE_MASKS[16 - i]));
}

// Counts and symbol values change with whole-vector stores: the next search loads all 16 bytes again, and a load
// that spans a narrower store still in flight stalls until that store completes.
inline void AddToLane(uint8_t* pBytes, size_t lane, uint8_t ucDelta)
{
    auto* pVector = reinterpret_cast<__m128i*>(pBytes);
    __m128i delta = _mm_and_si128(_mm_set1_epi8(static_cast<char>(ucDelta)), OneLane(lane));
    _mm_store_si128(pVector, _mm_add_epi8(_mm_load_si128(pVector), delta));
}

inline void SetLane(uint8_t* pBytes, size_t lane, uint8_t ucValue)
{
    auto* pVector = reinterpret_cast<__m128i*>(pBytes);
    __m128i mask = OneLane(lane);
    __m128i kept = _mm_andnot_si128(mask, _mm_load_si128(pVector));
    _mm_store_si128(pVector, _mm_or_si128(kept, _mm_and_si128(mask, _mm_set1_epi8(static_cast<char>(ucValue)))));
}

// Sixteen clear 16-bit lanes then sixteen set ones: 16 lanes loaded from 15 - n have the lanes after n set.
alignas(64) constexpr uint16_t LATER_WORD_MASKS[32] = {0,      0,      0,      0,      0,      0,      0,      0,
                                                       0,      0,      0,      0,      0,      0,      0,      0,
                                                       0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                       0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// The sum of all 16 bytes.
inline uint32_t SumOfBytes(__m128i bytes)
{
    __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums))));
}

// The sum of the first n bytes.
inline uint32_t SumOfFirstBytes(__m128i bytes, size_t n)
{
    return SumOfBytes(_mm_and_si128(bytes, FirstLanes(n)));
}

// The counts of 16 bytes halved, rounding up, as the format rescales: a count never drops to 0.
inline __m128i HalveCounts(__m128i counts)
{
    __m128i halves = _mm_and_si128(_mm_srli_epi16(counts, 1), _mm_set1_epi8(0x7F));
    return _mm_sub_epi8(counts, halves);
}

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
        // Most symbols settle no byte: laid out as the straight path, the hot loop stays compact.
        while (true)
        {
            if (__builtin_expect((m_uiLow ^ (m_uiLow + m_uiRange)) >= RANGE_TOP, 1))
            {
                if (__builtin_expect(m_uiRange >= RANGE_BOTTOM, 1))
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
    struct SDenseBlock;
    // An order-1 or order-2 context. Its symbols are in the sparse block of the same number until there are more
    // than SPARSE_SYMBOLS, then in a dense block.
    struct SContext
    {
        // Null while sparse.
        SDenseBlock* m_pDense;
        uint16_t m_usSize;
        uint16_t m_usEscapes;
        uint16_t m_usTotal;
        // The context one order lower, where an escape goes on to; order 1 escapes to order 0.
        uint16_t m_usLower;
    };

    // Symbols in the order they came, one cache line. The lanes past the last symbol hold the first value with a
    // count of 0, so a search needs no mask of the used lanes.
    struct alignas(64) SSparseBlock
    {
        uint8_t m_Values[SPARSE_SYMBOLS];
        uint8_t m_Counts[SPARSE_SYMBOLS];
        // The context a symbol leads to: for a symbol of an order-1 context, the order-2 context of the pair; for one
        // of an order-2 context, the order-2 context of its last two bytes.
        uint16_t m_Links[SPARSE_SYMBOLS];
    };

    // Indexed by value: a count of 0 is a symbol the context has not seen.
    struct alignas(64) SDenseBlock
    {
        uint8_t m_Counts[256];
        // The sum of the counts of the values below 16i.
        uint16_t m_RunStarts[16];
        uint16_t m_Links[256];

        void Clear()
        {
            std::memset(m_Counts, 0, sizeof(m_Counts));
            std::memset(m_RunStarts, 0, sizeof(m_RunStarts));
        }

        // The sum of the counts of the smaller values.
        uint32_t CountsBelow(uint8_t ucValue) const
        {
            __m128i run = _mm_load_si128(reinterpret_cast<const __m128i*>(&m_Counts[ucValue & 0xF0u]));
            return m_RunStarts[ucValue >> 4] + SumOfFirstBytes(run, ucValue & 15u);
        }

        void Add(uint8_t ucValue, uint8_t ucDelta)
        {
            AddToLane(&m_Counts[ucValue & 0xF0u], ucValue & 15u, ucDelta);
            // Every run after the value's starts higher.
            const uint16_t* pLater = &LATER_WORD_MASKS[15 - (ucValue >> 4)];
            __m128i delta = _mm_set1_epi16(ucDelta);
            auto* pStarts = reinterpret_cast<__m128i*>(m_RunStarts);
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLater));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLater + 8));
            _mm_store_si128(pStarts, _mm_add_epi16(_mm_load_si128(pStarts), _mm_and_si128(delta, low)));
            _mm_store_si128(pStarts + 1, _mm_add_epi16(_mm_load_si128(pStarts + 1), _mm_and_si128(delta, high)));
        }

        // Returns the new sum of the counts.
        uint32_t Halve()
        {
            uint32_t uiSum = 0;
            for (size_t run = 0; run < 16; ++run)
            {
                auto* pCounts = reinterpret_cast<__m128i*>(&m_Counts[run * 16]);
                __m128i counts = HalveCounts(_mm_load_si128(pCounts));
                _mm_store_si128(pCounts, counts);
                m_RunStarts[run] = static_cast<uint16_t>(uiSum);
                uiSum += SumOfBytes(counts);
            }
            return uiSum;
        }
    };

    // Where a context keeps one symbol.
    struct SSymbolRef
    {
        uint16_t* m_pLink = nullptr;
        uint32_t m_uiCount = 0;
        // Sparse contexts: its place in the list.
        size_t m_Slot = 0;
    };

    void Reset()
    {
        m_Order0.Clear();
        m_uiOrder0Total = ORDER0_EMPTY_TOTAL;
        m_Nodes = 1;
        m_NextContext = ORDER1_CONTEXTS;
        m_DenseBlocks = 0;
    }

    bool NeedsReset() const { return m_Nodes >= NODE_BUDGET; }

    // Codes one byte in the context the previous bytes selected (NO_CONTEXT right after a reset) and moves the
    // context on. False when the output is full.
    bool EncodeByte(uint8_t ucValue, uint16_t& usContext, CIntervalWriter& writer)
    {
        // A symbol new to an order-2 context leads where the same symbol of the order-1 context below leads.
        uint16_t* pPendingLink = nullptr;
        for (uint16_t usId = usContext; usId != NO_CONTEXT;)
        {
            SContext& context = m_Contexts[usId];
            uint32_t uiUnder = 0;
            SSymbolRef symbol = Find(usId, context, ucValue, uiUnder);
            if (symbol.m_pLink != nullptr)
            {
                uint32_t uiCount = symbol.m_uiCount;
                if (!writer.Encode(context.m_usEscapes + uiUnder, uiCount, context.m_usTotal))
                    return false;
                if (context.m_pDense != nullptr)
                    context.m_pDense->Add(ucValue, ORDERN_DELTA);
                else
                    AddToLane(m_Sparse[usId].m_Counts, symbol.m_Slot, ORDERN_DELTA);
                context.m_usTotal += ORDERN_DELTA;
                if (uiCount > ORDERN_COUNT_LIMIT || context.m_usTotal > TOTAL_LIMIT)
                    Rescale(usId, context);
                usContext = *symbol.m_pLink;
                if (pPendingLink != nullptr)
                    *pPendingLink = usContext;
                return true;
            }
            // A context that has never seen a symbol has nothing to escape from: that escape costs no output.
            if (__builtin_expect(context.m_usEscapes > 0, 1) &&
                !writer.Encode(0, context.m_usEscapes, context.m_usTotal))
                return false;
            context.m_usEscapes += ORDERN_ESCAPE_DELTA;
            context.m_usTotal += ORDERN_ESCAPE_DELTA + ORDERN_DELTA;
            uint16_t* pLink = Insert(usId, context, ucValue);
            if (context.m_usTotal > TOTAL_LIMIT)
                Rescale(usId, context);
            if (usId >= ORDER1_CONTEXTS)
            {
                pPendingLink = pLink;
                usId = context.m_usLower;
                continue;
            }
            // New to its order-1 context: the pair it ends opens an order-2 context.
            usContext = OpenOrder2(ucValue);
            *pLink = usContext;
            if (pPendingLink != nullptr)
                *pPendingLink = usContext;
            return EncodeOrder0(ucValue, writer);
        }
        usContext = ucValue;
        return EncodeOrder0(ucValue, writer);
    }

private:
    bool EncodeOrder0(uint8_t ucValue, CIntervalWriter& writer)
    {
        uint32_t uiCount = m_Order0.m_Counts[ucValue];
        uint32_t uiUnder = ORDER0_ESCAPES + ucValue + m_Order0.CountsBelow(ucValue);
        if (!writer.Encode(uiUnder, uiCount + 1, m_uiOrder0Total))
            return false;
        if (uiCount == 0)
            OpenOrder1(ucValue);
        m_Order0.Add(ucValue, ORDER0_DELTA);
        m_uiOrder0Total += ORDER0_DELTA;
        if (uiCount + 1 > ORDER0_COUNT_LIMIT || m_uiOrder0Total > TOTAL_LIMIT)
            m_uiOrder0Total = m_Order0.Halve() + ORDER0_EMPTY_TOTAL;
        return true;
    }

    void OpenOrder1(uint8_t ucValue)
    {
        ++m_Nodes;
        m_Contexts[ucValue] = SContext{nullptr, 0, 0, 0, NO_CONTEXT};
    }

    uint16_t OpenOrder2(uint8_t ucLastValue)
    {
        assert(m_NextContext < MAX_CONTEXTS);
        auto usId = static_cast<uint16_t>(m_NextContext++);
        m_Contexts[usId] = SContext{nullptr, 0, 0, 0, ucLastValue};
        return usId;
    }

    // The value's symbol (no link when the context has not seen it), and the sum of the counts of smaller values.
    SSymbolRef Find(uint16_t usId, const SContext& context, uint8_t ucValue, uint32_t& uiUnder)
    {
        // Few contexts grow dense: the sparse search is the straight path.
        if (__builtin_expect(context.m_pDense != nullptr, 0))
        {
            SDenseBlock& block = *context.m_pDense;
            uiUnder = block.CountsBelow(ucValue);
            if (block.m_Counts[ucValue] == 0)
                return {};
            return {&block.m_Links[ucValue], block.m_Counts[ucValue], 0};
        }
        // Most order-2 contexts never see a symbol: leave their blocks out of the cache until they do.
        if (context.m_usSize == 0)
            return {};
        SSparseBlock& block = m_Sparse[usId];
        __m128i values = _mm_load_si128(reinterpret_cast<const __m128i*>(block.m_Values));
        __m128i counts = _mm_load_si128(reinterpret_cast<const __m128i*>(block.m_Counts));
        // Unsigned byte order through a signed compare.
        const __m128i signBit = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i key = _mm_set1_epi8(static_cast<char>(ucValue));
        __m128i below = _mm_cmplt_epi8(_mm_xor_si128(values, signBit), _mm_xor_si128(key, signBit));
        // Unused lanes repeat the first value with a count of 0: they add nothing, and a match on them comes after
        // the match on lane 0.
        uiUnder = SumOfBytes(_mm_and_si128(counts, below));
        int iEqual = _mm_movemask_epi8(_mm_cmpeq_epi8(values, key));
        if (iEqual == 0)
            return {};
        int iSlot = __builtin_ctz(static_cast<unsigned>(iEqual));
        return {&block.m_Links[iSlot], block.m_Counts[iSlot], static_cast<size_t>(iSlot)};
    }

    // Adds a symbol the context has not seen; returns where its link goes.
    uint16_t* Insert(uint16_t usId, SContext& context, uint8_t ucValue)
    {
        ++m_Nodes;
        if (context.m_pDense == nullptr && context.m_usSize == SPARSE_SYMBOLS)
            MakeDense(usId, context);
        ++context.m_usSize;
        if (context.m_pDense != nullptr)
        {
            SDenseBlock& block = *context.m_pDense;
            block.Add(ucValue, ORDERN_DELTA);
            return &block.m_Links[ucValue];
        }
        SSparseBlock& block = m_Sparse[usId];
        size_t slot = context.m_usSize - 1u;
        if (slot == 0)
        {
            // The other lanes are unused: writing them too spares reading the block, and the searches rely on what
            // they hold.
            _mm_store_si128(reinterpret_cast<__m128i*>(block.m_Values), _mm_set1_epi8(static_cast<char>(ucValue)));
            _mm_store_si128(reinterpret_cast<__m128i*>(block.m_Counts), _mm_cvtsi32_si128(ORDERN_DELTA));
            return &block.m_Links[0];
        }
        SetLane(block.m_Values, slot, ucValue);
        SetLane(block.m_Counts, slot, ORDERN_DELTA);
        return &block.m_Links[slot];
    }

    void MakeDense(uint16_t usId, SContext& context)
    {
        assert(m_DenseBlocks < MAX_DENSE_CONTEXTS);
        SDenseBlock& dense = m_Dense[m_DenseBlocks++];
        dense.Clear();
        const SSparseBlock& sparse = m_Sparse[usId];
        for (size_t i = 0; i < context.m_usSize; ++i)
        {
            dense.Add(sparse.m_Values[i], sparse.m_Counts[i]);
            dense.m_Links[sparse.m_Values[i]] = sparse.m_Links[i];
        }
        context.m_pDense = &dense;
    }

    void Rescale(uint16_t usId, SContext& context)
    {
        uint32_t uiSum = 0;
        if (context.m_pDense != nullptr)
            uiSum = context.m_pDense->Halve();
        else
        {
            auto* pCounts = reinterpret_cast<__m128i*>(m_Sparse[usId].m_Counts);
            __m128i counts = HalveCounts(_mm_load_si128(pCounts));
            _mm_store_si128(pCounts, counts);
            uiSum = SumOfBytes(counts);
        }
        context.m_usEscapes = static_cast<uint16_t>(context.m_usEscapes - (context.m_usEscapes >> 1));
        context.m_usTotal = static_cast<uint16_t>(uiSum + context.m_usEscapes);
    }

    // Not cleared up front: Reset and the context openings set all that is read.
    SDenseBlock m_Order0;
    uint32_t m_uiOrder0Total = ORDER0_EMPTY_TOTAL;
    size_t m_Nodes = 1;
    size_t m_NextContext = ORDER1_CONTEXTS;
    size_t m_DenseBlocks = 0;
    SContext m_Contexts[MAX_CONTEXTS];
    SSparseBlock m_Sparse[MAX_CONTEXTS];
    SDenseBlock m_Dense[MAX_DENSE_CONTEXTS];
};

// Left uninitialised: a model is written before it is read, and untouched pages cost nothing.
CRangeCoder::CRangeCoder() : m_pModel(new SModel) {}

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
