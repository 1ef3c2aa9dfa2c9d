#include "Network/DisconnectReason.h"
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane3D;

namespace
{
std::unique_ptr<CTestClient> Connected(uint16_t usPort, const std::string& strLocalAddress = "")
{
    auto pClient = std::make_unique<CTestClient>();
    pClient->SetLocalAddress(strLocalAddress);
    return pClient->Connect("127.0.0.1", usPort, std::chrono::seconds(3)) ? std::move(pClient) : nullptr;
}

bool JoinAs(CTestClient& client, uint16_t usPort, const std::string& strName)
{
    CHandshake handshake;
    handshake.m_strName = strName;
    return client.Join("127.0.0.1", usPort, handshake);
}

// Sends junk datagrams at about 20,000 a second to the port until stopped.
class JunkFlood
{
public:
    explicit JunkFlood(uint16_t usPort)
        : m_Thread(
              [this, usPort]
              {
                  int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
                  sockaddr_in target{};
                  target.sin_family = AF_INET;
                  target.sin_port = htons(usPort);
                  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  const uint8_t junk[48] = {0x00, 0x07, 0x42};
                  while (!m_bStop)
                  {
                      for (int i = 0; i < 100; i++)
                          m_uiSent += sendto(iSocket, junk, sizeof(junk), 0, reinterpret_cast<sockaddr*>(&target),
                                             sizeof(target)) > 0
                                          ? 1
                                          : 0;
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  }
                  close(iSocket);
              })
    {
    }
    ~JunkFlood()
    {
        m_bStop = true;
        m_Thread.join();
    }
    size_t Sent() const { return m_uiSent; }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<size_t> m_uiSent{0};
    std::thread m_Thread;
};

TEST(PeerTableTest, PeersThatNeverHandshakeAreDroppedWhileAPlayerJoins)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    std::vector<std::unique_ptr<CTestClient>> silent;
    for (int i = 0; i < 6; i++)
    {
        silent.push_back(Connected(server.Port()));
        ASSERT_TRUE(silent.back());
    }
    CTestClient player;
    ASSERT_TRUE(JoinAs(player, server.Port(), "Player"));
    EXPECT_TRUE(player.WaitFor(
        [&]
        {
            for (const auto& pClient : silent)
                pClient->Update();
            return std::all_of(silent.begin(), silent.end(),
                               [](const auto& pClient) { return pClient->IsDisconnected(); });
        },
        std::chrono::seconds(30)))
        << server.Process().Output();
    for (const auto& pClient : silent)
        EXPECT_EQ(pClient->GetDisconnectReason(), static_cast<uint32_t>(DISCONNECT_TIMEOUT));
    EXPECT_TRUE(player.IsConnected());
}

TEST(PeerTableTest, OneAddressHoldsNoMoreThanItsShareAndTheLocalAddressIsExempt)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start("", "<maxpeersperaddress>2</maxpeersperaddress>"));
    auto pFirst = Connected(server.Port(), "127.0.0.2");
    auto pSecond = Connected(server.Port(), "127.0.0.2");
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_FALSE(Connected(server.Port(), "127.0.0.2"));
    // Other addresses are not affected.
    auto pOther = Connected(server.Port(), "127.0.0.3");
    EXPECT_TRUE(pOther);
    std::vector<std::unique_ptr<CTestClient>> local;
    for (int i = 0; i < 4; i++)
    {
        local.push_back(Connected(server.Port()));
        EXPECT_TRUE(local.back()) << i;
    }
    // A place given back can be taken again.
    pFirst->Disconnect(DISCONNECT_GRACEFUL);
    EXPECT_TRUE(Connected(server.Port(), "127.0.0.2"));
}

TEST(PeerTableTest, AnEmptyServerUnderAJunkFloodStillAdmitsAPlayer)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    JunkFlood flood(server.Port());
    CTestClient player;
    EXPECT_TRUE(JoinAs(player, server.Port(), "Player"));
    EXPECT_GT(flood.Sent(), 0u);
}
TEST(PeerTableTest, SilentPeersFromManyAddressesLockNoPlayerOutAndTheOldestGoFirst)
{
    ResourceServer server;
    // A table of max players and a margin is filled by 33 addresses with four silent peers each, unless the margin
    // outgrows what the handshaking peers may hold.
    ASSERT_TRUE(server.Start("", "<maxplayers>2</maxplayers><maxhandshakingpeers>100</maxhandshakingpeers>"));
    std::vector<std::unique_ptr<CTestClient>> silent;
    for (int iAddress = 1; iAddress <= 33; iAddress++)
    {
        for (int i = 0; i < 4; i++)
        {
            auto pClient = std::make_unique<CTestClient>();
            pClient->SetLocalAddress("127.0.4." + std::to_string(iAddress));
            if (pClient->Connect("127.0.0.1", server.Port(), std::chrono::seconds(1)))
                silent.push_back(std::move(pClient));
        }
    }
    ASSERT_GT(silent.size(), 100u) << "more silent peers than the server lets handshake";
    // In well before the first silent peers' handshake time runs out.
    CTestClient player;
    CHandshake handshake;
    handshake.m_strName = "Player";
    EXPECT_TRUE(player.Join("127.0.0.1", server.Port(), handshake, std::chrono::seconds(5)))
        << server.Process().Output();
    // Past the bound the oldest were dropped, with a line per address at most.
    EXPECT_TRUE(silent.front()->WaitFor([&] { return silent.front()->IsDisconnected(); }));
    EXPECT_EQ(silent.front()->GetDisconnectReason(), static_cast<uint32_t>(DISCONNECT_TIMEOUT));
    const size_t uiLines = server.Process().CountInOutput("too many connections are handshaking");
    EXPECT_GE(uiLines, 1u);
    EXPECT_LE(uiLines, 33u);
}
} // namespace
