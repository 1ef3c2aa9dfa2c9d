#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
// Durations in milliseconds, kept as counts in buckets one percent wide (from a microsecond to beyond ten minutes)
// so that a long run keeps a fixed size and histograms of many bots add up. A percentile is exact to that percent;
// the smallest and largest values are exact.
class CLatencyHistogram
{
public:
    static constexpr double MIN_MS = 0.001;
    static constexpr double GROWTH = 1.01;
    static constexpr size_t BUCKETS = 2048;

    void Add(double dMilliseconds);
    void Merge(const CLatencyHistogram& other);

    uint64_t GetCount() const { return m_ullCount; }
    double GetMin() const { return m_ullCount != 0 ? m_dMin : 0.0; }
    double GetMax() const { return m_ullCount != 0 ? m_dMax : 0.0; }
    double GetMean() const { return m_ullCount != 0 ? m_dSum / static_cast<double>(m_ullCount) : 0.0; }
    // The value below which the fraction (0 to 1) of the samples lie; 0 without samples.
    double GetPercentile(double dFraction) const;

private:
    static size_t BucketOf(double dMilliseconds);
    static double UpperBound(size_t uiBucket);

    std::array<uint64_t, BUCKETS> m_Buckets{};
    uint64_t m_ullCount = 0;
    double m_dSum = 0.0;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
};
} // namespace Orvane3D
