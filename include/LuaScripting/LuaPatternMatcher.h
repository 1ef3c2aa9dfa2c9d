#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{

// Matches one subject against one Lua 5.3 pattern, written from the language's documented pattern rules, for the
// string functions the sandbox gives scripts. Unlike the library's own matcher it asks a budget callback every few
// thousand steps whether to give up, so that a pattern chosen to backtrack for ever (it may come from a player) ends
// within the script's time budget; its recursion is bounded as the library's is.
//
// Holds no memory of its own and nothing with a destructor: a Lua error may jump past it.
class CLuaPatternMatcher
{
public:
    static constexpr int MAX_CAPTURES = 32;
    static constexpr int MAX_DEPTH = 200;
    static constexpr uint32_t STEPS_PER_CHECK = 4096;
    // Capture lengths that are not lengths.
    static constexpr ptrdiff_t CAPTURE_OPEN = -1;
    static constexpr ptrdiff_t CAPTURE_POSITION = -2;

    enum class EStatus
    {
        Ok,
        Error,
        Aborted,
    };

    struct SCapture
    {
        const char* m_pStart;
        ptrdiff_t m_iLength;
    };

    // Returns true to give up the match.
    using OverBudget = bool (*)(void* pUser);

    CLuaPatternMatcher(const char* pSubject, size_t uiSubjectLength, const char* pPattern, size_t uiPatternLength);

    void SetBudget(OverBudget pfnOverBudget, void* pUser)
    {
        m_pfnOverBudget = pfnOverBudget;
        m_pBudgetUser = pUser;
    }

    // Whether the pattern begins with '^' (find, match and gsub take it as an anchor and skip it).
    bool IsAnchored() const { return m_pPatternStart < m_pPatternEnd && *m_pPatternStart == '^'; }
    void SkipAnchor() { m_pPatternStart += IsAnchored() ? 1 : 0; }

    // Tries the pattern at one position of the subject only; the end of the match, or null (then see GetStatus).
    const char* MatchAt(const char* pPosition);

    EStatus GetStatus() const { return m_eStatus; }
    const char* GetError() const { return m_szError; }
    int GetCaptureCount() const { return m_iLevel; }
    const SCapture& GetCapture(int iIndex) const { return m_rgCaptures[iIndex]; }
    const char* GetSubject() const { return m_pSubject; }
    const char* GetSubjectEnd() const { return m_pSubjectEnd; }
    // Whether the text holds none of the characters that make a pattern more than plain text.
    static bool IsPlain(const char* pPattern, size_t uiLength);

private:
    const char* Match(const char* s, const char* p);
    const char* MatchItem(const char* s, const char* p, const char* pEnd);
    // The escapes that are not single-character classes: "%bxy", "%f[set]" and back references. Advances both
    // positions past what matched; false when nothing did.
    bool MatchEscape(const char*& s, const char*& p);
    const char* MaxExpand(const char* s, const char* p, const char* pClassEnd);
    const char* MinExpand(const char* s, const char* p, const char* pClassEnd);
    const char* StartCapture(const char* s, const char* p, ptrdiff_t iWhat);
    const char* EndCapture(const char* s, const char* p);
    const char* MatchBalance(const char* s, const char* p);
    bool MatchFrontier(const char* s, const char* p, const char* pClassEnd);
    const char* MatchBackReference(const char* s, char cDigit);
    // One past the single-character class at p; null after an error.
    const char* ClassEnd(const char* p);
    bool SingleMatch(unsigned char c, const char* p, const char* pClassEnd) const;
    bool SetMatch(unsigned char c, const char* p, const char* pClose) const;
    static bool ClassMatch(unsigned char c, unsigned char cClass);
    bool Step();
    const char* Fail(const char* szMessage);

    const char* m_pSubject;
    const char* m_pSubjectEnd;
    const char* m_pPatternStart;
    const char* m_pPatternEnd;
    OverBudget m_pfnOverBudget = nullptr;
    void* m_pBudgetUser = nullptr;
    uint32_t m_uiStepsLeft = STEPS_PER_CHECK;
    int m_iDepthLeft = MAX_DEPTH;
    int m_iLevel = 0;
    EStatus m_eStatus = EStatus::Ok;
    char m_szError[64] = "";
    SCapture m_rgCaptures[MAX_CAPTURES] = {};
};

} // namespace Orvane3D
