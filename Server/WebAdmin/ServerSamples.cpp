/*
 * Keeps a one-hour ring of samples, which Pulse takes at most once every INTERVAL_MS of the
 * caller's clock. Each sample turns the frame histogram's growth since the previous pulse into
 * median and 99th-percentile times through Quantile, and reads CPU ticks and resident memory from
 * /proc. The previous histogram, tick count and time are kept so the next pulse can take
 * differences.
 */
#include "WebAdmin/ServerSamples.h"

#include "Engine/FrameProfile.h"
#include "WebAdmin/WallClock.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Orvane3D;

namespace
{
static_assert(CFrameProfile::HISTOGRAM_BOUNDS.size() + 1 == 11, "one count per bucket of the frame histogram");

// User and system time of the process in clock ticks.
uint64_t ReadCpuTicks()
{
    FILE* pFile = fopen("/proc/self/stat", "r");
    if (pFile == nullptr)
        return 0;
    char szLine[1024] = {};
    size_t uiRead = fread(szLine, 1, sizeof(szLine) - 1, pFile);
    fclose(pFile);
    szLine[uiRead] = '\0';
    // The fields after the command name, which is in parentheses and may hold blanks.
    const char* pAfter = strrchr(szLine, ')');
    unsigned long long ullUser = 0, ullSystem = 0;
    // utime and stime are fields 14 and 15 of the stat line; after ')' the format skips the state
    // character and the ten numeric fields before them.
    if (pAfter == nullptr ||
        sscanf(pAfter + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ullUser, &ullSystem) != 2)
        return 0;
    return ullUser + ullSystem;
}

double ReadResidentMB()
{
    FILE* pFile = fopen("/proc/self/statm", "r");
    if (pFile == nullptr)
        return 0;
    unsigned long long ullSize = 0, ullResident = 0;
    int iRead = fscanf(pFile, "%llu %llu", &ullSize, &ullResident);
    fclose(pFile);
    if (iRead != 2)
        return 0;
    // The second statm field counts resident pages: 25600 pages of 4096 bytes make 100 MB.
    return static_cast<double>(ullResident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

double CServerSamples::Quantile(const uint64_t* pCounts, size_t uiBuckets, double dQuantile)
{
    const auto& bounds = CFrameProfile::HISTOGRAM_BOUNDS;
    uint64_t ullTotal = 0;
    for (size_t i = 0; i < uiBuckets; i++)
        ullTotal += pCounts[i];
    if (ullTotal == 0)
        return 0;
    // Example: 2 frames in bucket 0 and 2 in bucket 1. For 0.5 the rank is 2, reached at the top
    // of bucket 0, giving bounds[0]. For 0.75 the rank is 3, halfway into bucket 1, giving the
    // midpoint of bounds[0] and bounds[1]. The result is scaled by 1000.
    double dRank = dQuantile * static_cast<double>(ullTotal);
    double dBelow = 0;
    for (size_t i = 0; i < uiBuckets; i++)
    {
        double dCount = static_cast<double>(pCounts[i]);
        // Empty buckets are skipped, so a quantile of 0 gives the lower bound of the first bucket
        // that holds a frame.
        if (dCount > 0 && dBelow + dCount >= dRank)
        {
            double dLow = i == 0 ? 0.0 : bounds[i - 1];
            // The last bucket has no upper bound: twice its lower one stands in.
            double dHigh = i < bounds.size() ? bounds[i] : bounds.back() * 2;
            double dFraction = (dRank - dBelow) / dCount;
            return (dLow + (dHigh - dLow) * dFraction) * 1000.0;
        }
        dBelow += dCount;
    }
    return bounds.back() * 2000.0;
}

void CServerSamples::Pulse(uint64_t ullNowMs, uint64_t ullPlayers, const CFrameProfile& profile)
{
    if (m_bStarted && ullNowMs - m_ullLastMs < INTERVAL_MS)
        return;
    const auto& histogram = profile.GetHistogram();
    std::array<uint64_t, 11> counts{};
    for (size_t i = 0; i < counts.size(); i++)
        counts[i] = histogram[i] >= m_LastHistogram[i] ? histogram[i] - m_LastHistogram[i] : histogram[i];
    uint64_t ullCpu = ReadCpuTicks();
    SSample sample;
    sample.m_ullTime = WallClockMs();
    sample.m_ullPlayers = ullPlayers;
    sample.m_dFrameP50Ms = Quantile(counts.data(), counts.size(), 0.5);
    sample.m_dFrameP99Ms = Quantile(counts.data(), counts.size(), 0.99);
    if (m_bStarted && ullNowMs > m_ullLastWallMs)
    {
        // Ticks become milliseconds through the clock rate: 50 ticks at 100 per second are 500 ms,
        // which over 5000 ms gives 10% of one core. The first sample has no baseline and keeps 0.
        double dCpuMs = static_cast<double>(ullCpu - m_ullLastCpuTicks) * 1000.0 / sysconf(_SC_CLK_TCK);
        sample.m_dCpuPercent = 100.0 * dCpuMs / static_cast<double>(ullNowMs - m_ullLastWallMs);
    }
    sample.m_dResidentMB = ReadResidentMB();
    m_Samples.push_back(sample);
    if (m_Samples.size() > CAPACITY)
        m_Samples.pop_front();
    std::copy(histogram.begin(), histogram.end(), m_LastHistogram.begin());
    m_ullLastCpuTicks = ullCpu;
    m_ullLastWallMs = ullNowMs;
    m_ullLastMs = ullNowMs;
    m_bStarted = true;
}
