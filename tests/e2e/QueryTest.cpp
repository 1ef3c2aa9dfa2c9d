#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;
using namespace std::string_literals;

namespace
{
const std::string QUERY_HEAD("\xFF\xFFRGP\0\x01", 7);
// Information (every field), the empty section with its byte, and the slot and name of each player.
const std::string FULL_QUERY = QUERY_HEAD + "\x01\x07\x7F\x00\x03"s;

// A plain UDP socket on a loopback address of the test's choice, so that queries can come from several senders.
class QuerySocket
{
public:
    explicit QuerySocket(const char* szSource)
    {
        m_iSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, szSource, &address.sin_addr);
        bind(m_iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ~QuerySocket() { close(m_iSocket); }

    void Send(uint16_t usPort, const std::string& strBytes) const
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(usPort);
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        sendto(m_iSocket, strBytes.data(), strBytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    }
    // The next datagram, or nothing when none arrives within the wait.
    std::optional<std::string> Receive(int iWaitMs = 2000) const
    {
        pollfd entry{m_iSocket, POLLIN, 0};
        if (poll(&entry, 1, iWaitMs) != 1)
            return std::nullopt;
        char buffer[65536];
        ssize_t size = recv(m_iSocket, buffer, sizeof(buffer), 0);
        return size < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<size_t>(size)));
    }

private:
    int m_iSocket = -1;
};

std::optional<std::string> Ask(uint16_t usPort, const char* szSource, const std::string& strQuery)
{
    QuerySocket socket(szSource);
    socket.Send(usPort, strQuery);
    return socket.Receive();
}

// Player names of a full answer, read by its own counts; nothing when the answer does not add up.
std::optional<std::vector<std::string>> PlayerNames(const std::string& strAnswer, std::string& strServerName)
{
    size_t uiPosition = 11;
    auto TakeShort = [&]() -> std::optional<std::string>
    {
        if (uiPosition >= strAnswer.size() || strAnswer[uiPosition] == 0)
            return std::nullopt;
        size_t uiLength = static_cast<uint8_t>(strAnswer[uiPosition]) - 1;
        if (uiPosition + uiLength + 2 > strAnswer.size())
            return std::nullopt;
        std::string strText = strAnswer.substr(uiPosition + 1, uiLength);
        uiPosition += uiLength + 2;
        return strText;
    };
    if (!TakeShort())
        return std::nullopt;
    uiPosition++;
    auto name = TakeShort();
    if (!name || !TakeShort() || !TakeShort())
        return std::nullopt;
    strServerName = *name;
    uiPosition += 3;
    if (uiPosition >= strAnswer.size())
        return std::nullopt;
    size_t uiCount = static_cast<uint8_t>(strAnswer[uiPosition++]);
    std::vector<std::string> names;
    if (uiCount > 0)
        uiPosition++;
    for (size_t i = 0; i < uiCount; i++)
    {
        uiPosition++;
        auto player = TakeShort();
        if (!player)
            return std::nullopt;
        names.push_back(*player);
    }
    return uiPosition == strAnswer.size() ? std::optional(names) : std::nullopt;
}
} // namespace

