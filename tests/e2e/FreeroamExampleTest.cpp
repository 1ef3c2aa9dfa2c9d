#include "Engine/BinaryWriter.h"
#include "Multiplayer/NetObjectFlags.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"
#include "ResourceServer.h"
#include "TestClient/BotRunner.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{
constexpr int32_t MODEL_OUT_OF_SIGHT = 95;

// What a client has right now: every created element (id to its record's type and model) that no later delete
// packet took away.
struct SElementSeen
{
    int32_t m_iType = 0;
    int32_t m_iModel = -1;
};

std::map<int32_t, SElementSeen> Present(const CTestClient& client)
{
    std::map<int32_t, SElementSeen> present;
    for (const auto& packet : client.GetPackets())
    {
        if (packet.m_uiId == PACKET_ELEMENT_DELETE)
        {
            for (int32_t iId : CPacketDecoder::ElementDelete(packet.m_Payload).value_or(std::vector<int32_t>{}))
                present.erase(iId);
            continue;
        }
        if (packet.m_uiId != PACKET_ELEMENT_CREATE)
            continue;
        for (const SElementRecord& record :
             CPacketDecoder::ElementRecords(packet.m_Payload).value_or(std::vector<SElementRecord>{}))
        {
            SElementSeen seen{record.m_iType};
            auto create = CPacketDecoder::GameElementCreate(record, false);
            if (create && std::holds_alternative<SVehicleCreate>(create->m_Create))
                seen.m_iModel = std::get<SVehicleCreate>(create->m_Create).m_Entity.m_iModelIndex;
            present[record.m_iId] = seen;
        }
    }
    return present;
}

std::multiset<int32_t> VehicleModels(const CTestClient& client)
{
    std::multiset<int32_t> models;
    for (const auto& [iId, seen] : Present(client))
    {
        if (seen.m_iType == ELEMENT_VEHICLE)
            models.insert(seen.m_iModel);
    }
    return models;
}

size_t CountOfType(const CTestClient& client, int32_t iType)
{
    size_t uiCount = 0;
    for (const auto& [iId, seen] : Present(client))
        uiCount += seen.m_iType == iType ? 1 : 0;
    return uiCount;
}

int32_t LocalPlayer(const CTestClient& client)
{
    return client.DecodeLast(PACKET_LOCAL_PLAYER, CPacketDecoder::LocalPlayer).value_or(INVALID_NETWORK_ID);
}

// A server running the sample free-roam resource, copied from the examples.
bool StartFreeroam(ResourceServer& server)
{
    const fs::path target = server.Process().Directory() / "resources" / "freeroam";
    fs::create_directories(target);
    fs::copy(fs::path(EXAMPLES_DIR) / "resources" / "freeroam", target, fs::copy_options::recursive);
    return server.Start("<resource src=\"freeroam\"/>");
}

