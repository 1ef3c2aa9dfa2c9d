/*
 * Runs a game server in-process with a Lua resource that reports each game event back to the bots.
 * It checks how the server handles game packets from those bots: ped actions, vehicle entry and
 * exit, engine and state flags, wasted, pickup collection, camera interior and world state. Each
 * test sends packets, calls FlushBoth so every effect has reached both bots, and then compares
 * what each bot received and which event lines it was sent. Packets from a client that does not
 * sync the element, and packets that are cut short or carry an unknown kind, must cause no relay
 * and no event.
 */
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Game/Elements/ServerPed.h"
#include "Game/Elements/ServerPickup.h"
#include "Game/Elements/ServerVehicle.h"
#include "Game/GTAServer.h"
#include "Game/GamePacketFields.h"
#include "Game/GamePacketId.h"
#include "Game/ZAZURodero.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{
// Every game event the server raises is reported to the bots as a line of text in the network event "seen".
const char* const REPORTING_SCRIPT = R"(
    local blockEnter = false
    local function report(text) triggerNetworkEvent("seen", nil, text) end
    local function id(element) return element and tostring(element.id) or "nil" end
    addNetworkHandler("block", function(client, on) blockEnter = on end)
    addEventHandler("OnPedJump", function(event, ped) report("jump " .. id(ped)) end)
    addEventHandler("OnPedCrouch", function(event, ped) report("crouch " .. id(ped)) end)
    addEventHandler("OnPedUncrouch", function(event, ped) report("uncrouch " .. id(ped)) end)
    addEventHandler("OnPedFall", function(event, ped, a, b, c)
        report("fall " .. id(ped) .. " " .. a .. " " .. b .. " " .. c)
    end)
    addEventHandler("OnPedWasted", function(event, ped, attacker, weapon, part, client)
        report("wasted " .. id(ped) .. " " .. id(attacker) .. " " .. weapon .. " " .. part .. " " .. client.index)
    end)
    addEventHandler("OnPedEnterVehicle", function(event, ped, vehicle, driver)
        if blockEnter then event:preventDefault() end
        report("enter " .. id(ped) .. " " .. id(vehicle) .. " " .. driver)
    end)
    addEventHandler("OnPedExitVehicle", function(event, ped, vehicle)
        report("exit " .. id(ped) .. " " .. id(vehicle))
    end)
    addEventHandler("OnPickupCollected", function(event, pickup, ped)
        report("pickup " .. id(pickup) .. " " .. id(ped))
    end)
)";

