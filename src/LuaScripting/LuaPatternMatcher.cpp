/*
 * Implements Lua-style pattern matching over a subject and pattern with explicit ends, so zero
 * bytes are ordinary characters. MatchAt resets the capture level and depth for one start
 * position, then Match recurses through MatchItem. MatchItem handles captures, the end anchor,
 * escapes and quantified single-character classes, and hands branching cases to MaxExpand,
 * MinExpand, StartCapture and EndCapture. All work passes through Step, which counts steps and now
 * and then asks the over-budget callback. The first error or abort is kept in m_eStatus, and from
 * then on every level returns null.
 */
#include "LuaScripting/LuaPatternMatcher.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Orvane3D
{

namespace
{
// The test for %z: 1 only for the zero byte.
int IsZero(int c)
{
    return c == 0 ? 1 : 0;
}
} // namespace

CLuaPatternMatcher::CLuaPatternMatcher(const char* pSubject, size_t uiSubjectLength, const char* pPattern,
                                       size_t uiPatternLength)
    : m_pSubject(pSubject), m_pSubjectEnd(pSubject + uiSubjectLength), m_pPatternStart(pPattern),
      m_pPatternEnd(pPattern + uiPatternLength)
{
}

bool CLuaPatternMatcher::IsPlain(const char* pPattern, size_t uiLength)
{
    static constexpr char SPECIALS[] = "^$*+?.([%-";
    for (size_t i = 0; i < uiLength; ++i)
    {
        // strchr finds the string's terminator when given '\0', so zero bytes are excluded first
        // and count as plain.
        if (pPattern[i] != '\0' && strchr(SPECIALS, pPattern[i]) != nullptr)
            return false;
    }
    return true;
}

const char* CLuaPatternMatcher::MatchAt(const char* pPosition)
{
    // The status is not reset: after an error or abort every later start position returns null at
    // once.
    m_iLevel = 0;
    m_iDepthLeft = MAX_DEPTH;
    if (m_eStatus != EStatus::Ok)
        return nullptr;
    return Match(pPosition, m_pPatternStart);
}

const char* CLuaPatternMatcher::Fail(const char* szMessage)
{
    // Only the first failure's message is kept, and none is written once the match is aborted. The
    // result is always null, so callers can return it directly.
    if (m_eStatus == EStatus::Ok)
    {
        snprintf(m_szError, sizeof(m_szError), "%s", szMessage);
        m_eStatus = EStatus::Error;
    }
    return nullptr;
}

// Counts one step of work; false once the match must stop.
bool CLuaPatternMatcher::Step()
{
    if (m_eStatus != EStatus::Ok)
        return false;
    // The budget callback is asked only when the counter runs out, after which the counter refills
    // to STEPS_PER_CHECK.
    if (--m_uiStepsLeft > 0)
        return true;
    m_uiStepsLeft = STEPS_PER_CHECK;
    if (m_pfnOverBudget != nullptr && m_pfnOverBudget(m_pBudgetUser))
    {
        m_eStatus = EStatus::Aborted;
        return false;
    }
    return true;
}

// Each nested call is a level of recursion; plain items and the zero-width escapes loop instead.
const char* CLuaPatternMatcher::Match(const char* s, const char* p)
{
    if (!Step())
        return nullptr;
    // The test comes before the decrement, so with MAX_DEPTH left, MAX_DEPTH nested calls pass and
    // the next one fails. The failing path skips the increment, but the error then stops the
    // match, and MatchAt resets the count.
    if (m_iDepthLeft-- == 0)
        return Fail("pattern too complex");
    const char* pResult = MatchItem(s, p, m_pPatternEnd);
    ++m_iDepthLeft;
    return pResult;
}

const char* CLuaPatternMatcher::MatchItem(const char* s, const char* p, const char* pEnd)
{
    while (p != pEnd)
    {
        switch (*p)
        {
        case '(':
            // '()' is a position capture and consumes no subject text.
            if (p + 1 != pEnd && p[1] == ')')
                return StartCapture(s, p + 2, CAPTURE_POSITION);
            return StartCapture(s, p + 1, CAPTURE_OPEN);
        case ')':
            return EndCapture(s, p + 1);
        case '$':
            // '$' anchors only as the pattern's last character; anywhere else it is a literal.
            if (p + 1 == pEnd)
                return s == m_pSubjectEnd ? s : nullptr;
            break;
        case '%':
            // %b, %f and %0 to %9 move s or test a position without recursing, so the loop goes on
            // with the updated s and p. %0 always ends in an invalid index error.
            if (p + 1 != pEnd && (p[1] == 'b' || p[1] == 'f' || isdigit(static_cast<unsigned char>(p[1])) != 0))
            {
                if (!MatchEscape(s, p))
                    return nullptr;
                continue;
            }
            break;
        default:
            break;
        }
        const char* pClassEnd = ClassEnd(p);
        if (pClassEnd == nullptr)
            return nullptr;
        // At the subject's end nothing matches.
        bool bMatches = s < m_pSubjectEnd && SingleMatch(static_cast<unsigned char>(*s), p, pClassEnd);
        // The character after the class is its quantifier; at the pattern's end '\0' stands for
        // none.
        switch (pClassEnd != pEnd ? *pClassEnd : '\0')
        {
        case '?':
        {
            // The first try consumes the character; only a plain failure falls back to skipping
            // the item. Example: 'ab?c' on 'ac': 'b' does not match 'c', so matching goes on at
            // 'c' in the pattern.
            const char* pResult = bMatches ? Match(s + 1, pClassEnd + 1) : nullptr;
            if (pResult != nullptr || m_eStatus != EStatus::Ok)
                return pResult;
            p = pClassEnd + 1;
            continue;
        }
        case '+':
            // '+' needs one match, then expands like '*' from the next character.
            return bMatches ? MaxExpand(s + 1, p, pClassEnd) : nullptr;
        case '*':
            return MaxExpand(s, p, pClassEnd);
        case '-':
            return MinExpand(s, p, pClassEnd);
        default:
            if (!bMatches)
                return nullptr;
            ++s;
            p = pClassEnd;
            continue;
        }
    }
    // The whole pattern is consumed, so s is the end of the match.
    return s;
}

bool CLuaPatternMatcher::MatchEscape(const char*& s, const char*& p)
{
    const char* pNext = nullptr;
    switch (p[1])
    {
    case 'b':
        // %b takes two delimiter characters, so p moves past four; MatchBalance checks that they
        // exist.
        pNext = MatchBalance(s, p + 2);
        p += 4;
        break;
    case 'f':
    {
        p += 2;
        if (p == m_pPatternEnd || *p != '[')
            return Fail("missing '[' after '%f' in pattern") != nullptr;
        const char* pClassEnd = ClassEnd(p);
        // A frontier consumes nothing: s stays where it is and p moves past the set.
        if (pClassEnd == nullptr || !MatchFrontier(s, p, pClassEnd))
            return false;
        p = pClassEnd;
        return true;
    }
    default:
        pNext = MatchBackReference(s, p[1]);
        p += 2;
        break;
    }
    if (pNext == nullptr)
        return false;
    s = pNext;
    return true;
}

// The set matches the character at s but not the one before it; both ends of the subject count as '\0'.
bool CLuaPatternMatcher::MatchFrontier(const char* s, const char* p, const char* pClassEnd)
{
    // Example: %f[%a] on "x ab" at offset 2: ' ' is not a letter and 'a' is, so it matches.
    auto cPrevious = static_cast<unsigned char>(s == m_pSubject ? '\0' : s[-1]);
    auto cCurrent = static_cast<unsigned char>(s < m_pSubjectEnd ? *s : '\0');
    return !SetMatch(cPrevious, p, pClassEnd - 1) && SetMatch(cCurrent, p, pClassEnd - 1);
}

const char* CLuaPatternMatcher::MatchBalance(const char* s, const char* p)
{
    // p must hold both the opening and the closing character.
    if (m_pPatternEnd - p < 2)
        return Fail("malformed pattern (missing arguments to '%b')");
    if (s >= m_pSubjectEnd || *s != p[0])
        return nullptr;
    // Example: %b() on "(a(b))c" counts 1, 2, 1, 0 and returns the position of 'c'. The closer is
    // tested first, so with equal delimiters the second one closes.
    int iOpen = 1;
    for (++s; s < m_pSubjectEnd; ++s)
    {
        if (!Step())
            return nullptr;
        if (*s == p[1])
        {
            if (--iOpen == 0)
                return s + 1;
        }
        else if (*s == p[0])
            ++iOpen;
    }
    return nullptr;
}

const char* CLuaPatternMatcher::MatchBackReference(const char* s, char cDigit)
{
    // '1' maps to slot 0. A reference past m_iLevel or to a capture still open is a pattern error,
    // not a failed match.
    int iIndex = cDigit - '1';
    if (iIndex < 0 || iIndex >= m_iLevel || m_rgCaptures[iIndex].m_iLength == CAPTURE_OPEN)
    {
        char szMessage[48];
        snprintf(szMessage, sizeof(szMessage), "invalid capture index %%%d", iIndex + 1);
        return Fail(szMessage);
    }
    // A position capture has no text, so it never matches again.
    ptrdiff_t iLength = m_rgCaptures[iIndex].m_iLength;
    // The match also fails when fewer than iLength characters remain.
    if (iLength < 0 || m_pSubjectEnd - s < iLength)
        return nullptr;
    if (memcmp(m_rgCaptures[iIndex].m_pStart, s, static_cast<size_t>(iLength)) != 0)
        return nullptr;
    return s + iLength;
}

const char* CLuaPatternMatcher::MaxExpand(const char* s, const char* p, const char* pClassEnd)
{
    ptrdiff_t iCount = 0;
    // Counts how many characters in a row match the item, with one Step each.
    while (s + iCount < m_pSubjectEnd && SingleMatch(static_cast<unsigned char>(s[iCount]), p, pClassEnd))
    {
        if (!Step())
            return nullptr;
        ++iCount;
    }
    // Longest first, giving back one character at a time.
    for (; iCount >= 0; --iCount)
    {
        // Example: 'a*b' on "aaab" counts 3 and matches 'b' at offset 3; on "aaa" it tries offsets
        // 3, 2, 1 and 0, and then fails.
        const char* pResult = Match(s + iCount, pClassEnd + 1);
        // An error or abort ends the backtracking at once.
        if (pResult != nullptr || m_eStatus != EStatus::Ok)
            return pResult;
    }
    return nullptr;
}

const char* CLuaPatternMatcher::MinExpand(const char* s, const char* p, const char* pClassEnd)
{
    for (;;)
    {
        // Tries the rest of the pattern before taking each further character, so the shortest
        // match wins. Example: 'a-b' on "aab" tries offsets 0 and 1, then matches at 2.
        const char* pResult = Match(s, pClassEnd + 1);
        if (pResult != nullptr || m_eStatus != EStatus::Ok)
            return pResult;
        if (s >= m_pSubjectEnd || !SingleMatch(static_cast<unsigned char>(*s), p, pClassEnd))
            return nullptr;
        ++s;
    }
}

const char* CLuaPatternMatcher::StartCapture(const char* s, const char* p, ptrdiff_t iWhat)
{
    // m_rgCaptures holds MAX_CAPTURES entries; one more is a pattern error.
    if (m_iLevel >= MAX_CAPTURES)
        return Fail("too many captures");
    m_rgCaptures[m_iLevel] = {s, iWhat};
    ++m_iLevel;
    // If the rest fails, the level is undone, so another branch reuses the slot.
    const char* pResult = Match(s, p);
    if (pResult == nullptr)
        --m_iLevel;
    return pResult;
}

const char* CLuaPatternMatcher::EndCapture(const char* s, const char* p)
{
    int iIndex = m_iLevel - 1;
    // Finds the innermost capture still open; closed captures and position captures are skipped.
    while (iIndex >= 0 && m_rgCaptures[iIndex].m_iLength != CAPTURE_OPEN)
        --iIndex;
    if (iIndex < 0)
        return Fail("invalid pattern capture");
    m_rgCaptures[iIndex].m_iLength = s - m_rgCaptures[iIndex].m_pStart;
    const char* pResult = Match(s, p);
    // The capture is reopened on failure, so backtracking sees it as it was before.
    if (pResult == nullptr)
        m_rgCaptures[iIndex].m_iLength = CAPTURE_OPEN;
    return pResult;
}

const char* CLuaPatternMatcher::ClassEnd(const char* p)
{
    // Returns the position just past one single-character class: an escape spans two characters, a
    // set runs to its closing ']', and anything else is one character.
    char c = *p++;
    if (c == '%')
    {
        if (p == m_pPatternEnd)
            return Fail("malformed pattern (ends with '%')");
        return p + 1;
    }
    if (c != '[')
        return p;
    if (p != m_pPatternEnd && *p == '^')
        ++p;
    // The first character of a set is taken as it is, even ']'.
    do
    {
        if (p == m_pPatternEnd)
            return Fail("malformed pattern (missing ']')");
        c = *p++;
        if (c == '%')
        {
            if (p == m_pPatternEnd)
                return Fail("malformed pattern (missing ']')");
            ++p;
        }
    } while (p == m_pPatternEnd || *p != ']');
    return p + 1;
}

bool CLuaPatternMatcher::SingleMatch(unsigned char c, const char* p, const char* pClassEnd) const
{
    // p is at the class start found by ClassEnd; for a set, pClassEnd - 1 is its closing ']'.
    switch (*p)
    {
    case '.':
        return true;
    case '%':
        return ClassMatch(c, static_cast<unsigned char>(p[1]));
    case '[':
        return SetMatch(c, p, pClassEnd - 1);
    default:
        return static_cast<unsigned char>(*p) == c;
    }
}

// p is at the set's '[' and pClose at its closing ']'.
bool CLuaPatternMatcher::SetMatch(unsigned char c, const char* p, const char* pClose) const
{
    bool bNegated = false;
    ++p;
    if (*p == '^')
    {
        bNegated = true;
        ++p;
    }
    while (p < pClose)
    {
        // An escape tests a class, or stands for itself as in %].
        if (*p == '%' && p + 1 < pClose)
        {
            if (ClassMatch(c, static_cast<unsigned char>(p[1])))
                return !bNegated;
            p += 2;
        }
        else if (p + 2 < pClose && p[1] == '-')
        {
            if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2]))
                return !bNegated;
            p += 3;
        }
        else
        {
            if (static_cast<unsigned char>(*p) == c)
                return !bNegated;
            ++p;
        }
    }
    // No member matched, so the result is true only for a negated set.
    return bNegated;
}

bool CLuaPatternMatcher::ClassMatch(unsigned char c, unsigned char cClass)
{
    struct SClass
    {
        char m_cLetter;
        int (*m_pfnTest)(int);
    };
    // %z, for the zero byte, is still written by older scripts.
    static constexpr SClass CLASSES[] = {
        {'a', isalpha}, {'c', iscntrl}, {'d', isdigit}, {'g', isgraph},  {'l', islower}, {'p', ispunct},
        {'s', isspace}, {'u', isupper}, {'w', isalnum}, {'x', isxdigit}, {'z', IsZero},
    };
    // Letters are compared in lower case, and an uppercase class letter such as %A negates the
    // test.
    int iLower = tolower(cClass);
    for (const SClass& entry : CLASSES)
    {
        if (entry.m_cLetter != iLower)
            continue;
        bool bMatch = entry.m_pfnTest(c) != 0;
        return isupper(cClass) != 0 ? !bMatch : bMatch;
    }
    // Any other character after '%' stands for itself, so %. matches only '.'.
    return cClass == c;
}

} // namespace Orvane3D
