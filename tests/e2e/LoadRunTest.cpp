#include "ResourceServer.h"
#include "TestClient/BotReport.h"
#include "TestClient/BotRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Orvane3D;

// The load tool against the real server: a few bots on two threads join, spawn, walk in their disc and sync; each
// sees the others' sync, every one of them times its echoed lines, nobody times out, and the server's metrics are
// read over the window.
TEST(LoadRunTest, MovingBotsSyncAndTimeTheirRoundTrips)
{
    // The game mode of the scale runs: it spawns every player and answers "/echo" to the sender alone.
    ResourceServer server;
    const std::filesystem::path target = server.Process().Directory() / "resources" / "load";
    std::filesystem::create_directories(target);
    std::filesystem::copy(std::filesystem::path(BENCH_DIR) / "ServerApp" / "load", target,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(server.Start("<resource src=\"load\"/>", "<metrics>true</metrics>")) << server.Process().Output();

    SBotOptions options;
    options.m_strHost = "127.0.0.1";
    options.m_usPort = server.Port();
    options.m_uiBots = 4;
    options.m_uiThreads = 2;
    options.m_uiDurationSeconds = 3;
    options.m_eMove = SBotOptions::EMove::DISC;
    options.m_fRadius = 20.0f;
    options.m_strEchoCommand = "echo";
    options.m_uiChatIntervalMs = 200;
    options.m_strMetricsUrl = "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/metrics";
    const std::filesystem::path json = server.Process().Directory() / "report.json";
    options.m_strJsonPath = json.string();
    options.m_bQuiet = true;

    CBotRunner runner(options);
    std::ostringstream out;
    EXPECT_EQ(runner.Run(out), 0) << out.str();
    const CBotReport* pReport = runner.GetReport();
    ASSERT_NE(pReport, nullptr);
    EXPECT_EQ(pReport->GetJoined(), 4u) << out.str();
    EXPECT_EQ(pReport->GetSpawned(), 4u) << out.str();
    EXPECT_GT(pReport->GetSyncSent(), 0u) << out.str();
    EXPECT_GT(pReport->GetSyncRecordsReceived(), 0u) << out.str();
    EXPECT_EQ(pReport->GetBotsWithRoundTrips(), 4u) << out.str();
    EXPECT_EQ(pReport->GetDropped(), 0u) << out.str();
    EXPECT_EQ(pReport->GetTimedOut(), 0u) << out.str();
    EXPECT_TRUE(pReport->HasServerFigures()) << out.str();

    std::ifstream file(json);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"joined\": 4,"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"gameserver_sent_bytes_total\""), std::string::npos) << text.str();
}
