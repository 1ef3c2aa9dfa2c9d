#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Orvane3D
{
// One scrape of a server's metrics text: every sample line as its series (the name with its labels, as written) and
// value. Comment lines and lines that do not parse are skipped; the text is bounded in size and number of series.
class CMetricsSnapshot
{
public:
    static constexpr size_t MAX_TEXT = size_t{8} << 20;
    static constexpr size_t MAX_SERIES = 100000;
    static constexpr size_t MAX_LINE = 4096;

    static CMetricsSnapshot Parse(std::string_view text);

    bool IsEmpty() const { return m_Series.empty(); }
    size_t GetSkippedLines() const { return m_uiSkipped; }
    const std::map<std::string, double>& GetSeries() const { return m_Series; }
    std::optional<double> Get(const std::string& strSeries) const;
    // The sum over every series of the metric, whatever its labels; nothing when the metric is absent.
    std::optional<double> Sum(const std::string& strName) const;
    // Where the quantile (0 to 1) of a histogram's observations between an earlier scrape and this one lies: at
    // or below the upper bound of the bucket that holds it, or above the last finite bound (m_bAbove). Nothing
    // without observations in between. A histogram tells no more than its buckets, so no value inside one is made up.
    struct SQuantile
    {
        double m_dBound = 0.0;
        bool m_bAbove = false;
    };
    std::optional<SQuantile> HistogramQuantile(const std::string& strName, const CMetricsSnapshot& earlier,
                                               double dQuantile) const;

    // The metric name of a series: the text before its labels.
    static std::string_view NameOf(std::string_view series);

private:
    bool ParseLine(std::string_view line);
    // The histogram's cumulative bucket counts by upper bound (infinity included).
    std::map<double, double> Buckets(const std::string& strName) const;

    std::map<std::string, double> m_Series;
    size_t m_uiSkipped = 0;
};
} // namespace Orvane3D
