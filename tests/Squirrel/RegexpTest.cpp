/*
 * Checks CRegexp's compiling, searching, whole-text matching and capturing against tables of
 * patterns. For each capture case, Compiled builds the pattern, Capture runs from the row's start
 * offset, and ToSpans turns the result into pairs compared against the row. For each case that
 * matches, the test also requires Search to report the same whole-match span and GetSubExpCount to
 * equal the number of spans. The remaining tests cover refused patterns, recompiling over an old
 * program, the nesting, size and capture limits, and the step limit that turns costly runs into
 * LimitExceeded.
 */
#include "Regexp.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

using Sq::CRegexp;
using Sq::ERegexpResult;
using Sq::RegexpMatch;

namespace
{

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// One row of the capture table: a pattern, a byte text, the offset where the search begins and the
// spans expected from Capture.
struct SCaptureCase
{
    std::string m_Pattern;
    std::string m_Text;
    // Byte offset handed to both Capture and Search; '^' still means offset 0, so "^a" on "aa"
    // from offset 1 finds nothing.
    size_t m_uStart;
    // Whole match then each group; empty means no match.
    Spans m_Expected;
};

// Flattens captures into begin/end pairs so a whole result is compared in one EXPECT_EQ; a group
// that took no part shows as (-1, -1), as the table rows expect.
Spans ToSpans(const std::vector<RegexpMatch>& captures)
{
    Spans spans;
    for (const RegexpMatch& match : captures)
    {
        spans.emplace_back(match.m_iBegin, match.m_iEnd);
    }
    return spans;
}

// Compile failure is only a non-fatal expectation here (ASSERT cannot be used in a function
// returning a value), so the caller goes on with an uncompiled object whose runs are then expected
// to fail.
CRegexp Compiled(const std::string& pattern)
{
    CRegexp regexp;
    EXPECT_TRUE(regexp.Compile(pattern)) << pattern << ": " << regexp.GetError();
    return regexp;
}

} // namespace

