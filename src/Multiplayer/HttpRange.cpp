/*
 * Reads one "bytes=first-last" Range value against a file size and gives back the whole file, one
 * partial range, or an unsatisfiable result. Anything malformed, any other unit and any list of
 * several ranges give the whole file, which the caller serves as a normal full reply.
 */
#include "Multiplayer/HttpRange.h"

#include <limits>

namespace Orvane3D
{
namespace
{
constexpr std::string_view UNIT = "bytes=";

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only, without overflow; false for anything else, the empty text included.
bool ParseNumber(std::string_view text, uint64_t& ullValue)
{
    if (text.empty())
        return false;
    ullValue = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        uint64_t ullDigit = static_cast<uint64_t>(c - '0');
        // value*10+digit fits exactly when value <= (max-digit)/10, so the test comes before the
        // multiply.
        if (ullValue > (std::numeric_limits<uint64_t>::max() - ullDigit) / 10)
            return false;
        ullValue = ullValue * 10 + ullDigit;
    }
    return true;
}
} // namespace

CHttpRange CHttpRange::Parse(std::string_view header, uint64_t ullSize)
{
    // The whole-file result keeps its default kind, with the length set to the full size.
    CHttpRange whole;
    whole.m_ullLength = ullSize;
    header = Trim(header);
    // "bytes=" with nothing after it, or any other unit, gives the whole file.
    if (header.size() <= UNIT.size() || header.substr(0, UNIT.size()) != UNIT)
        return whole;
    std::string_view spec = Trim(header.substr(UNIT.size()));
    size_t uiDash = spec.find('-');
    // A comma means several ranges; they are not served, and the whole file is.
    if (uiDash == std::string_view::npos || spec.find(',') != std::string_view::npos)
        return whole;
    std::string_view first = Trim(spec.substr(0, uiDash));
    std::string_view last = Trim(spec.substr(uiDash + 1));
    CHttpRange range;
    range.m_eKind = EKind::PARTIAL;
    uint64_t ullFirst = 0;
    uint64_t ullLast = 0;
    if (first.empty())
    {
        // The last SUFFIX bytes.
        if (!ParseNumber(last, ullLast))
            return whole;
        // A zero suffix, or any suffix of an empty file, cannot be satisfied.
        if (ullLast == 0 || ullSize == 0)
        {
            range.m_eKind = EKind::UNSATISFIABLE;
            return range;
        }
        // With size 1000, "-300" gives first 700 and length 300; "-5000" is cut to the whole file,
        // first 0 and length 1000.
        range.m_ullLength = ullLast < ullSize ? ullLast : ullSize;
        range.m_ullFirst = ullSize - range.m_ullLength;
        return range;
    }
    // A non-number, or a last byte before the first as in "500-100", is malformed and gives the
    // whole file.
    if (!ParseNumber(first, ullFirst) || (!last.empty() && (!ParseNumber(last, ullLast) || ullLast < ullFirst)))
        return whole;
    // With size 1000, "1000-" cannot be satisfied. Every start fails this test when the size is 0,
    // so ullSize-1 below never wraps.
    if (ullFirst >= ullSize)
    {
        range.m_eKind = EKind::UNSATISFIABLE;
        return range;
    }
    if (last.empty() || ullLast >= ullSize)
        ullLast = ullSize - 1;
    range.m_ullFirst = ullFirst;
    // With size 1000, "100-" gives first 100 and length 900, "100-199" gives length 100, and
    // "100-5000" is cut to 900.
    range.m_ullLength = ullLast - ullFirst + 1;
    return range;
}
} // namespace Orvane3D
