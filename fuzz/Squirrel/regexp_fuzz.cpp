// Input: a pattern, a NUL byte, then the subject. The subject also serves as a format string whose values come
// from the pattern's bytes, so the format engine sees every conversion with every kind of value.
#include "Regexp.h"
#include "StringFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Formats from the pattern's bytes: the byte at each index picks which getter accepts it (byte %
// 4: 0 integer, 1 float, 2 string, 3 none), so each argument has at most one kind.
class CByteArgs : public Sq::IFormatArgs
{
public:
    explicit CByteArgs(std::string_view bytes) : m_Bytes(bytes) {}

    size_t Count() const override { return m_Bytes.size(); }

    // The byte's value picks the kind: integers, floats of every class, strings, or something else.
    bool GetInteger(size_t index, int64_t& value) const override
    {
        uint8_t byte = Byte(index);
        if (byte % 4 != 0)
        {
            return false;
        }
        // Byte 0x04 gives 0x0404040404040404; bytes with the top bit set land just above
        // INT64_MIN, e.g. 0x80 gives INT64_MIN + 128.
        value = byte & 0x80 ? INT64_MIN + byte : static_cast<int64_t>(byte) * 0x0101010101010101LL;
        return true;
    }

    bool GetFloat(size_t index, double& value) const override
    {
        using Limits = std::numeric_limits<double>;
        static const double kFloats[] = {0.0,
                                         -0.0,
                                         1.5,
                                         -1e300,
                                         Limits::denorm_min(),
                                         3.4e38,
                                         Limits::infinity(),
                                         -Limits::infinity(),
                                         Limits::quiet_NaN()};
        uint8_t byte = Byte(index);
        if (byte % 4 != 1)
        {
            return false;
        }
        // Picks by byte % 9, e.g. byte 5 gives 3.4e38 and byte 1 gives -0.0; since 4 and 9 share
        // no factor, every entry is reachable.
        value = kFloats[byte % (sizeof(kFloats) / sizeof(kFloats[0]))];
        return true;
    }

    bool GetString(size_t index, std::string_view& value) const override
    {
        if (Byte(index) % 4 != 2)
        {
            return false;
        }
        // The string runs from this byte, included, to the end of the pattern.
        value = m_Bytes.substr(index);
        return true;
    }

private:
    uint8_t Byte(size_t index) const { return static_cast<uint8_t>(m_Bytes[index]); }

    std::string_view m_Bytes;
};

bool SpanInside(const Sq::RegexpMatch& span, const Sq::RegexpMatch& outer)
{
    // Both ends at -1 mark a group that took no part in the match, which counts as inside.
    if (span.m_iBegin == -1 && span.m_iEnd == -1)
    {
        return true;
    }
    return span.m_iBegin >= outer.m_iBegin && span.m_iBegin <= span.m_iEnd && span.m_iEnd <= outer.m_iEnd;
}

// A whole-text match must agree with a search for the same pattern wrapped in anchors.
void CheckMatchAgreesWithAnchoredSearch(const Sq::CRegexp& regexp, std::string_view pattern, std::string_view subject)
{
    Sq::CRegexp anchored;
    // The non-capturing group keeps an alternation in the pattern inside both anchors; if the
    // wrapped form does not compile, nothing is compared.
    if (!anchored.Compile("^(?:" + std::string(pattern) + ")$"))
    {
        return;
    }
    // Both runs get the same step budget; a run that exceeds it gives no verdict, so results are
    // compared only when both finished.
    anchored.SetStepLimit(regexp.GetStepLimit());
    Sq::RegexpMatch match;
    Sq::ERegexpResult whole = regexp.Match(subject);
    Sq::ERegexpResult searched = anchored.Search(subject, 0, match);
    if (whole != Sq::ERegexpResult::LimitExceeded && searched != Sq::ERegexpResult::LimitExceeded && whole != searched)
    {
        __builtin_trap();
    }
}

void DriveRegexp(std::string_view pattern, std::string_view subject)
{
    Sq::CRegexp regexp;
    if (!regexp.Compile(pattern))
    {
        return;
    }
    regexp.SetStepLimit(1'000'000);
    CheckMatchAgreesWithAnchoredSearch(regexp, pattern, subject);
    // The start may lie up to two past the end to exercise out-of-range starts; e.g. subject "ab"
    // (first byte 97) gives 97 % 4 = 1.
    size_t start = subject.empty() ? 0 : static_cast<uint8_t>(subject[0]) % (subject.size() + 2);
    Sq::RegexpMatch match;
    Sq::RegexpMatch bounds{static_cast<int64_t>(start), static_cast<int64_t>(subject.size())};
    // A match found must begin no earlier than the start and end within the subject.
    if (regexp.Search(subject, start, match) == Sq::ERegexpResult::Match &&
        (match.m_iBegin < 0 || !SpanInside(match, bounds)))
    {
        __builtin_trap();
    }
    std::vector<Sq::RegexpMatch> captures;
    if (regexp.Capture(subject, start, captures) != Sq::ERegexpResult::Match)
    {
        return;
    }
    // Capture runs from the same start, so there must be one span per subexpression and the first
    // must equal the span Search found.
    if (captures.size() != regexp.GetSubExpCount() || captures[0].m_iBegin != match.m_iBegin ||
        captures[0].m_iEnd != match.m_iEnd)
    {
        __builtin_trap();
    }
    for (const Sq::RegexpMatch& capture : captures)
    {
        // Every group lies within the whole match or is unmatched.
        if (!SpanInside(capture, captures[0]))
        {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string_view pattern = input.substr(0, split);
    // Without a NUL the whole input is the pattern and the subject is empty.
    std::string_view subject = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    DriveRegexp(pattern, subject);

    CByteArgs args(pattern);
    std::string out;
    std::string error;
    // Only a crash or trap matters; the text and error are ignored.
    Sq::CStringFormat::Format(subject, args, out, error);
    return 0;
}