TEST(RegexpTest, CaptureTable)
{
    // Worked cases: in "(b+)(bbb)" on seven b's, b+ stops at one b because "bbb" already matches
    // after it, giving 0..4; in "(a*)(a)" on "a", a* keeps the only 'a', so the row expects no
    // match; "(a|ab)c" on "abc" fails because 'a' matched first and 'ab' is never tried.
    const std::vector<SCaptureCase> cases = {
        // The two examples of the string library's documentation.
        {R"((\d+) ([a-zA-Z]+)(\p))", "stuff 123 Test;", 0, {{6, 15}, {6, 9}, {10, 14}, {14, 15}}},
        {"[a-zA-Z]+", "123 Test;", 0, {{4, 8}}},
        // A quantifier stops at the first count after which the rest matches, and never gives back what it took;
        // with only optional parts after it, it takes all it can.
        {"(b+)(bbb)", "bbbbbbb", 0, {{0, 4}, {0, 1}, {1, 4}}},
        {"(a*)(a)", "a", 0, {}},
        {"a.*c", "abcbc", 0, {{0, 3}}},
        {"a.*c", "ac", 0, {}},
        {"a.*bc", "abxbc", 0, {{0, 5}}},
        {"a+$", "aaa", 0, {{0, 3}}},
        {"(a+)b?", "aaab", 0, {{0, 4}, {0, 3}}},
        {"a{2,3}", "aaaa", 0, {{0, 3}}},
        {"a{2}", "aaaa", 0, {{0, 2}}},
        {"a{2,}", "xaaaa", 0, {{1, 5}}},
        {"a{0}b", "ab", 0, {{1, 2}}},
        {"ba?", "bab", 0, {{0, 2}}},
        // Leftmost first; the first alternative that matches by itself is kept.
        {"(a|ab)(c|bcd)", "abcd", 0, {{0, 4}, {0, 1}, {1, 4}}},
        {"(a|ab)c", "abc", 0, {}},
        {"(ab|a)c", "abc", 0, {{0, 3}, {0, 2}}},
        {"(a)(b)?", "a", 0, {{0, 1}, {0, 1}, {-1, -1}}},
        {"(x(y))|xz", "xz", 0, {{0, 2}, {-1, -1}, {-1, -1}}},
        // \m: a span from an opening byte to the closing byte that balances it.
        {R"(\m())", "x (a (b) c) y", 0, {{2, 11}}},
        {R"(\m{}x)", "{{}}x{}", 0, {{0, 5}}},
        {R"(\m())", "(()", 0, {{1, 3}}},
        {R"(\m())", "((", 0, {}},
        {R"(\m""+)", "a\"b\"\"c\"", 0, {{1, 7}}},
        {"x*", "abc", 0, {{0, 0}}},
        {"(a)|(b)", "b", 0, {{0, 1}, {-1, -1}, {0, 1}}},
        {"(?:ab)+(c)", "ababc", 0, {{0, 5}, {4, 5}}},
        {"(a(b)?)+", "aba", 0, {{0, 3}, {2, 3}, {1, 2}}},
        // Start offsets, anchors and boundaries; '^' is the start of the whole string.
        {"a", "aXa", 1, {{2, 3}}},
        {"^a", "aa", 1, {}},
        {"a$", "aba", 0, {{2, 3}}},
        {"^$", "", 0, {{0, 0}}},
        {"x", "abc", 3, {}},
        {"$", "abc", 3, {{3, 3}}},
        {R"(\bfoo\b)", "afoo foo", 0, {{5, 8}}},
        {R"(\Bo)", "foo", 0, {{1, 2}}},
        {R"(o\b)", "foo", 2, {{2, 3}}},
        // Classes and escapes.
        {R"(\d+\D)", "ab12c", 0, {{2, 5}}},
        {R"(\s\S)", "a \tb", 0, {{2, 4}}},
        {R"(\w+)", "--a_9--", 0, {{2, 5}}},
        {R"(\W)", "ab!", 0, {{2, 3}}},
        {R"(\x+)", "xyzDeadBEEFg", 0, {{3, 11}}},
        {R"(\X)", "af0g", 0, {{3, 4}}},
        {R"(\a+)", "12ab3", 0, {{2, 4}}},
        {R"(\A)", "ab3", 0, {{2, 3}}},
        {R"(\l\u)", "AbCd", 0, {{1, 3}}},
        {R"(\c)", "ab\x01", 0, {{2, 3}}},
        {R"(\C)",
         "\x01\x7f"
         "a",
         0,
         {{2, 3}}},
        {R"(\P\p)", ";;a.", 0, {{2, 4}}},
        {R"(\p)", "\x7f\x80~", 0, {{2, 3}}},
        {R"(\t\n\r\f\v)", "x\t\n\r\f\v", 0, {{1, 6}}},
        {R"(a\.b\\\*)", "axb a.b\\*", 0, {{4, 9}}},
        {"[a-c]+", "xxbcad", 0, {{2, 5}}},
        {"[^a-c]", "abcd", 0, {{3, 4}}},
        {R"([\d_]+)", "ab1_2c", 0, {{2, 5}}},
        {"[a-]+", "x-a-", 0, {{1, 4}}},
        {"[-a]+", "x-a-", 0, {{1, 4}}},
        {R"([\]\\]+)", "a]\\]", 0, {{1, 4}}},
        {R"([\t ]+)", "a \t b", 0, {{1, 4}}},
        {R"([^\s])", "  x", 0, {{2, 3}}},
        // Byte strings: NUL and high bytes are ordinary characters.
        {"a.b", std::string("xa\0b", 4), 0, {{1, 4}}},
        {std::string("\0+", 2), std::string("a\0\0", 3), 0, {{1, 3}}},
        {".", "\xff", 0, {{0, 1}}},
        {"[^a]", "a\xff", 0, {{1, 2}}},
        {R"(\W)", "a\x80", 0, {{1, 2}}},
    };
    // A fresh CRegexp per row, so nothing from an earlier pattern carries over.
    for (const SCaptureCase& test : cases)
    {
        CRegexp regexp = Compiled(test.m_Pattern);
        std::vector<RegexpMatch> captures;
        ERegexpResult result = regexp.Capture(test.m_Text, test.m_uStart, captures);
        // An empty expectation means the run must say NoMatch and leave the capture vector empty.
        if (test.m_Expected.empty())
        {
            EXPECT_EQ(result, ERegexpResult::NoMatch) << test.m_Pattern;
            EXPECT_TRUE(captures.empty()) << test.m_Pattern;
            continue;
        }
        // ASSERT rather than EXPECT, because the span checks below mean nothing if the run did not
        // match.
        ASSERT_EQ(result, ERegexpResult::Match) << test.m_Pattern;
        EXPECT_EQ(ToSpans(captures), test.m_Expected) << test.m_Pattern;
        // The count includes the whole match: the first row has three groups and four spans.
        EXPECT_EQ(regexp.GetSubExpCount(), test.m_Expected.size()) << test.m_Pattern;

        RegexpMatch match;
        // Search returns only the whole match, which must agree with the first span Capture gave.
        ASSERT_EQ(regexp.Search(test.m_Text, test.m_uStart, match), ERegexpResult::Match) << test.m_Pattern;
        EXPECT_EQ(std::make_pair(match.m_iBegin, match.m_iEnd), test.m_Expected[0]) << test.m_Pattern;
    }
}