// A game server in-process with the reporting script, a vehicle, two peds and a pickup that every client has, and
// two joined bots: the first syncs the vehicle, the first ped and the pickup, the second syncs the other ped.
class GamePacketsOverNetworkTest : public ::testing::Test
{
protected:
    // Each test gets its own directory, named by process id and test name, holding a resource
    // called mode whose meta.xml loads main.lua as a server script. The root is mounted into the
    // context's file system before SetUp refreshes the resources.
    GamePacketsOverNetworkTest()
        : m_Root(fs::temp_directory_path() / ("game-packets-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::create_directories(m_Root / "resources" / "mode");
        std::ofstream(m_Root / "resources" / "mode" / "meta.xml")
            << "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>";
        std::ofstream(m_Root / "resources" / "mode" / "main.lua") << REPORTING_SCRIPT;
        m_Context.GetFileSystem()->Mount(m_Root.string());
    }

    ~GamePacketsOverNetworkTest() override
    {
        // The loop is joinable only once SetUp has started it. Quitting and joining here stops the
        // server before its files are removed, and keeps a joinable std::thread from being
        // destroyed, which would call std::terminate.
        if (m_Loop.joinable())
        {
            m_Server.RequestQuit();
            m_Loop.join();
        }
        fs::remove_all(m_Root);
    }

    void SetUp() override
    {
        m_Server.m_usPort = FindFreeLoopbackPort();
        m_Server.m_bHTTPServer = false;
        m_Server.m_bMultithreaded = false;
        // The tests mark the end of what they sent with chat lines, many in a second.
        m_Server.m_Limits.m_iChatPerSecond = 0;
        // The order is classes defined, resources scanned, mode started, then server started. A
        // failed ASSERT returns from SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_Server.GetScripting().DefineAllClasses());
        m_Server.GetResourceMgr().RefreshResources(false);
        CResource* pResource = m_Server.GetResourceMgr().FindResourceByName("mode");
        ASSERT_TRUE(pResource != nullptr && pResource->Start());
        ASSERT_TRUE(m_Server.StartServer());
        // Elements are added after StartServer but before the loop thread exists, so no lock is
        // needed yet.
        m_pVehicle = Add<CServerVehicle>(ELEMENT_VEHICLE);
        m_pPed = Add<CServerPed>(ELEMENT_PED);
        m_pOtherPed = Add<CServerPed>(ELEMENT_PED);
        m_pPickup = Add<CServerPickup>(ELEMENT_PICKUP);
        m_Loop = std::thread([this] { m_Server.MainLoop(); });

        // Each bot joins in turn and waits for at least one create packet, so both bots have the
        // elements before syncers are assigned.
        for (auto* pBot : {&m_First, &m_Second})
        {
            CHandshake handshake;
            handshake.m_strName = pBot == &m_First ? "First" : "Second";
            ASSERT_TRUE(pBot->Join("127.0.0.1", m_Server.m_usPort, handshake));
            ASSERT_TRUE(pBot->WaitFor([&] { return pBot->CountPackets(PACKET_ELEMENT_CREATE) > 0; }));
        }
        // The loop now runs on its own thread, so syncers are assigned under the process lock: the
        // vehicle, the first ped and the pickup go to the first bot, and the other ped to the
        // second.
        CLockable::CLock lock(m_Server.GetProcessLock());
        CNetMachine* pFirst = m_Server.GetMachines().GetMachine(Index(m_First));
        CNetMachine* pSecond = m_Server.GetMachines().GetMachine(Index(m_Second));
        for (CNetObject* pElement : std::initializer_list<CNetObject*>{m_pVehicle, m_pPed, m_pPickup})
            pElement->SetSyncer(pFirst, true);
        m_pOtherPed->SetSyncer(pSecond, true);
    }

    template <typename T> T* Add(int32_t iType)
    {
        auto* pElement = static_cast<T*>(m_Server.GetGameManager().Create(iType));
        pElement->SetDimension(-1);
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
        m_Server.GetObjectMgr().RegisterNetObject(pElement);
        pElement->Release();
        // The pointer is returned after Release and is used by the tests while the element stays
        // registered.
        return pElement;
    }

    // The client index the server gave the bot when accepting it; it is used to look up the bot's
    // machine and to compare syncer values.
    static int Index(const CTestClient& bot) { return static_cast<int>(bot.GetAccepted()->m_uiClientIndex); }

    template <typename... Fields> static bool Send(CTestClient& bot, uint32_t uiId, const Fields&... fields)
    {
        // The fields follow uiId in the order passed, matching the order of the expected relayed
        // fields; leaving trailing fields out makes a packet cut short.
        return bot.SendPacket(GamePacketFields::Make(uiId, fields...));
    }

    // Sends a chat line from the bot and waits until the other bot has it: whatever the server sent the other bot
    // because of the bot's earlier packets arrived before it.
    void Flush(CTestClient& from, CTestClient& to)
    {
        // The counter makes each marker unique, so a line from an earlier flush cannot end this
        // wait.
        const std::string strMarker = "marker " + std::to_string(++m_iMarker);
        ASSERT_TRUE(from.SendChat(strMarker));
        ASSERT_TRUE(to.WaitFor(
            [&]
            {
                // The sender is updated on each poll so it keeps being serviced while the receiver
                // waits.
                from.Update();
                for (const SChatMessage& message : to.GetChat())
                {
                    // The marker is matched as a substring, so the chat line may carry other text
                    // around it.
                    if (message.m_strText.find(strMarker) != std::string::npos)
                        return true;
                }
                return false;
            }));
    }
    // Both bots have everything that the packets sent so far caused.
    void FlushBoth()
    {
        // Both directions are needed because one flush covers only what the sending bot caused,
        // and the tests send from both bots.
        Flush(m_First, m_Second);
        Flush(m_Second, m_First);
    }

    static std::vector<std::string> Seen(const CTestClient& bot)
    {
        // The text of each "seen" network event the bot got, in arrival order; events with another
        // name or a different argument count are skipped.
        std::vector<std::string> seen;
        for (const auto& packet : bot.GetPackets())
        {
            if (packet.m_uiId != PACKET_NETWORK_EVENT)
                continue;
            auto event = CPacketDecoder::NetworkEvent(packet.m_Payload);
            if (event && event->m_strName == "seen" && event->m_Arguments.size() == 1)
                seen.push_back(event->m_Arguments[0].m_strValue);
        }
        return seen;
    }

    static std::vector<SGamePacket> Received(const CTestClient& bot, uint32_t uiId)
    {
        std::vector<SGamePacket> received;
        for (const auto& packet : bot.GetPackets())
        {
            if (packet.m_uiId != uiId)
                continue;
            auto decoded = CPacketDecoder::GamePacket(uiId, packet.m_Payload);
            // Every packet with the id must decode; a failure is recorded, but the packets that
            // did decode are still returned.
            EXPECT_TRUE(decoded.has_value()) << uiId;
            if (decoded)
                received.push_back(*decoded);
        }
        return received;
    }

    void ClearBoth()
    {
        // Dropping the recorded packets keeps later checks from seeing what earlier steps caused.
        m_First.ClearPackets();
        m_Second.ClearPackets();
    }

    Context m_Context;
    fs::path m_Root;
    CGTAServer m_Server;
    std::thread m_Loop;
    CTestClient m_First;
    CTestClient m_Second;
    CServerVehicle* m_pVehicle = nullptr;
    CServerPed* m_pPed = nullptr;
    CServerPed* m_pOtherPed = nullptr;
    CServerPickup* m_pPickup = nullptr;
    int m_iMarker = 0;
};

// Builds an expected decoded packet; integer fields are compared as int64_t whatever width they
// were sent with.
SGamePacket GameFields(std::initializer_list<GameField> fields)
{
    return SGamePacket{std::vector<GameField>(fields)};
}
} // namespace

