/*
 * Starts a server from the sample configuration and resources in a private directory, with its
 * game and HTTP ports moved to free ones, and has two test clients join it. It first checks that
 * every client file named in the resource list can be downloaded over HTTP with the listed size
 * and CRC. It then drives each sample resource through chat, commands, network events, a key press
 * and console lines, watching client chat, decoded packets and server output. All waits go through
 * one helper that polls Alice and updates Bob, and the test ends by quitting Bob and then the
 * server.
 */
#include "Engine/CRC32.h"
#include "HttpFetch.h"
#include "Network/PacketId.h"
#include "ServerProcess.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{

// A match needs both the exact text and the exact colour, and any message still in the client's
// chat history counts, not just the newest one.
bool HasChat(const CTestClient& client, const std::string& strText, uint32_t uiValue)
{
    for (const SChatMessage& message : client.GetChat())
    {
        if (message.m_strText == strText && message.m_uiColour == uiValue)
            return true;
    }
    return false;
}

// The sample configuration and resources that scripts/run starts, on free ports.
TEST(ExamplesTest, SampleResourcesWorkWithTwoPlayers)
{
    ServerProcess process(true);
    // The server process runs from its own directory, so the sample resources are copied there
    // recursively before it starts.
    fs::copy(fs::path(EXAMPLES_DIR) / "resources", process.Directory() / "resources", fs::copy_options::recursive);
    std::ifstream input(fs::path(EXAMPLES_DIR) / "server.xml");
    std::stringstream config;
    config << input.rdbuf();
    uint16_t usPort = ServerProcess::FreePort();
    // The HTTP port of the sample moves to a free one as well.
    uint16_t usHttpPort = ServerProcess::FreePort();
    std::string strConfig = config.str();
    // The sample config must contain this exact tag; the assertion fails if its spelling changes,
    // and only the first occurrence is replaced.
    const std::string strHttp = "<httpport>22000</httpport>";
    size_t uiHttp = strConfig.find(strHttp);
    ASSERT_NE(uiHttp, std::string::npos);
    strConfig.replace(uiHttp, strHttp.size(), "<httpport>" + std::to_string(usHttpPort) + "</httpport>");
    process.WriteFile("server.xml", strConfig);
    // The ports go on the command line too, alongside the rewritten HTTP port in the config.
    ASSERT_TRUE(process.Start({"-port", std::to_string(usPort), "-httpport", std::to_string(usHttpPort)}));
    // All five sample resources must load with no failures; on a timeout the server output is
    // printed.
    ASSERT_TRUE(process.WaitForOutput("5/5 Resources loaded, 0 failed")) << process.Output();

    CTestClient alice, bob;
    CHandshake handshake;
    handshake.m_strName = "Alice";
    ASSERT_TRUE(alice.Join("127.0.0.1", usPort, handshake));
    handshake.m_strName = "Bob";
    ASSERT_TRUE(bob.Join("127.0.0.1", usPort, handshake));
    // The client files of the sample resources are served from the HTTP port as the resource list describes them.
    auto list = alice.DecodeLast(PACKET_RESOURCE_LIST, CPacketDecoder::ResourceList);
    // Each file is fetched by its hash under its resource's name, so a served name that differed
    // from the list would give a non-200 status.
    ASSERT_TRUE(list.has_value());
    size_t uiFiles = 0;
    for (const SResourceInfo& resource : *list)
    {
        for (const SClientFile& file : resource.m_Files)
        {
            HttpReply reply = HttpFetch(usHttpPort, "/resources/" + resource.m_strName + "/" + file.m_strHash);
            EXPECT_EQ(reply.m_iStatus, 200) << file.m_strName;
            // The size and the CRC32 of the body must both match what the resource list promised
            // the client.
            EXPECT_EQ(reply.m_strBody.size(), file.m_uiSize) << file.m_strName;
            EXPECT_EQ(CRC32Hash(reply.m_strBody), file.m_uiCRC) << file.m_strName;
            uiFiles++;
        }
    }
    // Without this the checks above would pass on an empty list.
    EXPECT_GE(uiFiles, 1u);
    // Both bots keep servicing their connections while either waits.
    auto waitFor = [&](const std::function<bool()>& condition)
    {
        // The result and the timeout are those of Alice's WaitFor; Bob is only updated once per
        // poll of the condition.
        return alice.WaitFor(
            [&]
            {
                bob.Update();
                return condition();
            });
    };
    const uint32_t uiSkyBlue = 0xFF66CCFF;
    const uint32_t uiSilver = 0xFFC3C3C3;
    const uint32_t uiFuchsia = 0xFFFF00FF;
    EXPECT_TRUE(
        waitFor([&] { return HasChat(bob, "Welcome, Bob! Type /me <action> to describe what you do.", uiSkyBlue); }));
    EXPECT_TRUE(waitFor([&] { return HasChat(alice, "Bob has joined the game.", uiSilver); }));

    // The "me" command turns into an action line that both players must receive.
    ASSERT_TRUE(alice.SendCommand("me", "waves"));
    EXPECT_TRUE(waitFor([&] { return HasChat(alice, "* Alice waves", uiFuchsia); }));
    EXPECT_TRUE(waitFor([&] { return HasChat(bob, "* Alice waves", uiFuchsia); }));

    ASSERT_TRUE(bob.SendChat("hello there"));
    EXPECT_TRUE(waitFor([&] { return HasChat(alice, "Bob: hello there", 1); }));

    ASSERT_TRUE(alice.SendNetworkEvent("chat:ping", {CWireValue::Integer(42)}));
    EXPECT_TRUE(waitFor(
        [&]
        {
            // Only the most recently decoded network event is checked, so the wait ends once that
            // latest one is the pong carrying 42 back.
            auto event = alice.DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
            return event && event->m_strName == "chat:pong" && event->m_Arguments.size() == 1 &&
                   event->m_Arguments[0].m_iValue == 42;
        }));

    // F1 shows the help line to the player who pressed it.
    const uint32_t uiKeyF1 = 0x4000003A;
    const std::string strHelp = "Commands: /me <action>. Press F1 to see this line again.";
    ASSERT_TRUE(bob.SendKeyInput(true, 58, uiKeyF1, 0, 0));
    EXPECT_TRUE(waitFor([&] { return HasChat(bob, strHelp, uiSkyBlue); }));
    // The help line goes only to the player who pressed the key, so Alice's history must not hold
    // it.
    EXPECT_FALSE(HasChat(alice, strHelp, uiSkyBlue));
    // The hello resource also writes to the server's own output, so this wait polls the process
    // output rather than a client.
    EXPECT_TRUE(waitFor([&] { return process.Output().find("hello: and one more") != std::string::npos; }));

    // The Squirrel resource: a command to all, a network event answered in reverse, a console command.
    const uint32_t uiOrange = 0xFFFF7F00;
    ASSERT_TRUE(alice.SendCommand("shout", "hi all"));
    // The shout text comes back upper-cased: "hi all" becomes "HI ALL".
    EXPECT_TRUE(waitFor([&] { return HasChat(bob, "Alice shouts: HI ALL", uiOrange); }));
    ASSERT_TRUE(bob.SendNetworkEvent("squirrel:echo", {CWireValue::Integer(1), CWireValue::Integer(2)}));
    EXPECT_TRUE(waitFor(
        [&]
        {
            // Arguments sent as 1, 2 must come back reversed, as 2, 1.
            auto event = bob.DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
            return event && event->m_strName == "squirrel:echo" && event->m_Arguments.size() == 2 &&
                   event->m_Arguments[0].m_iValue == 2 && event->m_Arguments[1].m_iValue == 1;
        }));
    EXPECT_TRUE(
        waitFor([&] { return process.Output().find("squirrel: half a second after the start") != std::string::npos; }));
    // Console lines go to the server's standard input and need the trailing newline to be read.
    process.WriteInput("sqstats\n");
    // Both Alice and Bob have joined by now, so the count is 2.
    EXPECT_TRUE(
        waitFor([&] { return process.Output().find("squirrel: 2 players joined so far") != std::string::npos; }));

    // The JavaScript resource: points, the leaders to the asker alone, a network event answered with the score.
    const uint32_t uiLime = 0xFF00FF00;
    const uint32_t uiYellow = 0xFFFFFF00;
    ASSERT_TRUE(alice.SendCommand("point", ""));
    // Two point commands give Alice 2 points, the figure the next chat line and the later checks
    // expect.
    ASSERT_TRUE(alice.SendCommand("point", ""));
    EXPECT_TRUE(waitFor([&] { return HasChat(bob, "Alice scores and has 2 points.", uiLime); }));
    ASSERT_TRUE(bob.SendCommand("top", ""));
    EXPECT_TRUE(waitFor([&] { return HasChat(bob, "Leaders: Alice 2, Bob 0", uiYellow); }));
    // The leader list is sent to the asker alone.
    EXPECT_FALSE(HasChat(alice, "Leaders: Alice 2, Bob 0", uiYellow));
    // The request carries no arguments; the answer's single argument is Alice's score of 2.
    ASSERT_TRUE(alice.SendNetworkEvent("scoreboard:get", {}));
    EXPECT_TRUE(waitFor(
        [&]
        {
            auto event = alice.DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
            return event && event->m_strName == "scoreboard:score" && event->m_Arguments.size() == 1 &&
                   event->m_Arguments[0].m_iValue == 2;
        }));
    EXPECT_TRUE(
        waitFor([&] { return process.Output().find("scoreboard: ready for the first round") != std::string::npos; }));
    process.WriteInput("jsstats\n");
    // The totals are Alice and Bob as players and Alice's 2 points.
    EXPECT_TRUE(waitFor([&] { return process.Output().find("scoreboard: 2 players, 2 points") != std::string::npos; }));

    process.WriteInput("hellostats\n");
    // Bob's single SendChat is the only plain chat line sent in this test; the /me, /shout and
    // other lines are commands.
    EXPECT_TRUE(waitFor([&] { return process.Output().find("hello: 1 chat lines so far") != std::string::npos; }));
    bob.SendQuit();
    // Bob's quit must reach Alice as a leave message in the silver colour.
    EXPECT_TRUE(waitFor([&] { return HasChat(alice, "Bob has left the game.", uiSilver); }));
    process.WriteInput("quit\n");
    // The quit console line must make the server exit with status 0.
    EXPECT_EQ(process.WaitForExit(), 0);
}

} // namespace
