#include "Scripting/AbortHistory.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
TEST(AbortHistoryTest, StopsAtTheThirdAbortWithinAMinuteAndStartsAgain)
{
    CAbortHistory history;
    EXPECT_FALSE(history.Note(1000));
    EXPECT_FALSE(history.Note(30000));
    EXPECT_TRUE(history.Note(60999));
    EXPECT_EQ(history.GetCount(), 0u);
    EXPECT_FALSE(history.Note(61000));
}

TEST(AbortHistoryTest, AbortsOlderThanAMinuteNoLongerCount)
{
    CAbortHistory history;
    EXPECT_FALSE(history.Note(0));
    EXPECT_FALSE(history.Note(50000));
    // The first is a minute old now.
    EXPECT_FALSE(history.Note(60000));
    EXPECT_EQ(history.GetCount(), 2u);
    EXPECT_TRUE(history.Note(100000));
}
} // namespace