TEST(QueryTest, TheGamePortAnswersQueriesFromTheFrameCacheWithinOneDatagram)
{
    ResourceServer server;
    std::string strRules;
    for (int i = 0; i < 200; i++)
        strRules += "<rule name=\"rule" + std::to_string(i) + "\" value=\"" + std::string(300, 'v') + "\"/>";
    ASSERT_TRUE(server.Start("", "<servername>Query test</servername>" + strRules));

    // Datagrams with the marker never reach the transport, answered or not, and do not disturb it.
    QuerySocket garbage("127.0.0.1");
    garbage.Send(server.Port(), "\xFF\xFF\x01\x02\x03"s);
    garbage.Send(server.Port(), QUERY_HEAD.substr(0, 6) + "\x02\x00"s);
    EXPECT_FALSE(garbage.Receive(300));

    EXPECT_EQ(Ask(server.Port(), "127.0.0.1", QUERY_HEAD + "\x00"s), QUERY_HEAD + "\x80");

    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Quentin";
    ASSERT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));

    // The player shows up once a frame has refreshed the cache; the console never does.
    std::optional<std::vector<std::string>> names;
    std::string strServerName;
    for (int iAttempt = 0; iAttempt < 40 && !(names && names->size() == 1); iAttempt++)
    {
        std::string strSource = "127.0.1." + std::to_string(iAttempt + 1);
        std::optional<std::string> answer = Ask(server.Port(), strSource.c_str(), FULL_QUERY);
        ASSERT_TRUE(answer);
        names = PlayerNames(*answer, strServerName);
        ASSERT_TRUE(names) << "answer does not match its counts";
    }
    EXPECT_EQ(names, std::vector<std::string>{"Quentin"});
    EXPECT_EQ(strServerName, "Query test");

    // 200 long rules are cut to what one datagram holds, and the count says how many follow.
    std::optional<std::string> rules = Ask(server.Port(), "127.0.0.4", QUERY_HEAD + "\x01\x08"s);
    ASSERT_TRUE(rules);
    EXPECT_LE(rules->size(), 1400u);
    const size_t uiRules = static_cast<uint8_t>(rules->at(10));
    EXPECT_GT(uiRules, 0u);
    // The server's own rule comes first, then the configured ones in order.
    size_t uiPosition = 11;
    for (size_t i = 0; i < uiRules; i++)
    {
        std::string strName = i == 0 ? "Version" : "rule" + std::to_string(i - 1);
        ASSERT_EQ(rules->substr(uiPosition, strName.size() + 2), char(strName.size() + 1) + strName + '\0');
        uiPosition += strName.size() + 2;
        uiPosition += static_cast<uint8_t>(rules->at(uiPosition)) + 1;
        if (i != 0)
        {
            ASSERT_EQ(rules->substr(uiPosition - 256, 256), '\xFF' + std::string(254, 'v') + '\0');
        }
    }
    EXPECT_EQ(uiPosition, rules->size());
    client.Disconnect(0);
}

TEST(QueryTest, AFloodFromOneAddressIsThrottledWhileAnotherIsAnswered)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    QuerySocket flood("127.0.0.2");
    for (int i = 0; i < 100; i++)
        flood.Send(server.Port(), FULL_QUERY);
    int iAnswers = 0;
    while (flood.Receive(500))
        iAnswers++;
    EXPECT_GE(iAnswers, 1);
    EXPECT_LE(iAnswers, 12);
    EXPECT_TRUE(Ask(server.Port(), "127.0.0.3", FULL_QUERY));
}

TEST(QueryTest, ACrowdOfSourcesAskingOnceASecondDoesNotHideTheServerFromANewBrowser)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    // More sources than the limiter remembers, each asking about once a second.
    constexpr int CROWD = 4300;
    std::atomic<bool> bStop{false};
    std::atomic<int> iRounds{0};
    std::thread crowd(
        [&]
        {
            while (!bStop)
            {
                const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                for (int i = 0; i < CROWD && !bStop; i++)
                {
                    const std::string strSource =
                        "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
                    QuerySocket(strSource.c_str()).Send(server.Port(), FULL_QUERY);
                    if (i % 100 == 99)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                iRounds++;
                std::this_thread::sleep_until(next);
            }
        });
    while (iRounds < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool bAnswered = false;
    for (int iAttempt = 0; iAttempt < 20 && !bAnswered; iAttempt++)
        bAnswered = Ask(server.Port(), ("127.2.0." + std::to_string(iAttempt + 1)).c_str(), FULL_QUERY).has_value();
    bStop = true;
    crowd.join();
    EXPECT_TRUE(bAnswered);
}
