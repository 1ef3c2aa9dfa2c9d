// Our range coder against ENet's on arbitrary data, buffer splits and output limits: the same length and bytes, or
// the same refusal, and ENet's decompressor gives the data back.
//
// Input: one byte n (the low 3 bits: up to 7 cuts), n bytes that are the lengths of the first buffers (0: an empty
// buffer), two bytes of output limit (little-endian; 0xFFFF: room to spare), then the data.
#include "Network/RangeCoder.h"

#include <enet/enet.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Orvane3D;

namespace
{
constexpr size_t ROOM_TO_SPARE = 0xFFFF;

struct SCase
{
    std::vector<ENetBuffer> m_Buffers;
    size_t m_OutLimit = 0;
    const uint8_t* m_pData = nullptr;
    size_t m_Size = 0;
};

bool ReadCase(const uint8_t* pInput, size_t size, SCase& fuzzCase)
{
    if (size < 1)
        return false;
    size_t cuts = pInput[0] & 7u;
    if (size < 1 + cuts + 2)
        return false;
    const uint8_t* pLengths = pInput + 1;
    size_t limit = pInput[1 + cuts] | (pInput[2 + cuts] << 8);
    fuzzCase.m_pData = pInput + 3 + cuts;
    fuzzCase.m_Size = size - 3 - cuts;
    fuzzCase.m_OutLimit = limit == ROOM_TO_SPARE ? fuzzCase.m_Size * 2 + 64 : limit;
    size_t offset = 0;
    auto* pData = const_cast<uint8_t*>(fuzzCase.m_pData);
    for (size_t i = 0; i < cuts; ++i)
    {
        size_t length = std::min<size_t>(pLengths[i], fuzzCase.m_Size - offset);
        fuzzCase.m_Buffers.push_back({pData + offset, length});
        offset += length;
    }
    fuzzCase.m_Buffers.push_back({pData + offset, fuzzCase.m_Size - offset});
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pInput, size_t size)
{
    SCase fuzzCase;
    if (!ReadCase(pInput, size, fuzzCase))
        return 0;
    static CRangeCoder s_Coder;
    static void* s_pLibrary = enet_range_coder_create();
    // ENet reads a byte from a buffer it moves on to before it looks at the length, so it only gets the non-empty ones.
    std::vector<ENetBuffer> nonEmpty;
    for (const ENetBuffer& buffer : fuzzCase.m_Buffers)
    {
        if (buffer.dataLength != 0)
            nonEmpty.push_back(buffer);
    }
    // One byte more than the limit on each side catches a write past it.
    std::vector<uint8_t> expected(fuzzCase.m_OutLimit + 1, 0xA5);
    std::vector<uint8_t> actual(fuzzCase.m_OutLimit + 1, 0xA5);
    size_t expectedLength = enet_range_coder_compress(s_pLibrary, nonEmpty.data(), nonEmpty.size(), fuzzCase.m_Size,
                                                      expected.data(), fuzzCase.m_OutLimit);
    size_t actualLength = s_Coder.Compress(fuzzCase.m_Buffers.data(), fuzzCase.m_Buffers.size(), fuzzCase.m_Size,
                                           actual.data(), fuzzCase.m_OutLimit);
    if (actualLength != expectedLength || std::memcmp(actual.data(), expected.data(), actualLength) != 0 ||
        actual[fuzzCase.m_OutLimit] != 0xA5)
        std::abort();
    if (actualLength == 0)
        return 0;
    std::vector<uint8_t> restored(fuzzCase.m_Size);
    if (enet_range_coder_decompress(s_pLibrary, actual.data(), actualLength, restored.data(), restored.size()) !=
            fuzzCase.m_Size ||
        std::memcmp(restored.data(), fuzzCase.m_pData, fuzzCase.m_Size) != 0)
        std::abort();
    return 0;
}
