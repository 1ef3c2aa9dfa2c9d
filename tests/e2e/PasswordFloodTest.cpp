#include "Network/DisconnectReason.h"
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane3D;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr const char* PASSWORD_SETTINGS = "<password>s3cret</password>";

CHandshake WithPassword(const std::string& strName, const std::string& strPassword = "s3cret")
{
    CHandshake handshake;
    handshake.m_strName = strName;
    handshake.m_strPassword = strPassword;
    return handshake;
}

// Keeps connections guessing passwords until stopped (by default four from 127.0.0.2): each connects, sends a wrong
// password and connects again once refused.
class PasswordFlood
{
public:
    explicit PasswordFlood(uint16_t usPort, std::vector<std::string> sources = {"127.0.0.2"}, size_t uiPerSource = 4)
        : m_Thread(
              [this, usPort, sources, uiPerSource]
              {
                  std::vector<std::unique_ptr<CTestClient>> guessers(sources.size() * uiPerSource);
                  int iGuess = 0;
                  while (!m_bStop)
                  {
                      for (size_t i = 0; i < guessers.size(); i++)
                      {
                          auto& pGuesser = guessers[i];
                          if (pGuesser && !pGuesser->IsDisconnected())
                          {
                              pGuesser->Update();
                              continue;
                          }
                          if (pGuesser && pGuesser->GetDisconnectReason() == DISCONNECT_WRONGPASSWORD)
                              m_uiRefused++;
                          pGuesser = std::make_unique<CTestClient>();
                          pGuesser->SetLocalAddress(sources[i / uiPerSource]);
                          if (!pGuesser->Connect("127.0.0.1", usPort, std::chrono::seconds(2)) ||
                              !pGuesser->SendHandshake(WithPassword("Guesser", "guess" + std::to_string(iGuess++))))
                              pGuesser.reset();
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              })
    {
    }
    ~PasswordFlood()
    {
        m_bStop = true;
        m_Thread.join();
    }
    size_t Refused() const { return m_uiRefused; }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<size_t> m_uiRefused{0};
    std::thread m_Thread;
};

// Waits for the answer to a handshake already sent and completes the join.
bool Admitted(CTestClient& client)
{
    client.WaitFor([&] { return client.IsAccepted() || client.IsDisconnected(); }, std::chrono::seconds(30));
    return client.IsAccepted() && client.CompleteJoin();
}

// Connects one client per name from 127.0.0.3 and sends their handshakes at once.
std::vector<std::unique_ptr<CTestClient>> HandshakeAtOnce(uint16_t usPort, const std::vector<std::string>& names)
{
    std::vector<std::unique_ptr<CTestClient>> clients;
    for (size_t i = 0; i < names.size(); i++)
    {
        auto pClient = std::make_unique<CTestClient>();
        pClient->SetLocalAddress("127.0.0.3");
        if (!pClient->Connect("127.0.0.1", usPort))
            return {};
        clients.push_back(std::move(pClient));
    }
    for (size_t i = 0; i < names.size(); i++)
    {
        if (!clients[i]->SendHandshake(WithPassword(names[i])))
            return {};
    }
    // Sending happens when a client is serviced.
    for (auto& pClient : clients)
        pClient->Update();
    return clients;
}

// The median time, in milliseconds, from sending a chat line to seeing it relayed back.
double MedianChatRoundTrip(CTestClient& player, const std::string& strTag)
{
    std::vector<double> samples;
    for (int i = 0; i < 15; i++)
    {
        std::string strText = strTag + " " + std::to_string(i);
        auto start = Clock::now();
        if (!player.SendChat(strText))
            break;
        bool bSeen = player.WaitFor(
            [&]
            {
                std::vector<SChatMessage> chat = player.GetChat();
                return std::any_of(chat.begin(), chat.end(),
                                   [&](const SChatMessage& message)
                                   { return message.m_strText.find(strText) != std::string::npos; });
            },
            std::chrono::seconds(10));
        if (!bSeen)
            break;
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (samples.size() != 15)
        return 1e9;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

TEST(PasswordFloodTest, GuessesFromOneAddressNeitherSlowTheGameNorKeepOthersOut)
{
    ResourceServer server;
    // The round trips are measured with more chat lines than the default rate allows.
    ASSERT_TRUE(server.Start("", std::string(PASSWORD_SETTINGS) + "<chatlimit>0</chatlimit>"));
    CTestClient player;
    ASSERT_TRUE(player.Join("127.0.0.1", server.Port(), WithPassword("Player")));
    double dQuiet = MedianChatRoundTrip(player, "quiet");

    PasswordFlood flood(server.Port());
    ASSERT_TRUE(player.WaitFor([&] { return flood.Refused() >= 3; }, std::chrono::seconds(30)))
        << server.Process().Output();
    double dFlooded = MedianChatRoundTrip(player, "flooded");
    // One password check on the game's thread took a whole hash's time out of every frame.
    EXPECT_LT(dFlooded, dQuiet + 25.0) << "quiet " << dQuiet << " ms, flooded " << dFlooded << " ms";

    // Two players behind one address join at the same time while the guessing goes on.
    std::vector<std::unique_ptr<CTestClient>> behindOneAddress = HandshakeAtOnce(server.Port(), {"Anna", "Bert"});
    ASSERT_EQ(behindOneAddress.size(), 2u);
    for (auto& pClient : behindOneAddress)
        EXPECT_TRUE(Admitted(*pClient)) << server.Process().Output();
    EXPECT_GT(flood.Refused(), 3u);
}

TEST(PasswordFloodTest, TheShareOfOneAddressIsASetting)
{
    ResourceServer server;
    ASSERT_TRUE(
        server.Start("", std::string(PASSWORD_SETTINGS) + "<passwordchecksperaddress>1</passwordchecksperaddress>"));
    // The second arrives while the first one's check is still running.
    std::vector<std::unique_ptr<CTestClient>> clients = HandshakeAtOnce(server.Port(), {"Anna", "Bert"});
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_TRUE(Admitted(*clients[0])) << server.Process().Output();
    EXPECT_TRUE(clients[1]->WaitFor([&] { return clients[1]->IsDisconnected(); }));
    EXPECT_EQ(clients[1]->GetDisconnectReason(), static_cast<uint32_t>(DISCONNECT_FAILED));
    EXPECT_TRUE(server.Process().WaitForOutput("CONNECT: 127.0.0.3 revoked connection [TOO MANY ATTEMPTS]"));
}

TEST(PasswordFloodTest, GuessersFromSixteenAddressesKeepNoPlayerOutAndAreLoggedOncePerAddressInAWhile)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start("", PASSWORD_SETTINGS));
    std::vector<std::string> sources;
    for (int i = 1; i <= 16; i++)
        sources.push_back("127.0.5." + std::to_string(i));
    const auto start = Clock::now();
    PasswordFlood flood(server.Port(), sources, 2);
    CTestClient watcher;
    ASSERT_TRUE(watcher.WaitFor([&] { return flood.Refused() >= 32; }, std::chrono::seconds(60)))
        << server.Process().Output();

    // Players arrive one after another while the guessing goes on; each gets in.
    std::vector<std::unique_ptr<CTestClient>> players;
    for (int i = 0; i < 5; i++)
    {
        players.push_back(std::make_unique<CTestClient>());
        players.back()->SetLocalAddress("127.0.0.6");
        ASSERT_TRUE(players.back()->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(players.back()->SendHandshake(WithPassword("Player" + std::to_string(i))));
        EXPECT_TRUE(Admitted(*players.back())) << i << "\n" << server.Process().Output();
    }
    const size_t uiRefused = flood.Refused();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    const size_t uiLines = server.Process().CountInOutput("revoked connection [");
    // At most a line per address every ten seconds, not one per refusal.
    EXPECT_LE(uiLines, sources.size() * static_cast<size_t>(2 + elapsed / 10))
        << uiLines << " lines for " << uiRefused << " refusals in " << elapsed << " s";
}

} // namespace