TEST_F(GamePacketsOverNetworkTest, PedPacketsCountOnlyFromTheSyncerAndReachTheOthers)
{
    const int32_t iPed = m_pPed->GetId();
    // The decoder returns integer fields as int64_t, so the expected fields use this widened copy
    // of the ped id.
    const int64_t iPed64 = iPed;
    struct SCase
    {
        const char* szName;
        uint32_t uiId;
        std::function<bool(CTestClient&)> send;
        SGamePacket relayed;
        const char* szEvent;
    };
    const std::string strPed = std::to_string(iPed);
    // Each case gives the packet id, how to send it, the fields the other bot should get, and the
    // event line, with %d filled by the ped id; nullptr means the packet raises no script event.
    // In fall, the uint8 250 is relayed as 250 but reported as -6 (250 - 256) in the event line.
    const SCase cases[] = {
        {"fall", PACKET_PED_FALL,
         [&](CTestClient& bot) { return Send(bot, PACKET_PED_FALL, iPed, int32_t{-5}, int32_t{7}, uint8_t{250}); },
         GameFields({iPed64, int64_t{-5}, int64_t{7}, int64_t{250}}), "fall %d -5 7 -6"},
        {"jump", PACKET_PED_JUMP, [&](CTestClient& bot) { return Send(bot, PACKET_PED_JUMP, iPed); },
         GameFields({iPed64}), "jump %d"},
        {"crouch", PACKET_PED_CROUCH, [&](CTestClient& bot) { return Send(bot, PACKET_PED_CROUCH, iPed); },
         GameFields({iPed64}), "crouch %d"},
        {"uncrouch", PACKET_PED_UNCROUCH, [&](CTestClient& bot) { return Send(bot, PACKET_PED_UNCROUCH, iPed); },
         GameFields({iPed64}), "uncrouch %d"},
        {"relay A", PACKET_PED_RELAY_A,
         [&](CTestClient& bot) { return Send(bot, PACKET_PED_RELAY_A, iPed, uint8_t{3}, int32_t{-1}, int32_t{9}); },
         GameFields({iPed64, int64_t{3}, int64_t{-1}, int64_t{9}}), nullptr},
        {"relay B", PACKET_PED_RELAY_B,
         [&](CTestClient& bot) { return Send(bot, PACKET_PED_RELAY_B, iPed, uint8_t{4}); },
         GameFields({iPed64, int64_t{4}}), nullptr},
        {"relay C", PACKET_PED_RELAY_C,
         [&](CTestClient& bot) { return Send(bot, PACKET_PED_RELAY_C, iPed, uint8_t{5}); },
         GameFields({iPed64, int64_t{5}}), nullptr},
        {"relay D", PACKET_PED_RELAY_D,
         [&](CTestClient& bot)
         { return Send(bot, PACKET_PED_RELAY_D, iPed, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}); },
         GameFields({iPed64, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}}), nullptr},
        {"relay E single", PACKET_PED_RELAY_E,
         [&](CTestClient& bot) { return Send(bot, PACKET_PED_RELAY_E, uint8_t{1}, iPed, 2.0f); },
         GameFields({int64_t{1}, iPed64, 2.0f}), nullptr},
        {"relay E vectors", PACKET_PED_RELAY_E,
         [&](CTestClient& bot) {
             return Send(bot, PACKET_PED_RELAY_E, uint8_t{2}, iPed, CVector3D{1, 2, 3}, CVector3D{4, 5, 6}, 0.5f);
         },
         GameFields({int64_t{2}, iPed64, CVector3D{1, 2, 3}, CVector3D{4, 5, 6}, 0.5f}), nullptr},
        {"relay F", PACKET_PED_RELAY_F, [&](CTestClient& bot) { return Send(bot, PACKET_PED_RELAY_F, iPed); },
         GameFields({iPed64}), nullptr},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.szName);
        // Cleared each round so the checks see only this case's packets.
        ClearBoth();
        // From a client that does not sync the ped: nothing is relayed and no event is raised.
        ASSERT_TRUE(test.send(m_Second));
        FlushBoth();
        EXPECT_TRUE(Received(m_First, test.uiId).empty());
        EXPECT_TRUE(Seen(m_First).empty());

        // From the syncer: the other client gets the same fields, the sender nothing; the event came first.
        ASSERT_TRUE(test.send(m_First));
        FlushBoth();
        EXPECT_EQ(Received(m_Second, test.uiId), std::vector<SGamePacket>{test.relayed});
        EXPECT_TRUE(Received(m_First, test.uiId).empty());
        if (test.szEvent != nullptr)
        {
            char szExpected[64];
            // Fills the ped id into the case's %d.
            snprintf(szExpected, sizeof(szExpected), test.szEvent, iPed);
            EXPECT_EQ(Seen(m_Second), std::vector<std::string>{szExpected});
        }
        else
            EXPECT_TRUE(Seen(m_Second).empty());
    }

    // Relay E outside 0 < v <= 2 and of an unknown kind is ignored even from the syncer; packets cut short too.
    ClearBoth();
    for (float fValue : {0.0f, -1.0f, 2.5f})
        Send(m_First, PACKET_PED_RELAY_E, uint8_t{1}, iPed, fValue);
    Send(m_First, PACKET_PED_RELAY_E, uint8_t{3}, iPed, 1.0f);
    // Kind 2 with only one vector before the float is cut short.
    Send(m_First, PACKET_PED_RELAY_E, uint8_t{2}, iPed, CVector3D{1, 2, 3}, 1.0f);
    // A fall packet missing its third value.
    Send(m_First, PACKET_PED_FALL, iPed, int32_t{1}, int32_t{2});
    // A relay D packet one byte short.
    Send(m_First, PACKET_PED_RELAY_D, iPed, uint8_t{1}, uint8_t{2}, uint8_t{3});
    FlushBoth();
    EXPECT_TRUE(Received(m_Second, PACKET_PED_RELAY_E).empty());
    EXPECT_TRUE(Received(m_Second, PACKET_PED_FALL).empty());
    EXPECT_TRUE(Received(m_Second, PACKET_PED_RELAY_D).empty());
    EXPECT_TRUE(Seen(m_Second).empty());
}

