#include "Network/DisconnectReason.h"
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

const char* PLAYER_EVENTS_SCRIPT = R"(
    addEventHandler("OnPlayerConnect", function(event, address)
        print("connect from " .. address)
        if blockNext then event:preventDefault() end
    end)
    addEventHandler("OnPlayerJoin", function(event, client)
        print("joining: " .. client.name .. " in slot " .. client.index)
    end)
    addEventHandler("OnPlayerJoined", function(event, client)
        print("joined: " .. client.name .. " of " .. #getClients())
    end)
    addEventHandler("OnPlayerQuit", function(event, client, reason)
        print("quit: " .. client.name .. " reason " .. reason)
    end)
    addCommandHandler("block", function() blockNext = true print("blocking the next connection") end)
)";

TEST(PlayerEventsTest, LifecycleEventsCarryTheClient)
{
    ResourceServer server;
    server.AddLuaResource("events", PLAYER_EVENTS_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"events\"/>"));
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Walker";
    ASSERT_TRUE(client.Join("127.0.0.1", server.Port(), handshake));
    ServerProcess& process = server.Process();
    EXPECT_TRUE(process.WaitForOutput("connect from 127.0.0.1"));
    EXPECT_TRUE(process.WaitForOutput("joining: Walker in slot 0"));
    EXPECT_TRUE(process.WaitForOutput("joined: Walker of 1"));
    ASSERT_TRUE(client.SendQuit(DISCONNECT_GRACEFUL));
    client.Update();
    EXPECT_TRUE(process.WaitForOutput("quit: Walker reason 6"));
}

TEST(PlayerEventsTest, CancelledConnectRefusesThePeer)
{
    ResourceServer server;
    server.AddLuaResource("events", PLAYER_EVENTS_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"events\"/>"));
    ASSERT_TRUE(server.Console("block", "blocking the next connection"));
    CTestClient client;
    CHandshake handshake;
    handshake.m_strName = "Blocked";
    bool bJoined = client.Connect("127.0.0.1", server.Port()) && client.Handshake(handshake);
    EXPECT_FALSE(bJoined);
    EXPECT_TRUE(client.WaitFor([&] { return client.IsDisconnected(); }));
    EXPECT_EQ(client.GetDisconnectReason(), static_cast<uint32_t>(DISCONNECT_FAILED));
    EXPECT_EQ(server.Process().Output().find("joining: Blocked"), std::string::npos);
}

} // namespace
