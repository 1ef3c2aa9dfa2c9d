#include "ScriptedServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
// The players' numbered lines a client has seen, each once.
std::set<std::string> LinesSeen(const CTestClient& client)
{
    std::set<std::string> lines;
    for (const SChatMessage& message : client.GetChat())
    {
        if (size_t uiAt = message.m_strText.find("line from "); uiAt != std::string::npos)
            lines.insert(message.m_strText.substr(uiAt));
    }
    return lines;
}

// A server whose game port is shared by two network threads.
class NetworkThreadsTest : public ::testing::Test
{
protected:
    ScriptedServer m_Server{"", "<netthreads>2</netthreads>"};
};

TEST_F(NetworkThreadsTest, PlayersOnEitherSocketChatWithEachOther)
{
    ASSERT_TRUE(m_Server.Started());
    EXPECT_TRUE(
        m_Server.Process().WaitForOutput("Network threads: 2, sharing port " + std::to_string(m_Server.Port())));
    // Sixteen source ports: the kernel puts some on each socket.
    std::vector<std::unique_ptr<CTestClient>> players;
    for (int i = 0; i < 16; ++i)
    {
        players.push_back(m_Server.Join("Player" + std::to_string(i)));
        ASSERT_TRUE(players.back() != nullptr) << i;
    }
    for (size_t i = 0; i < players.size(); ++i)
        ASSERT_TRUE(players[i]->SendChat("line from " + std::to_string(i) + "."));
    // Each line reaches every player, wherever its sender and they are.
    for (auto& pPlayer : players)
    {
        EXPECT_TRUE(pPlayer->WaitFor(
            [&]
            {
                for (auto& pOther : players)
                    pOther->Update();
                return LinesSeen(*pPlayer).size() == players.size();
            }));
    }
}

TEST_F(NetworkThreadsTest, ASecondServerOnTheSamePortFailsToStart)
{
    ASSERT_TRUE(m_Server.Started());
    for (const char* szThreads : {"1", "2"})
    {
        ServerProcess second;
        second.WriteFile("server.xml", std::string("<server><netthreads>") + szThreads + "</netthreads></server>");
        ASSERT_TRUE(second.Start({"-port", std::to_string(m_Server.Port())}));
        ASSERT_TRUE(second.WaitForOutput("Failed to start the server!", std::chrono::seconds(5)))
            << szThreads << second.Output();
        ASSERT_TRUE(second.WaitForOutput("Press any key to continue ...", std::chrono::seconds(5)));
        second.WriteInput("k");
        EXPECT_EQ(second.WaitForExit(), 1) << szThreads;
    }
    // The first still serves its players.
    EXPECT_TRUE(m_Server.Join("After") != nullptr);
}
} // namespace
