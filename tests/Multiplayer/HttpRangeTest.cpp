/*
 * Checks how a Range header is resolved against a file size: a single satisfiable range is served
 * in part and clamped to the file, a range starting past the end, a zero suffix or an empty file
 * is unsatisfiable, and any other or malformed header serves the whole file.
 */
#include "Multiplayer/HttpRange.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
TEST(HttpRangeTest, OneRangeIsServedPartlyAndEverythingElseWholeOrRefused)
{
    using EKind = CHttpRange::EKind;
    struct Case
    {
        const char* m_szHeader;
        uint64_t m_ullSize;
        EKind m_eKind;
        uint64_t m_ullFirst;
        uint64_t m_ullLength;
    };
    const Case cases[] = {
        {"bytes=0-99", 1000, EKind::PARTIAL, 0, 100},
        {"bytes=990-2000", 1000, EKind::PARTIAL, 990, 10},
        {"bytes=500-", 1000, EKind::PARTIAL, 500, 500},
        {"bytes=-200", 1000, EKind::PARTIAL, 800, 200},
        {"bytes=-5000", 1000, EKind::PARTIAL, 0, 1000},
        {" bytes= 10 - 19 ", 1000, EKind::PARTIAL, 10, 10},
        {"bytes=999-999", 1000, EKind::PARTIAL, 999, 1},
        {"bytes=1000-", 1000, EKind::UNSATISFIABLE, 0, 0},
        {"bytes=-0", 1000, EKind::UNSATISFIABLE, 0, 0},
        {"bytes=0-", 0, EKind::UNSATISFIABLE, 0, 0},
        // Ignored: the whole file goes out.
        {"", 1000, EKind::WHOLE, 0, 1000},
        {"bytes=0-0,5-9", 1000, EKind::WHOLE, 0, 1000},
        {"bytes=9-3", 1000, EKind::WHOLE, 0, 1000},
        {"items=0-1", 1000, EKind::WHOLE, 0, 1000},
        {"bytes=x-1", 1000, EKind::WHOLE, 0, 1000},
        {"bytes=-", 1000, EKind::WHOLE, 0, 1000},
        {"bytes=99999999999999999999-", 1000, EKind::WHOLE, 0, 1000},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_szHeader);
        CHttpRange range = CHttpRange::Parse(test.m_szHeader, test.m_ullSize);
        EXPECT_EQ(range.GetKind(), test.m_eKind);
        // An unsatisfiable range carries no position or length to check.
        if (test.m_eKind == EKind::UNSATISFIABLE)
            continue;
        EXPECT_EQ(range.GetFirst(), test.m_ullFirst);
        EXPECT_EQ(range.GetLength(), test.m_ullLength);
    }
}
} // namespace