TEST_F(GamePacketsOverNetworkTest, VehicleRequestsFollowTheEventsAndMoveTheSyncer)
{
    const int32_t iPed = m_pPed->GetId();
    const int32_t iOther = m_pOtherPed->GetId();
    const int32_t iVehicle = m_pVehicle->GetId();

    // An exit for a ped in no vehicle does nothing.
    Send(m_First, PACKET_PED_VEHICLE_REQUEST, iPed, uint8_t{1});
    FlushBoth();
    EXPECT_TRUE(Received(m_Second, PACKET_PED_VEHICLE_REQUEST).empty());
    EXPECT_TRUE(Seen(m_Second).empty());

    // A prevented entry leaves the vehicle's syncer and sends nothing.
    m_Second.SendNetworkEvent("block", {CWireValue::Boolean(true)});
    // The second bot syncs the other ped, so this request passes the sender check and reaches the
    // event.
    Send(m_Second, PACKET_PED_VEHICLE_REQUEST, iOther, uint8_t{2}, iVehicle);
    FlushBoth();
    // The event still fires and reports driver as 1 for kind 2, yet the entry is not carried out.
    EXPECT_EQ(Seen(m_Second),
              std::vector<std::string>{"enter " + std::to_string(iOther) + " " + std::to_string(iVehicle) + " 1"});
    EXPECT_TRUE(Received(m_First, PACKET_PED_VEHICLE_REQUEST).empty());
    {
        CLockable::CLock lock(m_Server.GetProcessLock());
        // The vehicle keeps the syncer it was given in SetUp, the first bot.
        EXPECT_EQ(m_pVehicle->GetSyncer()->m_iIndex, Index(m_First));
    }

    // Allowed, as a passenger: the vehicle goes to the ped's syncer, and every client with the ped hears of it.
    ClearBoth();
    m_Second.SendNetworkEvent("block", {CWireValue::Boolean(false)});
    // Kind 3 for the other ped, sent by its syncer with blocking turned off.
    Send(m_Second, PACKET_PED_VEHICLE_REQUEST, iOther, uint8_t{3}, iVehicle);
    // Not from the ped's syncer, and about a vehicle that does not exist: nothing.
    Send(m_First, PACKET_PED_VEHICLE_REQUEST, iOther, uint8_t{2}, iVehicle);
    Send(m_Second, PACKET_PED_VEHICLE_REQUEST, iOther, uint8_t{2}, int32_t{9999});
    FlushBoth();
    // Both bots get the entry with the fields as sent, the sending bot included.
    const SGamePacket entered = GameFields({int64_t{iOther}, int64_t{3}, int64_t{iVehicle}});
    EXPECT_EQ(Received(m_First, PACKET_PED_VEHICLE_REQUEST), std::vector<SGamePacket>{entered});
    EXPECT_EQ(Received(m_Second, PACKET_PED_VEHICLE_REQUEST), std::vector<SGamePacket>{entered});
    // The last syncer packet on the first bot moves the vehicle to the second bot, which syncs the
    // other ped.
    auto syncer = m_First.DecodeLast(PACKET_ELEMENT_SYNCER, CPacketDecoder::ElementValue);
    ASSERT_TRUE(syncer.has_value());
    EXPECT_EQ(syncer->m_iId, iVehicle);
    EXPECT_EQ(syncer->m_iValue, Index(m_Second));

    // An exit of a ped that is in a vehicle raises the event and is announced.
    ClearBoth();
    {
        // Seats the first ped on the server, under the lock because the loop thread is running.
        CLockable::CLock lock(m_Server.GetProcessLock());
        m_pPed->SetVehicleEnteringState(m_pVehicle, 0, VEHICLE_ENTERING_INSIDE);
    }
    Send(m_First, PACKET_PED_VEHICLE_REQUEST, iPed, uint8_t{1});
    // Kind 7 is not acted on, so only the kind-1 exit is relayed and reported.
    Send(m_First, PACKET_PED_VEHICLE_REQUEST, iPed, uint8_t{7});
    FlushBoth();
    EXPECT_EQ(Seen(m_Second),
              std::vector<std::string>{"exit " + std::to_string(iPed) + " " + std::to_string(iVehicle)});
    EXPECT_EQ(Received(m_Second, PACKET_PED_VEHICLE_REQUEST),
              std::vector<SGamePacket>{GameFields({int64_t{iPed}, int64_t{1}})});
}

