#include "ResourceServer.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Busy-waits 200 ms in one "OnProcess", then says so on the next frame.
constexpr const char* BUSY_SCRIPT = R"(
    local frames = 0
    addEventHandler('OnProcess', function()
        frames = frames + 1
        if frames == 5 then
            local start = os.clock()
            while os.clock() - start < 0.2 do end
        elseif frames == 6 then
            print('busy frame done')
        end
    end)
)";
} // namespace

TEST(FrameTimeTest, ASlowFrameIsReportedWithItsPhaseAndResourceUnlessTurnedOff)
{
    struct Case
    {
        std::string strSettings;
        bool bWarns;
    };
    const std::vector<Case> cases = {
        {"", true},                                   // 100 ms by default
        {"<hitchwarning>0</hitchwarning>", false},    // off
        {"<hitchwarning>5000</hitchwarning>", false}, // above the frame
    };
    for (const Case& c : cases)
    {
        ResourceServer server;
        server.AddLuaResource("busy", BUSY_SCRIPT);
        ASSERT_TRUE(server.Start("<resource src=\"busy\"/>", c.strSettings));
        ASSERT_TRUE(server.Process().WaitForOutput("busy frame done")) << server.Process().Output();
        std::vector<std::string> warnings;
        const std::string strOutput = server.Process().Output() + server.Process().Errors();
        for (size_t uAt = strOutput.find("A frame took "); uAt != std::string::npos;
             uAt = strOutput.find("A frame took ", uAt + 1))
            warnings.push_back(strOutput.substr(uAt, strOutput.find('\n', uAt) - uAt));
        if (!c.bWarns)
        {
            EXPECT_TRUE(warnings.empty()) << c.strSettings << "\n" << strOutput;
            continue;
        }
        // A loaded machine may make other frames slow too; the busy one names its phase and resource.
        bool bNamed = false;
        for (const std::string& strLine : warnings)
            bNamed = bNamed || (strLine.find("slowest: scripts (") != std::string::npos &&
                                strLine.find("most of it in resource 'busy'") != std::string::npos);
        EXPECT_TRUE(bNamed) << strOutput;
    }
}

// An empty server wakes for its timers and runs them in real time: the frame time step is capped, so a wait longer
// than the cap would slow them down as well as make them late.
TEST(FrameTimeTest, TimersOnAnEmptyServerFireAtTheirRate)
{
    ScriptedServer server(R"(
        fast, slow = 0, 0
        setInterval(function() fast = fast + 1 end, 50)
        setInterval(function() slow = slow + 1 end, 1000)
    )");
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    // Reset, then counted over a window measured here: the rates hold within a generous margin, not single events.
    ASSERT_TRUE(server.Run("fast, slow = 0, 0"));
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_TRUE(server.Run("print('counted ' .. fast .. ' ' .. slow)"));
    double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string strOutput = server.Process().Output();
    size_t uAt = strOutput.rfind("counted ");
    ASSERT_NE(uAt, std::string::npos) << strOutput;
    int iFast = -1;
    int iSlow = -1;
    ASSERT_EQ(std::sscanf(strOutput.c_str() + uAt, "counted %d %d", &iFast, &iSlow), 2) << strOutput;
    // 20 a second and 1 a second; at the old idle pace they were 10 and 0.625.
    EXPECT_GE(iFast, 15.0 * dSeconds) << iFast << " in " << dSeconds << " s";
    EXPECT_LE(iFast, 21.0 * dSeconds) << iFast << " in " << dSeconds << " s";
    EXPECT_GE(iSlow, static_cast<int>(0.8 * dSeconds)) << iSlow << " in " << dSeconds << " s";
    EXPECT_LE(iSlow, static_cast<int>(dSeconds) + 1) << iSlow << " in " << dSeconds << " s";
}