// Loops whose body can match the empty string; only the whole match, captures[0], is checked.
TEST(RegexpTest, LoopsThatCanMatchEmptyEnd)
{
    // Which empty iteration a group reports differs between engines; only the overall match is fixed.
    const std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> cases = {
        {"(a*)*b", "aab", 0, 3},      {"(|a)+b", "ab", 1, 2},       {"(^)*x", "x", 0, 1},
        {"(a?){5}a?", "aaaaa", 0, 5}, {"(?:\\b)*(?:$)*", "", 0, 0}, {"(a*|b*)*c", "bbac", 2, 4},
    };
    for (const auto& [pattern, text, begin, end] : cases)
    {
        CRegexp regexp;
        // Compiles by hand so that a failing pattern is reported and skipped before captures[0]
        // could be read from an empty result.
        if (!regexp.Compile(pattern))
        {
            ADD_FAILURE() << pattern << ": " << regexp.GetError();
            continue;
        }
        std::vector<RegexpMatch> captures;
        // ASSERT guards the captures[0] reads that follow.
        ASSERT_EQ(regexp.Capture(text, 0, captures), ERegexpResult::Match) << pattern;
        EXPECT_EQ(captures[0].m_iBegin, begin) << pattern;
        EXPECT_EQ(captures[0].m_iEnd, end) << pattern;
    }
}

// Match succeeds only when the pattern covers the text from its first byte to its last. Choices
// are not retried: "a|ab" on "ab" takes 'a' and then fails at the end, and "a?a" on "a" lets a?
// keep the only 'a'.
TEST(RegexpTest, MatchNeedsTheWholeText)
{
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "xabc", false},
        {"a|ab", "ab", false},
        {"ab|a", "ab", true},
        {"a?a", "a", false},
        {"a.*c", "abcbc", true},
        {"(a|ab)(c|bcd)", "abcd", true},
        {"a*", "", true},
        {"", "", true},
        {"", "a", false},
        {R"(\d{3}-\d{4})", "555-1234", true},
        {R"(\d{3}-\d{4})", "555-12345", false},
        {"[a-z]+@[a-z]+\\.com", "joe@example.com", true},
        {"(ab)*", "ababa", false},
        {"^a$", "a", true},
    };
    for (const auto& [pattern, text, expected] : cases)
    {
        CRegexp regexp = Compiled(pattern);
        // Maps the table's bool onto the result enum so one EXPECT_EQ covers both outcomes.
        ERegexpResult want = expected ? ERegexpResult::Match : ERegexpResult::NoMatch;
        EXPECT_EQ(regexp.Match(text), want) << pattern << " on " << text;
    }
}