TEST_F(GamePacketsOverNetworkTest, VehicleWastedPickupAndCameraPacketsCheckTheirSender)
{
    const int32_t iPed = m_pPed->GetId();
    const int32_t iVehicle = m_pVehicle->GetId();
    const std::string strPed = std::to_string(iPed);

    // Engine and state flag: only the vehicle's syncer; an unchanged value or a packet cut short sends nothing.
    Send(m_Second, PACKET_VEHICLE_ENGINE, iVehicle, uint8_t{1});
    Send(m_Second, PACKET_VEHICLE_STATE_FLAG, iVehicle, uint8_t{1});
    // Cut short: the value byte is missing.
    Send(m_First, PACKET_VEHICLE_ENGINE, iVehicle);
    Send(m_First, PACKET_VEHICLE_STATE_FLAG, iVehicle, uint8_t{0});
    FlushBoth();
    EXPECT_TRUE(Received(m_Second, PACKET_VEHICLE_ENGINE).empty());
    EXPECT_TRUE(Received(m_Second, PACKET_VEHICLE_STATE_FLAG).empty());
    // A value of 9 is relayed as 1 to both bots, the sender included, and leaves the engine on, as
    // checked at the end.
    Send(m_First, PACKET_VEHICLE_ENGINE, iVehicle, uint8_t{9});
    Send(m_First, PACKET_VEHICLE_STATE_FLAG, iVehicle, uint8_t{9});
    FlushBoth();
    for (CTestClient* pBot : {&m_First, &m_Second})
    {
        EXPECT_EQ(Received(*pBot, PACKET_VEHICLE_ENGINE),
                  std::vector<SGamePacket>{GameFields({int64_t{iVehicle}, int64_t{1}})});
        EXPECT_EQ(Received(*pBot, PACKET_VEHICLE_STATE_FLAG),
                  std::vector<SGamePacket>{GameFields({int64_t{iVehicle}, int64_t{1}})});
    }

    // Wasted: from the ped's syncer only, with the attacker when it exists.
    Send(m_Second, PACKET_PED_WASTED, iPed, iVehicle, uint8_t{22}, uint8_t{3});
    // The part byte is missing, so the packet is cut short and dropped.
    Send(m_First, PACKET_PED_WASTED, iPed, iVehicle, uint8_t{22});
    // Attacker -1 names no element, so the event line reports nil for it.
    Send(m_First, PACKET_PED_WASTED, iPed, int32_t{-1}, uint8_t{22}, uint8_t{3});
    // The vehicle is the attacker, with weapon 0 and part 9; the event line ends with the first
    // bot's client index.
    Send(m_First, PACKET_PED_WASTED, iPed, iVehicle, uint8_t{0}, uint8_t{9});
    // Pickup: the pickup's syncer, and a ped that exists.
    Send(m_Second, PACKET_PICKUP_COLLECTED, m_pPickup->GetId(), iPed);
    // Ped 9999 does not exist.
    Send(m_First, PACKET_PICKUP_COLLECTED, m_pPickup->GetId(), int32_t{9999});
    // Only the pickup's syncer is checked, so the other ped, synced by the second bot, may still
    // collect it.
    Send(m_First, PACKET_PICKUP_COLLECTED, m_pPickup->GetId(), m_pOtherPed->GetId());
    // The camera interior is kept per sending machine; the first bot's packet carries no byte, so
    // its value stays 0.
    Send(m_Second, PACKET_CAMERA_INTERIOR, uint8_t{12});
    Send(m_First, PACKET_CAMERA_INTERIOR);
    FlushBoth();
    // Only the three accepted packets raised events, in the order they were sent, and no wasted
    // packet is relayed to the other bot.
    EXPECT_EQ(Seen(m_Second),
              (std::vector<std::string>{
                  "wasted " + strPed + " nil 22 3 " + std::to_string(Index(m_First)),
                  "wasted " + strPed + " " + std::to_string(iVehicle) + " 0 9 " + std::to_string(Index(m_First)),
                  "pickup " + std::to_string(m_pPickup->GetId()) + " " + std::to_string(m_pOtherPed->GetId())}));
    EXPECT_TRUE(Received(m_Second, PACKET_PED_WASTED).empty());
    // Held to the end of the test body and released before the fixture destructor stops the loop.
    CLockable::CLock lock(m_Server.GetProcessLock());
    EXPECT_TRUE(m_pPed->m_bWasted);
    EXPECT_TRUE(m_pVehicle->m_bEngine);
    // Both machines must be of the class that holds m_ucCameraInterior; the ASSERT below stops the
    // test if either cast fails.
    auto* pSecond = dynamic_cast<ZAZURodero*>(m_Server.GetMachines().GetMachine(Index(m_Second)));
    auto* pFirst = dynamic_cast<ZAZURodero*>(m_Server.GetMachines().GetMachine(Index(m_First)));
    ASSERT_TRUE(pFirst != nullptr && pSecond != nullptr);
    EXPECT_EQ(pSecond->m_ucCameraInterior, 12);
    EXPECT_EQ(pFirst->m_ucCameraInterior, 0);
}

