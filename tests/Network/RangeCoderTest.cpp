// Our encoder against ENet's own: for every input, split and output limit, the same bytes and the same length, or
// the same refusal; and ENet's decompressor gives the input back.
#include "Network/RangeCoder.h"
#include "support/SampleDatagrams.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t size, uint32_t uiSeed)
{
    std::mt19937 random(uiSeed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Records shaped like what the sync pass sends: a type and an element id, positions that drift a little from
// record to record, flags, and zero padding.
Bytes SyncLikeRecords(size_t size)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> drift(-0.5f, 0.5f);
    Bytes bytes;
    float position[3] = {1200.0f, -850.0f, 14.0f};
    for (uint16_t usElement = 60; bytes.size() < size; ++usElement)
    {
        uint8_t header[] = {0x01, 0x04, static_cast<uint8_t>(usElement), static_cast<uint8_t>(usElement >> 8),
                            0x5E, 0x00};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        for (float& coordinate : position)
        {
            coordinate += drift(random);
            uint8_t raw[sizeof(float)];
            std::memcpy(raw, &coordinate, sizeof(raw));
            bytes.insert(bytes.end(), std::begin(raw), std::end(raw));
        }
        bytes.push_back(static_cast<uint8_t>(random() & 0x0F));
        bytes.insert(bytes.end(), 20 + random() % 24, 0);
    }
    bytes.resize(size);
    return bytes;
}

Bytes Ascending()
{
    Bytes bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The input cut at the given lengths (0: an empty buffer) and the rest in a last buffer.
std::vector<ENetBuffer> Split(const Bytes& data, const std::vector<size_t>& pieces)
{
    std::vector<ENetBuffer> buffers;
    size_t offset = 0;
    for (size_t piece : pieces)
    {
        piece = std::min(piece, data.size() - offset);
        buffers.push_back({const_cast<uint8_t*>(data.data()) + offset, piece});
        offset += piece;
    }
    buffers.push_back({const_cast<uint8_t*>(data.data()) + offset, data.size() - offset});
    return buffers;
}

std::vector<std::vector<size_t>> SplitsFor(const Bytes& data)
{
    std::vector<size_t> many{0, 1, 0, 0};
    std::mt19937 random(static_cast<uint32_t>(data.size()));
    for (size_t total = 1; total < data.size(); total += many.back())
        many.push_back(random() % 3 == 0 ? 0 : random() % 97);
    return {{}, {data.size() / 2}, many};
}

class RangeCoderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(m_pLibrary, nullptr); }
    void TearDown() override { enet_range_coder_destroy(m_pLibrary); }

    // What ENet makes of the input, with room to spare.
    Bytes LibraryOutput(const Bytes& data)
    {
        Bytes output(data.size() * 2 + 64);
        ENetBuffer buffer{const_cast<uint8_t*>(data.data()), data.size()};
        output.resize(enet_range_coder_compress(m_pLibrary, &buffer, 1, data.size(), output.data(), output.size()));
        return output;
    }

    // Both encoders on the same data and limit: the same length, and the same bytes when they did not give up.
    // ENet, moving on to a buffer, reads a byte from it before it looks at its length, so it is given the data without
    // the empty buffers: an empty buffer must not change what we make.
    void ExpectSame(const std::vector<ENetBuffer>& buffers, size_t inLimit, size_t outLimit)
    {
        Bytes expected(outLimit + 1, 0xA5);
        Bytes actual(outLimit + 1, 0x5A);
        std::vector<ENetBuffer> nonEmpty;
        std::copy_if(buffers.begin(), buffers.end(), std::back_inserter(nonEmpty),
                     [](const ENetBuffer& buffer) { return buffer.dataLength != 0; });
        size_t expectedLength =
            enet_range_coder_compress(m_pLibrary, nonEmpty.data(), nonEmpty.size(), inLimit, expected.data(), outLimit);
        size_t actualLength = m_Coder.Compress(buffers.data(), buffers.size(), inLimit, actual.data(), outLimit);
        ASSERT_EQ(actualLength, expectedLength) << "output limit " << outLimit << ", " << buffers.size() << " buffers";
        EXPECT_TRUE(
            std::equal(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(expectedLength), actual.begin()));
        EXPECT_EQ(actual[outLimit], 0x5A) << "wrote past its limit";
    }

    // Every split, limits around the needed length, and a decode back to the input.
    void ExpectSameForAllSplitsAndLimits(const Bytes& data)
    {
        Bytes compressed = LibraryOutput(data);
        for (const std::vector<size_t>& pieces : SplitsFor(data))
            ExpectSame(Split(data, pieces), data.size(), compressed.size() + 64);
        if (compressed.empty())
            return;
        for (size_t limit : {size_t{0}, compressed.size() - 1, compressed.size(), compressed.size() + 1})
            ExpectSame(Split(data, {}), data.size(), limit);
        Bytes restored(data.size());
        ASSERT_EQ(enet_range_coder_decompress(m_pLibrary, compressed.data(), compressed.size(), restored.data(),
                                              restored.size()),
                  data.size());
        EXPECT_EQ(restored, data);
    }

    void* m_pLibrary = enet_range_coder_create();
    // One encoder for every case, so that nothing one input leaves behind may change the next one's output.
    CRangeCoder m_Coder;
};
} // namespace

