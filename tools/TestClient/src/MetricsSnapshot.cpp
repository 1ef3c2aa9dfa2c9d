/*
 * Parses a metrics text page in the Prometheus exposition style into a sorted map from full series
 * text (name plus label block) to value. It then answers lookups, sums across labels and histogram
 * quantiles from that map. Parse splits the lines and ParseLine takes each one apart. Sum and
 * Buckets walk the map by metric name, and HistogramQuantile compares two snapshots' buckets to
 * find a quantile of the observations made between them. Input size, line length and series count
 * are capped, and rejected lines are counted rather than reported.
 */
#include "TestClient/MetricsSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace Orvane3D
{
namespace
{
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

// Infinity spellings are matched directly. Other text must be 1 to 64 characters and fully
// consumed by strtod, so "3.5" parses and "3.5x" does not.
std::optional<double> ParseValue(std::string_view text)
{
    if (text == "+Inf" || text == "Inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-Inf")
        return -std::numeric_limits<double>::infinity();
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    std::string strCopy(text);
    char* pEnd = nullptr;
    double dValue = std::strtod(strCopy.c_str(), &pEnd);
    if (pEnd != strCopy.c_str() + strCopy.size())
        return std::nullopt;
    return dValue;
}

// The end of a label block that starts at pos (at its '{'), quoted values and their escapes skipped; npos when open.
size_t LabelsEnd(std::string_view line, size_t pos)
{
    bool bQuoted = false;
    for (size_t i = pos + 1; i < line.size(); ++i)
    {
        char c = line[i];
        // A backslash inside quotes skips the next character, so an escaped quote does not end the
        // value and a '}' inside it is not the close.
        if (bQuoted && c == '\\')
            ++i;
        else if (c == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && c == '}')
            return i;
    }
    return std::string_view::npos;
}

// The value of the le label in a bucket series, or nothing.
std::optional<double> BucketBound(std::string_view series)
{
    size_t start = series.find("le=\"");
    if (start == std::string_view::npos)
        return std::nullopt;
    start += 4;
    size_t end = series.find('"', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return ParseValue(series.substr(start, end - start));
}
} // namespace

CMetricsSnapshot CMetricsSnapshot::Parse(std::string_view text)
{
    CMetricsSnapshot snapshot;
    // Text past MAX_TEXT is dropped, possibly cutting the last line. Parsing also stops once
    // MAX_SERIES distinct series exist.
    if (text.size() > MAX_TEXT)
        text = text.substr(0, MAX_TEXT);
    while (!text.empty() && snapshot.m_Series.size() < MAX_SERIES)
    {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines and '#' lines are not counted as skipped; only lines ParseLine rejects are.
        if (line.empty() || line.front() == '#')
            continue;
        if (!snapshot.ParseLine(line))
            ++snapshot.m_uiSkipped;
    }
    return snapshot;
}

bool CMetricsSnapshot::ParseLine(std::string_view line)
{
    if (line.size() > MAX_LINE)
        return false;
    size_t pos = 0;
    // A series is a run of name characters, an optional label block, one space and the value.
    // x{a="b c"} 3 12345 stores x{a="b c"} as 3 and ignores 12345.
    while (pos < line.size() && IsNameChar(line[pos]))
        ++pos;
    if (pos == 0)
        return false;
    if (pos < line.size() && line[pos] == '{')
    {
        size_t close = LabelsEnd(line, pos);
        if (close == std::string_view::npos)
            return false;
        pos = close + 1;
    }
    if (pos >= line.size() || line[pos] != ' ')
        return false;
    std::string_view series = line.substr(0, pos);
    std::string_view rest = line.substr(pos + 1);
    // An optional timestamp follows the value.
    std::optional<double> value = ParseValue(rest.substr(0, rest.find(' ')));
    if (!value)
        return false;
    // A repeated series keeps its last value and does not add to the series count.
    m_Series[std::string(series)] = *value;
    return true;
}

std::string_view CMetricsSnapshot::NameOf(std::string_view series)
{
    return series.substr(0, series.find('{'));
}

std::optional<double> CMetricsSnapshot::Get(const std::string& strSeries) const
{
    auto it = m_Series.find(strSeries);
    if (it == m_Series.end())
        return std::nullopt;
    return it->second;
}

std::optional<double> CMetricsSnapshot::Sum(const std::string& strName) const
{
    std::optional<double> sum;
    // Keys starting with strName sit together from lower_bound in the sorted map. NameOf then
    // drops longer names sharing the prefix, so summing "req" leaves out "req_total". Nothing is
    // returned if no series matches.
    for (auto it = m_Series.lower_bound(strName);
         it != m_Series.end() && it->first.compare(0, strName.size(), strName) == 0; ++it)
    {
        if (NameOf(it->first) == strName)
            sum = sum.value_or(0.0) + it->second;
    }
    return sum;
}

std::map<double, double> CMetricsSnapshot::Buckets(const std::string& strName) const
{
    std::map<double, double> buckets;
    const std::string strBucket = strName + "_bucket";
    for (const auto& [strSeries, dValue] : m_Series)
    {
        if (NameOf(strSeries) != strBucket)
            continue;
        // Series with the same le but other differing labels add into one bucket. NaN bounds are
        // dropped because they cannot be ordered as map keys.
        if (std::optional<double> bound = BucketBound(strSeries); bound && !std::isnan(*bound))
            buckets[*bound] += dValue;
    }
    return buckets;
}

std::optional<CMetricsSnapshot::SQuantile>
CMetricsSnapshot::HistogramQuantile(const std::string& strName, const CMetricsSnapshot& earlier, double dQuantile) const
{
    // Counts are cumulative and sorted by bound, so after subtracting the earlier snapshot the
    // last entry (the +Inf bucket when present) is the total. Negative differences become 0.
    std::map<double, double> before = earlier.Buckets(strName);
    std::vector<std::pair<double, double>> cumulative;
    for (const auto& [dBound, dCount] : Buckets(strName))
    {
        auto it = before.find(dBound);
        cumulative.emplace_back(dBound, std::max(0.0, dCount - (it != before.end() ? it->second : 0.0)));
    }
    if (cumulative.empty() || !(cumulative.back().second > 0.0))
        return std::nullopt;
    // The rank of the observation asked for, counted from 1.
    double dRank = std::max(1.0, std::ceil(std::clamp(dQuantile, 0.0, 1.0) * cumulative.back().second));
    SQuantile quantile;
    // With bounds 10:3, 50:8 and +Inf:10, quantile 0.5 gives rank 5 and bound 50. Quantile 0.9
    // gives rank 9, passes 50, stops at +Inf and reports above 50.
    for (const auto& [dBound, dCount] : cumulative)
    {
        if (std::isinf(dBound))
            break;
        quantile.m_dBound = dBound;
        if (dCount >= dRank)
            return quantile;
    }
    // m_dBound holds the largest finite bound, or its default if there is none, and m_bAbove says
    // the quantile lies beyond it.
    quantile.m_bAbove = true;
    return quantile;
}
} // namespace Orvane3D
