#include "Scripting/AbortHistory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane3D;

namespace
{
struct SNote
{
    uint64_t m_ullAtMs;
    bool m_bStop;
};

// Three aborts within a minute stop the resource and start the count again; older ones no longer count.
TEST(AbortHistoryTest, StopsAtTheThirdAbortWithinAMinute)
{
    const std::vector<std::vector<SNote>> sequences = {
        {{1000, false}, {30000, false}, {60999, true}, {61000, false}, {62000, false}, {63000, true}},
        {{0, false}, {50000, false}, {60000, false}, {100000, true}},
        {{0, false}, {60000, false}, {120000, false}, {180000, false}},
    };
    for (size_t i = 0; i < sequences.size(); ++i)
    {
        CAbortHistory history;
        for (const SNote& note : sequences[i])
            EXPECT_EQ(history.Note(note.m_ullAtMs), note.m_bStop) << "sequence " << i << " at " << note.m_ullAtMs;
    }
}
} // namespace
