#include "ResourceServer.h"

#include <gtest/gtest.h>

#include <string>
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
