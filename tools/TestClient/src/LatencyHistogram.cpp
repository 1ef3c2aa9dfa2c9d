/*
 * Records latencies in milliseconds in buckets whose upper bounds grow geometrically from MIN_MS
 * by GROWTH, and keeps an exact count, sum, minimum and maximum beside them. Merge adds another
 * histogram bucket by bucket. GetPercentile walks the cumulative counts and reports a bucket's
 * upper bound, clamped to the range actually seen.
 */
#include "TestClient/LatencyHistogram.h"

#include <algorithm>
#include <cmath>

namespace Orvane3D
{
size_t CLatencyHistogram::BucketOf(double dMilliseconds)
{
    // Values at or below MIN_MS go to bucket 0; bucket i otherwise holds values above
    // UpperBound(i-1) up to UpperBound(i), and ceil picks the smallest such i, with larger values
    // clamped into the last bucket.
    if (!(dMilliseconds > MIN_MS))
        return 0;
    double dIndex = std::ceil(std::log(dMilliseconds / MIN_MS) / std::log(GROWTH));
    return static_cast<size_t>(std::min(dIndex, static_cast<double>(BUCKETS - 1)));
}

double CLatencyHistogram::UpperBound(size_t uiBucket)
{
    return MIN_MS * std::pow(GROWTH, static_cast<double>(uiBucket));
}

void CLatencyHistogram::Add(double dMilliseconds)
{
    if (std::isnan(dMilliseconds))
        return;
    // Negative samples are recorded as 0.
    dMilliseconds = std::max(dMilliseconds, 0.0);
    ++m_Buckets[BucketOf(dMilliseconds)];
    // The first sample sets both the minimum and the maximum.
    m_dMin = m_ullCount == 0 ? dMilliseconds : std::min(m_dMin, dMilliseconds);
    m_dMax = m_ullCount == 0 ? dMilliseconds : std::max(m_dMax, dMilliseconds);
    m_dSum += dMilliseconds;
    ++m_ullCount;
}

void CLatencyHistogram::Merge(const CLatencyHistogram& other)
{
    if (other.m_ullCount == 0)
        return;
    for (size_t i = 0; i < BUCKETS; ++i)
        m_Buckets[i] += other.m_Buckets[i];
    // An empty histogram takes the other's extremes as they are.
    m_dMin = m_ullCount == 0 ? other.m_dMin : std::min(m_dMin, other.m_dMin);
    m_dMax = m_ullCount == 0 ? other.m_dMax : std::max(m_dMax, other.m_dMax);
    m_dSum += other.m_dSum;
    m_ullCount += other.m_ullCount;
}

double CLatencyHistogram::GetPercentile(double dFraction) const
{
    if (m_ullCount == 0)
        return 0.0;
    // The rank of the sample asked for, counted from 1: the 0.5 of two samples is the first.
    double dRank = std::ceil(std::clamp(dFraction, 0.0, 1.0) * static_cast<double>(m_ullCount));
    uint64_t ullRank = std::max<uint64_t>(1, static_cast<uint64_t>(dRank));
    // A rank at or past the count is the largest sample, which is known exactly.
    if (ullRank >= m_ullCount)
        return m_dMax;
    uint64_t ullSeen = 0;
    // The last bucket takes everything beyond the range: only the largest value says what it holds.
    for (size_t i = 0; i + 1 < BUCKETS; ++i)
    {
        ullSeen += m_Buckets[i];
        if (ullSeen >= ullRank)
            return std::clamp(UpperBound(i), m_dMin, m_dMax);
    }
    return m_dMax;
}
} // namespace Orvane3D
