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

// The string library's regular expressions, matched the way the language's scripts expect: leftmost, and without
// backtracking into a decision once taken. An alternation takes the first branch that matches by itself; a
// quantifier repeats its atom and stops at the first repetition count (at least its minimum) after which the rest of
// the pattern matches, or when the atom no longer matches, and never gives back what it took (with nothing but
// optional parts after it, it takes all it can). So "a.*c" finds "abc"
// in "abcbc", and "(a|ab)c" does not match "abc". "\mxy" matches a balanced span from x to its matching y.
// Hostile input is bounded: the pattern's size and nesting are capped, the rest-of-pattern checks are memoised so
// that no pattern takes exponential time, each run has a step budget, and deep recursion stops before the C++ stack
// runs out. Strings are byte arrays; offsets are bytes.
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
        // \m: a span from the byte m_uChar to its balancing byte m_uArg.
        Balanced,
    };

    // One byte, class, '.', assertion or balanced span.
    struct SInstruction
    {
        EOp m_Op = EOp::Any;
        uint8_t m_uChar = 0;
        // Class index, or the closing byte of a balanced span.
        uint32_t m_uArg = 0;
    };

    enum class ENode : uint8_t
    {
        Leaf,
        Concat,
        Alternation,
        Group,
        Repeat,
    };

    struct SNode
    {
        ENode m_Kind = ENode::Concat;
        SInstruction m_Leaf;
        // Capture number; 0 for a non-capturing group.
        uint32_t m_uCapture = 0;
        uint32_t m_uMin = 0;
        uint32_t m_uMax = 0;
        std::vector<uint32_t> m_Children;
        // Links filled after parsing: the enclosing node and the next node of the enclosing sequence (kNone when
        // there is none), and whether a capturing group lies inside.
        uint32_t m_uParent = 0;
        uint32_t m_uNext = 0;
        bool m_bCaptures = false;
        // The node can match the empty string; everything after it can (then a quantifier here takes all it can).
        bool m_bNullable = false;
        bool m_bRestNullable = false;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    struct SClass
    {
        uint64_t m_Bits[4] = {};
        bool Has(uint8_t c) const { return (m_Bits[c >> 6] >> (c & 63)) & 1; }
        void Add(uint8_t c) { m_Bits[c >> 6] |= uint64_t(1) << (c & 63); }
    };

    // Returns false and sets GetError() when the pattern is malformed or exceeds a bound.
    bool Compile(std::string_view pattern);
    bool IsCompiled() const { return !m_Nodes.empty(); }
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
    void Link(uint32_t node, uint32_t parent);
    bool Nullable(uint32_t node);
    void MarkRestNullable(uint32_t node, bool restNullable);

    std::vector<SNode> m_Nodes;
    uint32_t m_uRoot = 0;
    std::vector<SClass> m_Classes;
    uint32_t m_uGroups = 0;
    // The byte every match must begin with, or -1; lets an unanchored search skip ahead with memchr.
    int m_iFirstByte = -1;
    uint64_t m_uStepLimit = kDefaultStepLimit;
    std::string m_strError;
};

} // namespace Sq