TEST_F(GamePacketsOverNetworkTest, WorldStateArrivesOnJoinAndChangesReachJoinedBots)
{
    // The join sent the world in order, the bridge included for the first game.
    std::vector<uint32_t> world;
    // Collects the ids in the range PACKET_CLOCK to PACKET_MINUTE_DURATION that decode as game
    // packets, in arrival order.
    for (const auto& packet : m_First.GetPackets())
    {
        if (packet.m_uiId >= PACKET_CLOCK && packet.m_uiId <= PACKET_MINUTE_DURATION &&
            CPacketDecoder::GamePacket(packet.m_uiId, packet.m_Payload))
            world.push_back(packet.m_uiId);
    }
    ASSERT_GE(world.size(), 5u);
    // Any later world packets are cut off, so only the first five from the join are compared in
    // order.
    world.resize(5);
    EXPECT_EQ(world, (std::vector<uint32_t>{PACKET_MINUTE_DURATION, PACKET_CLOCK, PACKET_WEATHER, PACKET_TIMER,
                                            PACKET_SSV_BRIDGE}));

    ClearBoth();
    {
        CLockable::CLock lock(m_Server.GetProcessLock());
        // Changed under the lock while the loop runs; hour 29 goes out as 5 in the clock packet
        // (29 - 24).
        m_Server.GetWorld().SetHour(29);
        m_Server.GetWorld().ForceWeather(9);
    }
    for (CTestClient* pBot : {&m_First, &m_Second})
    {
        // Waits for the weather change; the clock was changed first and is read only once the
        // weather packet has arrived.
        ASSERT_TRUE(pBot->WaitFor(
            [&]
            {
                auto weather = pBot->DecodeLast(PACKET_WEATHER, [](auto payload)
                                                { return CPacketDecoder::GamePacket(PACKET_WEATHER, payload); });
                return weather && *weather == GameFields({int64_t{1}, int64_t{9}});
            }));
        auto clock = pBot->DecodeLast(PACKET_CLOCK,
                                      [](auto payload) { return CPacketDecoder::GamePacket(PACKET_CLOCK, payload); });
        ASSERT_TRUE(clock.has_value());
        EXPECT_EQ(clock->Int(0), 5);
    }
}
