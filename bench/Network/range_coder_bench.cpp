// Our range coder against ENet's on what a busy server sends (datagrams captured from a server with 127 moving bots,
// 1,146-1,396 bytes each) and on random bytes. The bytes/s column is input compressed per second.
#include "Network/RangeCoder.h"
#include "support/SampleDatagrams.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <random>
#include <vector>

using namespace Orvane3D;

namespace
{
using Bytes = std::vector<uint8_t>;

std::vector<Bytes> RandomDatagrams()
{
    std::mt19937 random(1);
    std::vector<Bytes> datagrams(64, Bytes(1400));
    for (Bytes& datagram : datagrams)
    {
        for (uint8_t& byte : datagram)
            byte = static_cast<uint8_t>(random());
    }
    return datagrams;
}

// ENet lets the compressed datagram be as large as the original; random bytes get room to grow instead, so that
// both coders do all the work rather than give up part way.
template <typename Compress>
void CompressAll(benchmark::State& state, const std::vector<Bytes>& datagrams, size_t slack, Compress compress)
{
    if (datagrams.empty())
    {
        state.SkipWithError("no sample datagrams");
        return;
    }
    Bytes output(ENET_PROTOCOL_MAXIMUM_MTU * 2);
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (const Bytes& datagram : datagrams)
        {
            ENetBuffer buffer{const_cast<uint8_t*>(datagram.data()), datagram.size()};
            size_t length = compress(&buffer, datagram.size(), output.data(), datagram.size() + slack);
            benchmark::DoNotOptimize(length);
            bytes += datagram.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

template <typename Compress> void RunOnBoth(benchmark::State& state, Compress compress)
{
    static const std::vector<Bytes> s_Sync = LoadSampleDatagrams(BENCH_DATA_DIR "/sync_datagrams.bin");
    static const std::vector<Bytes> s_Random = RandomDatagrams();
    if (state.range(0) == 0)
        CompressAll(state, s_Sync, 0, compress);
    else
        CompressAll(state, s_Random, 256, compress);
}

void ENetRangeCoder(benchmark::State& state)
{
    void* pContext = enet_range_coder_create();
    RunOnBoth(state, [&](const ENetBuffer* pBuffer, size_t inLimit, uint8_t* pOut, size_t outLimit)
              { return enet_range_coder_compress(pContext, pBuffer, 1, inLimit, pOut, outLimit); });
    enet_range_coder_destroy(pContext);
}

void OurRangeCoder(benchmark::State& state)
{
    CRangeCoder coder;
    RunOnBoth(state, [&](const ENetBuffer* pBuffer, size_t inLimit, uint8_t* pOut, size_t outLimit)
              { return coder.Compress(pBuffer, 1, inLimit, pOut, outLimit); });
}
} // namespace

// Argument 0: the captured sync datagrams; 1: random bytes.
BENCHMARK(ENetRangeCoder)->ArgName("random")->Arg(0)->Arg(1);
BENCHMARK(OurRangeCoder)->ArgName("random")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