TEST_F(RangeCoderTest, MatchesENetOnEveryInputSplitAndLimit)
{
    Bytes descending = Ascending();
    std::reverse(descending.begin(), descending.end());
    Bytes cycles;
    for (int i = 0; i < 40; ++i)
        cycles.insert(cycles.end(), descending.begin(), descending.end());
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"one byte", {0x42}},
        {"one byte repeated", Bytes(5000, 0x42)},
        {"ascending", Ascending()},
        {"descending", descending},
        {"the 256 values over and over", cycles},
        {"random", RandomBytes(1400, 1)},
        {"random, 64 KiB", RandomBytes(64 << 10, 2)},
        {"sync-like records, 64 KiB", SyncLikeRecords(64 << 10)},
        {"text", Bytes(std::begin("the quick brown fox jumps over the lazy dog; the lazy dog sleeps"),
                       std::end("the quick brown fox jumps over the lazy dog; the lazy dog sleeps"))},
    };
    for (const auto& [szName, data] : cases)
    {
        SCOPED_TRACE(szName);
        ExpectSameForAllSplitsAndLimits(data);
    }
}

TEST_F(RangeCoderTest, InputsThatResetTheModelOftenStillMatch)
{
    // The model starts over whenever its pool of symbols runs out. Random bytes over a small alphabet add symbols at
    // an uneven pace, so the pool runs out at different points of a byte's coding from one cycle to the next.
    for (uint32_t uiAlphabet : {16u, 40u, 256u})
    {
        SCOPED_TRACE(uiAlphabet);
        Bytes data = RandomBytes(20000, uiAlphabet);
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(byte % uiAlphabet);
        ExpectSameForAllSplitsAndLimits(data);
    }
}

TEST_F(RangeCoderTest, MatchesENetOnCapturedServerDatagrams)
{
    std::vector<Bytes> datagrams = LoadSampleDatagrams(BENCH_DATA_DIR "/sync_datagrams.bin");
    ASSERT_GE(datagrams.size(), 100u);
    for (size_t i = 0; i < datagrams.size(); ++i)
    {
        SCOPED_TRACE(i);
        ExpectSameForAllSplitsAndLimits(datagrams[i]);
    }
}

TEST_F(RangeCoderTest, NothingToCompressGivesZeroLikeENet)
{
    Bytes data = RandomBytes(100, 3);
    Bytes empty;
    // No buffers, a zero input limit over real data, and only empty buffers.
    ExpectSame({}, data.size(), 256);
    ExpectSame(Split(data, {}), 0, 256);
    ExpectSame(Split(empty, {0, 0}), 5, 256);
    Bytes output(16);
    EXPECT_EQ(m_Coder.Compress(nullptr, 0, 0, output.data(), output.size()), 0u);
}
