#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Sq
{

// Byte offsets of a match or of one subexpression; both are -1 when the subexpression took no part in the match.
struct RegexpMatch
{
    int64_t m_iBegin = -1;
    int64_t m_iEnd = -1;
};

enum class ERegexpResult
{
    Match,
    NoMatch,
    // The step budget ran out before the answer was known; treat it as a script error.
    LimitExceeded,
};

// The string library's regular expressions: a pattern compiled to a small program that a Pike VM runs, so time is
// bounded by (text length x program size) and no input can recurse deeply or backtrack exponentially.
// Strings are byte arrays; offsets are bytes. Matching is leftmost, then by priority: greedy quantifiers and the
// left alternative first.
class CRegexp
{
public:
    // Hostile-input bounds.
    static constexpr size_t kMaxPatternLength = 64 * 1024;
    static constexpr size_t kMaxProgramSize = 10000;
    static constexpr size_t kMaxNesting = 100;
    static constexpr size_t kMaxCaptures = 100;
    static constexpr uint32_t kMaxRepeat = 1000;
    static constexpr uint64_t kDefaultStepLimit = 20'000'000;

    enum class EOp : uint8_t
    {
        Char,
        Any,
        Class,
        LineStart,
        LineEnd,
        WordBoundary,
        NotWordBoundary,
        Split,
        Jump,
        Save,
        Accept,
    };

    struct SInstruction
    {
        EOp m_Op = EOp::Accept;
        uint8_t m_uChar = 0;
        // Class index, save slot, or the preferred branch of a split / the target of a jump.
        uint32_t m_uArg = 0;
        // The other branch of a split.
        uint32_t m_uAlt = 0;
    };

    struct SClass
    {
        uint64_t m_Bits[4] = {};
        bool Has(uint8_t c) const { return (m_Bits[c >> 6] >> (c & 63)) & 1; }
        void Add(uint8_t c) { m_Bits[c >> 6] |= uint64_t(1) << (c & 63); }
    };

    // Returns false and sets GetError() when the pattern is malformed or exceeds a bound.
    bool Compile(std::string_view pattern);
    bool IsCompiled() const { return !m_Program.empty(); }
    const std::string& GetError() const { return m_strError; }

    // Whole-text match.
    ERegexpResult Match(std::string_view text) const;
    // First match at or after byte offset start (offsets in the result are from the start of text).
    ERegexpResult Search(std::string_view text, size_t start, RegexpMatch& match) const;
    // Like Search, but fills one entry for the whole match followed by one per capturing group.
    ERegexpResult Capture(std::string_view text, size_t start, std::vector<RegexpMatch>& captures) const;
    // Number of entries Capture fills: the whole match plus each capturing group.
    size_t GetSubExpCount() const { return m_uGroups + 1; }

    void SetStepLimit(uint64_t limit) { m_uStepLimit = limit; }
    uint64_t GetStepLimit() const { return m_uStepLimit; }

    static const char* DescribeLimit() { return "regexp: the expression is too costly for this text"; }

private:
    ERegexpResult Run(std::string_view text, size_t start, bool wholeText, std::vector<int64_t>& slots) const;

    std::vector<SInstruction> m_Program;
    std::vector<SClass> m_Classes;
    uint32_t m_uGroups = 0;
    // The byte every match must begin with, or -1; lets an unanchored search skip ahead with memchr.
    int m_iFirstByte = -1;
    uint64_t m_uStepLimit = kDefaultStepLimit;
    std::string m_strError;
};

} // namespace Sq