// Two bots in the sample free-roam mode: spawned on joining, the map's vehicles and pickups stream in near the
// spawn point and the far vehicle only once a bot goes there, "/car" makes a vehicle both see, a dead player comes
// back, and stopping the resource takes everything it made off both clients while the players stay.
TEST(FreeroamExampleTest, PlayersSpawnDriveAndTheMapStreams)
{
    ResourceServer server;
    ASSERT_TRUE(StartFreeroam(server)) << server.Process().Output();

    CTestClient alice;
    CHandshake handshake;
    handshake.m_strName = "Alice";
    ASSERT_TRUE(alice.Join("127.0.0.1", server.Port(), handshake));
    ASSERT_TRUE(alice.WaitFor([&] { return LocalPlayer(alice) != INVALID_NETWORK_ID; })) << server.Process().Output();
    const int32_t iAlice = LocalPlayer(alice);
    const std::multiset<int32_t> nearSpawn = {90, 91, 92};
    ASSERT_TRUE(
        alice.WaitFor([&] { return VehicleModels(alice) == nearSpawn && CountOfType(alice, ELEMENT_PICKUP) == 2; }))
        << "the vehicles and pickups near the spawn point, not the far one";
    EXPECT_EQ(Present(alice)[iAlice].m_iType, ELEMENT_PLAYER);

    CTestClient bob;
    handshake.m_strName = "Bob";
    ASSERT_TRUE(bob.Join("127.0.0.1", server.Port(), handshake));
    auto bothUpdate = [&](const std::function<bool()>& condition)
    {
        return bob.WaitFor(
            [&]
            {
                alice.Update();
                return condition();
            });
    };
    ASSERT_TRUE(bothUpdate([&] { return LocalPlayer(bob) != INVALID_NETWORK_ID && Present(bob).count(iAlice) == 1; }))
        << "Bob sees Alice";
    const int32_t iBob = LocalPlayer(bob);
    ASSERT_TRUE(bothUpdate([&] { return Present(alice).count(iBob) == 1; })) << "Alice sees Bob";

    ASSERT_TRUE(alice.SendCommand("car", "400"));
    const std::multiset<int32_t> withCar = {90, 91, 92, 400};
    ASSERT_TRUE(bothUpdate([&] { return VehicleModels(alice) == withCar && VehicleModels(bob) == withCar; }))
        << "the new vehicle reaches both";

    // Alice drives off towards the far vehicle: it streams in for her and the spawn point's vehicles stream out.
    SPlayerSync sync;
    sync.m_Ped.m_vecPosition = {1200.0f, -360.0f, 15.0f};
    ASSERT_TRUE(alice.SendSync({CTestClient::MakeSyncRecord(ELEMENT_PLAYER, iAlice, sync)}, PACKET_RELIABLE));
    ASSERT_TRUE(bothUpdate([&] { return VehicleModels(alice) == std::multiset<int32_t>{MODEL_OUT_OF_SIGHT}; }))
        << "only the far vehicle is left for Alice";
    EXPECT_EQ(VehicleModels(bob), withCar);

    // Bob dies (his client reports it as the player's syncer) and is spawned again a moment later.
    constexpr uint32_t PACKET_PED_WASTED = 107;
    Strong<Packet> pWasted = Strong<Packet>::Adopt(new Packet(PACKET_PED_WASTED));
    CBinaryWriter writer(pWasted);
    writer.WriteInt32(iBob);
    writer.WriteInt32(INVALID_NETWORK_ID);
    writer.WriteUInt8(0);
    writer.WriteUInt8(0);
    ASSERT_TRUE(bob.SendPacket(pWasted));
    ASSERT_TRUE(bob.WaitFor(
        [&]
        {
            alice.Update();
            return LocalPlayer(bob) != iBob && LocalPlayer(bob) != INVALID_NETWORK_ID;
        },
        std::chrono::seconds(15)))
        << "Bob is respawned";
    const int32_t iRespawned = LocalPlayer(bob);

    ASSERT_TRUE(server.Console("stop freeroam", "STOP: Resource freeroam stopped."));
    ASSERT_TRUE(bothUpdate([&] { return VehicleModels(alice).empty() && VehicleModels(bob).empty(); }))
        << "the resource's vehicles are deleted on both clients";
    EXPECT_EQ(CountOfType(bob, ELEMENT_PICKUP), 0u);
    EXPECT_EQ(Present(bob).count(iRespawned), 1u) << "spawned players belong to their clients";
}

// The load-run tool reports every bot it ran as spawned, the first one included (it reads that bot's packets as
// they come for the chat round trip).
TEST(FreeroamExampleTest, TheBotRunnerSeesEveryBotSpawned)
{
    ResourceServer server;
    ASSERT_TRUE(StartFreeroam(server)) << server.Process().Output();

    SBotOptions options;
    options.m_strHost = "127.0.0.1";
    options.m_usPort = server.Port();
    options.m_uiBots = 2;
    options.m_uiDurationSeconds = 1;
    options.m_strChat = "hello";
    options.m_uiChatIntervalMs = 100;
    std::ostringstream out;
    EXPECT_EQ(CBotRunner(options).Run(out), 0) << out.str();
    EXPECT_NE(out.str().find("Bots spawned (own player named by the server): 2\n"), std::string::npos) << out.str();
}

} // namespace