// Each bad pattern must fail to compile, leave the object uncompiled, put an error starting with
// "regexp: " in GetError, and make a later Match report NoMatch. The list includes quantifiers on
// anchors and boundaries, reversed or unterminated counts, and counts above 1000.
TEST(RegexpTest, CompileErrors)
{
    const std::vector<std::string> patterns = {
        "(",         "(a",      "(?:a",      ")",  "a)", "[",   "[a",     "[]",       "[^]", "[z-a]", R"([\d-z])",
        R"([a-\d])", R"([\b])", "*",         "+a", "?",  "{2}", "a**",    "a+?",      "a{",  "a{x}",  "a{2",
        "a{3,2}",    "a{1001}", "a{1,1001}", "\\", "^*", "$+",  R"(\b+)", R"(\B{2})", "a|*",
    };
    for (const std::string& pattern : patterns)
    {
        CRegexp regexp;
        EXPECT_FALSE(regexp.Compile(pattern)) << pattern;
        EXPECT_FALSE(regexp.IsCompiled()) << pattern;
        EXPECT_NE(regexp.GetError().find("regexp: "), std::string::npos) << pattern;
        EXPECT_EQ(regexp.Match(""), ERegexpResult::NoMatch) << pattern;
    }
}

// After a failed compile, Match reports NoMatch. A later successful compile clears the error text
// and resets the subexpression count from 3 to 1.
TEST(RegexpTest, RecompileReplacesTheOldProgram)
{
    CRegexp regexp;
    ASSERT_TRUE(regexp.Compile("(a)(b)"));
    EXPECT_EQ(regexp.GetSubExpCount(), 3u);
    ASSERT_FALSE(regexp.Compile("(a"));
    EXPECT_EQ(regexp.Match("a"), ERegexpResult::NoMatch);
    ASSERT_TRUE(regexp.Compile("a"));
    EXPECT_EQ(regexp.GetSubExpCount(), 1u);
    EXPECT_TRUE(regexp.GetError().empty());
    EXPECT_EQ(regexp.Match("a"), ERegexpResult::Match);
}

// Exactly kMaxNesting levels of groups compile, and one more level is refused. Repetitions that
// multiply a body past the program size are refused: 11 bytes repeated 1000 times fail while 9
// bytes repeated 1000 times compile. Overlong patterns and too many groups are refused as well.
TEST(RegexpTest, HostilePatternsAreRefused)
{
    CRegexp regexp;
    std::string nested(CRegexp::kMaxNesting, '(');
    nested += "a" + std::string(CRegexp::kMaxNesting, ')');
    EXPECT_TRUE(regexp.Compile(nested)) << regexp.GetError();
    EXPECT_FALSE(regexp.Compile("(" + nested + ")"));

    std::string deep(100000, '(');
    EXPECT_FALSE(regexp.Compile(deep));
    EXPECT_FALSE(regexp.Compile("((a{1000}){1000}){1000}"));
    EXPECT_FALSE(regexp.Compile("(?:abcdefghijk){1000}"));
    EXPECT_TRUE(regexp.Compile("(?:abcdefghi){1000}")) << regexp.GetError();
    EXPECT_FALSE(regexp.Compile(std::string(CRegexp::kMaxPatternLength + 1, 'a')));
    EXPECT_FALSE(regexp.Compile(std::string(CRegexp::kMaxProgramSize, 'a')));

    std::string groups;
    // The loop runs kMaxCaptures + 1 times, giving one group too many; dropping one "()" pair
    // leaves exactly kMaxCaptures groups, and the count adds the whole match on top.
    for (size_t i = 0; i <= CRegexp::kMaxCaptures; ++i)
    {
        groups += "()";
    }
    EXPECT_FALSE(regexp.Compile(groups));
    EXPECT_TRUE(regexp.Compile(groups.substr(2)));
    EXPECT_EQ(regexp.GetSubExpCount(), CRegexp::kMaxCaptures + 1);
}

