/*
 * Tests CVehicleColours, which parses colour lines of "model c1 c2 [c3 c4]" into per-model lists
 * of definitions, prints bad lines by line number, and loads per-game files from a mounted
 * archive. LoadText feeds text through a memory stream and captures stdout, because parse errors
 * are printed rather than returned. FindDefinitions is more than a lookup: asking for an unknown
 * model adds an empty entry that GetModelCount then counts.
 */
#include "Game/VehicleColours.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{
// Loads the text as a colour file and returns what was printed meanwhile.
std::string LoadText(CVehicleColours& colours, const std::string& strText)
{
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(strText.data(), strText.size()));
    // Capture must start before Load so that the printed syntax errors can be checked.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(colours.Load(pStream));
    return testing::internal::GetCapturedStdout();
}

std::array<uint32_t, 4> Colours(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return {a, b, c, d};
}
} // namespace

TEST(VehicleColoursTest, LinesDefineModelsInFileOrderAndBadLinesAreReportedByNumber)
{
    CVehicleColours colours;
    // Two definitions for model 90 stay in file order, while "90 4" (one colour) and "junk" are
    // rejected. The CR-only line counts as blank, and the last line is read without a trailing
    // newline and with a tab as separator.
    std::string strLog = LoadText(colours, "# comment\n"
                                           "\n"
                                           "90 4 1\n"
                                           "90 4\n"
                                           "90 300 -1 7 8 99\n"
                                           "\r\n"
                                           "junk\n"
                                           "91\t5 6 1 2");
    const CVehicleColours::Definitions& model90 = colours.FindDefinitions(90);
    ASSERT_EQ(model90.size(), 2u);
    EXPECT_EQ(model90[0].m_Colours, Colours(4, 1, 0, 0));
    EXPECT_FALSE(model90[0].m_bRGB);
    // Colours keep their low eight bits; a sixth number is ignored.
    EXPECT_EQ(model90[1].m_Colours, Colours(44, 255, 7, 8));
    ASSERT_EQ(colours.FindDefinitions(91).size(), 1u);
    EXPECT_EQ(colours.FindDefinitions(91)[0].m_Colours, Colours(5, 6, 1, 2));

    // Comment and empty lines count towards the line numbers.
    EXPECT_NE(strLog.find("vehiclecolours.conf[4] - bad syntax '90 4'"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("vehiclecolours.conf[7] - bad syntax 'junk'"), std::string::npos) << strLog;
    // The CR-only sixth line must not be reported as an error.
    EXPECT_EQ(strLog.find("[6]"), std::string::npos) << strLog;
}

TEST(VehicleColoursTest, UnknownModelGetsAnEmptyListThatStaysAndLongLinesAreCut)
{
    CVehicleColours colours;
    // Only the first 127 characters count: the fourth colour "45" loses its last digit.
    std::string strLong = "92 1 2 3" + std::string(118, ' ') + "45";
    LoadText(colours, strLong + "\n");
    ASSERT_EQ(colours.FindDefinitions(92).size(), 1u);
    EXPECT_EQ(colours.FindDefinitions(92)[0].m_Colours, Colours(1, 2, 3, 4));

    EXPECT_EQ(colours.GetModelCount(), 1u);
    // The lookup of an unknown model inserts an empty list, so the count rises from 1 to 2. Clear
    // then removes every entry.
    EXPECT_TRUE(colours.FindDefinitions(12345).empty());
    EXPECT_EQ(colours.GetModelCount(), 2u);
    colours.Clear();
    EXPECT_EQ(colours.GetModelCount(), 0u);
}

TEST(VehicleColoursTest, EveryGameButBullyHasABuiltInColourFile)
{
    Context context;
    auto pArchive = CTARArchive::FromMemory(g_BuiltinArchive, g_BuiltinArchiveSize, true);
    ASSERT_NE(pArchive, nullptr);
    context.GetFileSystem()->Mount(std::move(pArchive));

    struct SCase
    {
        int32_t iGame;
        unsigned int uiModel;
    };
    // Each game id is paired with a model its built-in file is expected to define.
    for (SCase game : {SCase{1, 90}, SCase{2, 130}, SCase{3, 400}, SCase{5, 0}})
    {
        CVehicleColours colours;
        EXPECT_TRUE(colours.LoadForGame(game.iGame, context.GetFileSystem())) << game.iGame;
        EXPECT_FALSE(colours.FindDefinitions(game.uiModel).empty()) << game.iGame;
        EXPECT_GT(colours.GetModelCount(), 50u) << game.iGame;
    }

    CVehicleColours bully;
    testing::internal::CaptureStdout();
    // Game 7 has no colour file, so LoadForGame fails and prints the failure message.
    EXPECT_FALSE(bully.LoadForGame(7, context.GetFileSystem()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load vehicle colours!"), std::string::npos);
}
