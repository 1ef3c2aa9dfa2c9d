/*
 * Checks that key packets from a joined test client reach a Lua resource's key binds with that
 * client passed as the presser. The resource binds F2 on press, replying to the client with scan
 * code and modifier, and F3 on release, which sets a timer for a broadcast and unbinds itself. The
 * test sends a mix of presses, releases and repeats, then counts exact chat lines to see which
 * ones fired.
 */
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{
// Counts chat lines equal to strText, so duplicates show up as a count above 1.
size_t CountChat(const CTestClient& client, const std::string& strText)
{
    size_t uiCount = 0;
    for (const SChatMessage& message : client.GetChat())
        uiCount += message.m_strText == strText ? 1 : 0;
    return uiCount;
}

// A bot's key packets reach the binds of a resource with the bot as the pressing client.
TEST(KeyBindsTest, KeyPacketsFromAPlayerRunTheBinds)
{
    ResourceServer server;
    server.AddLuaResource("keys", R"(
        bindKey(SDLK_F2, KEYSTATE_DOWN, function(event, client)
            messageClient("F2 " .. event.scanCode .. " " .. event.mod .. " by " .. client.name, client, COLOUR_WHITE)
        end)
        bindKey(SDLK_F3, KEYSTATE_UP, function(event, client)
            setTimeout(function(name) message("F3 released by " .. name .. " a moment ago", COLOUR_WHITE) end,
                100, client.name)
            unbindKey(SDLK_F3)
        end)
    )");
    ASSERT_TRUE(server.Start("<resource src=\"keys\"/>"));
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Keys";
    ASSERT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));

    const uint32_t uiF2 = 0x4000003B;
    const uint32_t uiF3 = 0x4000003C;
    // Ignored by the bind: a release and a repeat of a held key.
    ASSERT_TRUE(client.SendKeyInput(false, 59, uiF2, 0, 0));
    ASSERT_TRUE(client.SendKeyInput(true, 59, uiF2, 0, 1));
    // The modifier 0x40 appears as 64 in the expected message "F2 59 64 by Keys".
    ASSERT_TRUE(client.SendKeyInput(true, 59, uiF2, 0x40, 0));
    ASSERT_TRUE(client.SendKeyInput(false, 60, uiF3, 0, 0));
    // The second F3 release finds the bind already removed by the first, so only one timer is set.
    ASSERT_TRUE(client.SendKeyInput(false, 60, uiF3, 0, 0));
    EXPECT_TRUE(client.WaitFor([&] { return CountChat(client, "F3 released by Keys a moment ago") == 1; }));
    ASSERT_TRUE(client.SendKeyInput(true, 59, uiF2, 0, 0));
    EXPECT_TRUE(client.WaitFor([&] { return CountChat(client, "F2 59 0 by Keys") == 1; }));
    EXPECT_EQ(CountChat(client, "F2 59 64 by Keys"), 1u);
    EXPECT_EQ(CountChat(client, "F3 released by Keys a moment ago"), 1u);
    // Exactly three lines: the two F2 presses and the one F3 timer message.
    EXPECT_EQ(client.GetChat().size(), 3u);
}
} // namespace