TEST(RegexpTest, PathologicalPatternsStayBounded)
{
    // Exponential for a matcher that retries every way of splitting the text; here no decision is retried and the
    // rest-of-pattern checks and repetition ends are memoised, so these are answered well inside the default step
    // budget.
    const std::string text(20000, 'a');
    // Each pattern needs a 'b', 'y' or another byte that never appears, so every run must end in
    // NoMatch for both Capture and Match.
    for (const char* pattern : {"(a*)*b", "(a|a)*b", "(a|aa)+$b", "(a+)+b", "(.*)*x(.*)*y", "a*a*a*a*a*a*a*a*a*a*b"})
    {
        CRegexp regexp = Compiled(pattern);
        std::vector<RegexpMatch> captures;
        EXPECT_EQ(regexp.Capture(text, 0, captures), ERegexpResult::NoMatch) << pattern;
        EXPECT_EQ(regexp.Match(text), ERegexpResult::NoMatch) << pattern;
    }
    // Matching "(a|aa)*" against 20000 a's must still finish and succeed within the default
    // budget.
    CRegexp regexp = Compiled("(a|aa)*");
    EXPECT_EQ(regexp.Match(std::string(20000, 'a')), ERegexpResult::Match);
    // A text long enough to need more steps than allowed ends the run instead of running on.
    CRegexp costly = Compiled("(a*)*b");
    // A budget of 1000 steps is far below what a 20000-byte text needs, so the run must stop with
    // LimitExceeded.
    costly.SetStepLimit(1000);
    std::vector<RegexpMatch> captures;
    EXPECT_EQ(costly.Capture(std::string(20000, 'a'), 0, captures), ERegexpResult::LimitExceeded);
}

// Search, Match and Capture each report LimitExceeded under a 10000-step budget. Search must leave
// the match begin at -1, and Capture must leave the captures empty. With the default budget
// restored, appending 'e' gives a match that ends at text.size() + 1, which is 100001.
TEST(RegexpTest, StepLimitStopsCostlyRuns)
{
    CRegexp regexp = Compiled("(a|b|c|d)*e");
    const std::string text(100000, 'a');
    regexp.SetStepLimit(10000);
    RegexpMatch match;
    EXPECT_EQ(regexp.Search(text, 0, match), ERegexpResult::LimitExceeded);
    EXPECT_EQ(match.m_iBegin, -1);
    EXPECT_EQ(regexp.Match(text), ERegexpResult::LimitExceeded);
    std::vector<RegexpMatch> captures;
    EXPECT_EQ(regexp.Capture(text, 0, captures), ERegexpResult::LimitExceeded);
    EXPECT_TRUE(captures.empty());

    regexp.SetStepLimit(CRegexp::kDefaultStepLimit);
    EXPECT_EQ(regexp.Search(text + "e", 0, match), ERegexpResult::Match);
    EXPECT_EQ(match.m_iEnd, static_cast<int64_t>(text.size() + 1));
}

// Start offsets past the end, including the largest size_t, give NoMatch. An offset equal to the
// size gives the empty match at 2. A default-constructed, never-compiled regexp finds nothing.
TEST(RegexpTest, SearchPastTheEndFindsNothing)
{
    CRegexp regexp = Compiled("a*");
    RegexpMatch match;
    EXPECT_EQ(regexp.Search("aa", 3, match), ERegexpResult::NoMatch);
    EXPECT_EQ(regexp.Search("aa", static_cast<size_t>(-1), match), ERegexpResult::NoMatch);
    EXPECT_EQ(regexp.Search("aa", 2, match), ERegexpResult::Match);
    EXPECT_EQ(match.m_iBegin, 2);
    CRegexp empty;
    EXPECT_EQ(empty.Search("aa", 0, match), ERegexpResult::NoMatch);
}
