// Input: a pattern, a NUL byte, then the subject (a pattern may hold NUL bytes too: the first one splits). Every
// position of the subject is tried, as find does without an anchor; a step budget keeps each input short.
#include "LuaScripting/LuaPatternMatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int MAX_CHECKS = 4;

bool OverBudget(void* pUser)
{
    return ++*static_cast<int*>(pUser) > MAX_CHECKS;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    const auto* pText = reinterpret_cast<const char*>(pData);
    const void* pSplit = memchr(pText, '\0', uiSize);
    size_t uiPatternLength = pSplit != nullptr ? static_cast<const char*>(pSplit) - pText : uiSize;
    size_t uiSubjectStart = pSplit != nullptr ? uiPatternLength + 1 : uiSize;
    Orvane3D::CLuaPatternMatcher matcher(pText + uiSubjectStart, uiSize - uiSubjectStart, pText, uiPatternLength);
    int iChecks = 0;
    matcher.SetBudget(&OverBudget, &iChecks);
    matcher.SkipAnchor();
    for (const char* p = matcher.GetSubject(); p <= matcher.GetSubjectEnd(); ++p)
    {
        const char* pEnd = matcher.MatchAt(p);
        if (matcher.GetStatus() != Orvane3D::CLuaPatternMatcher::EStatus::Ok)
            break;
        if (pEnd == nullptr)
            continue;
        // Every finished capture lies inside the subject.
        for (int i = 0; i < matcher.GetCaptureCount(); ++i)
        {
            const auto& capture = matcher.GetCapture(i);
            if (capture.m_pStart < matcher.GetSubject() || capture.m_pStart > matcher.GetSubjectEnd() ||
                (capture.m_iLength >= 0 && capture.m_pStart + capture.m_iLength > matcher.GetSubjectEnd()))
                __builtin_trap();
        }
    }
    return 0;
}
