/*
 * Checks that CGTAServer::LoadConfig turns an XML configuration into server state: the chosen game
 * with its constants and vehicle colours, defaults, console variables, rules, password, start list
 * and minimum client version. It also checks the game events a freshly built server registers and
 * the trainer flag given to new client machines. SetUp mounts the built-in archive before any test
 * body runs, so each load reads the same files a running server would. Tests load through the
 * fixture's Load, which writes the text to a per-process temporary file that TearDown deletes.
 */
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/TARArchive.h"
#include "Game/GTAServer.h"
#include "Game/ZAZURodero.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
// Loads a configuration through the real reader, with the built-in archive mounted as the server mounts it.
class GameServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // FromMemory may return nothing, and then no archive is mounted; any load that needs files
        // from it will fail.
        if (auto pArchive = CTARArchive::FromMemory(g_BuiltinArchive, g_BuiltinArchiveSize, true))
            m_Context.GetFileSystem()->Mount(std::move(pArchive));
        // The process id in the name keeps test processes running side by side from writing to the
        // same file. Within one test every Load reuses this path and overwrites it.
        m_Path = std::filesystem::temp_directory_path() / ("gameserver-" + std::to_string(getpid()) + ".xml");
    }
    // This overload of remove returns false for a file that was never written, so a test that
    // never called Load still tears down.
    void TearDown() override { std::filesystem::remove(m_Path); }

    bool Load(CGTAServer& server, const std::string& strConfig)
    {
        // The temporary stream is flushed and closed at the end of this statement, so LoadConfig
        // sees the whole text.
        std::ofstream(m_Path) << strConfig;
        return server.LoadConfig(m_Path.c_str());
    }

    // Declared before the servers each test creates, so the mounted file system outlives all of
    // them.
    Context m_Context;
    std::filesystem::path m_Path;
};
} // namespace

TEST_F(GameServerTest, ConfiguredGameSelectsItsDefinitionHeaderAndKeys)
{
    CGTAServer sa;
    ASSERT_TRUE(Load(sa, "<server><game>GTA:SA</game><nametags>false</nametags><logpath></logpath></server>"));
    // The name "GTA:SA" maps to game id 3.
    EXPECT_EQ(sa.m_GameId, 3);
    ASSERT_NE(sa.GetDefines().Find("WEAPON_GOLF_CLUB"), nullptr);
    // The constant's value comes from the game's header, which LoadConfig loads only after a game
    // is chosen.
    EXPECT_EQ(sa.GetDefines().Find("WEAPON_GOLF_CLUB")->GetSigned(), 2);
    EXPECT_FALSE(sa.m_bNameTags);
    // Minute duration depends on the game: 1.0 here, 2.0 for IV below.
    EXPECT_DOUBLE_EQ(sa.m_fMinuteDuration, 1.0);

    // A Lua environment of the server's VM sees the game's constants and the built-in API.
    auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(sa.GetScripting().GetVM("Lua")->CreateEnvironment("test"));
    ASSERT_NE(pEnvironment, nullptr);
    // DoString returns true only when the chunk runs without error. Vec3(3, 4, 0) has length
    // sqrt(9 + 16) = 5.
    EXPECT_TRUE(pEnvironment->DoString("assert(WEAPON_GOLF_CLUB == 2) assert(Vec3(3, 4, 0).length == 5)", "test"));
    // A failing assert makes DoString return false, which shows the first check really ran the
    // asserts.
    EXPECT_FALSE(pEnvironment->DoString("assert(WEAPON_GOLF_CLUB == 3)", "test"));
    // The environment is destroyed explicitly, before the server that created it goes out of
    // scope.
    pEnvironment->Destroy();

    CGTAServer iv;
    // The lower-case "gta:iv" is accepted, so game names are matched without regard to case.
    ASSERT_TRUE(Load(iv, "<server><game>gta:iv</game><logpath></logpath></server>"));
    EXPECT_TRUE(iv.m_bIVNativeMultiplayer);
    EXPECT_DOUBLE_EQ(iv.m_fMinuteDuration, 2.0);
    EXPECT_GT(iv.GetDefines().GetCount(), 100u);

    // A game without vehicle colours cannot start: an unknown name, or one that names a game that has none.
    CGTAServer bully;
    // Stdout is captured so the error text that the failed load prints can be searched.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Load(bully, "<server><game>bully</game><logpath></logpath></server>"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load vehicle colours!"), std::string::npos);
    // The id is already 7 even though loading failed, so the game is chosen before its vehicle
    // colours are read.
    EXPECT_EQ(bully.m_GameId, 7);
    CGTAServer unknown;
    EXPECT_FALSE(Load(unknown, "<server><game>nosuchgame</game><logpath></logpath></server>"));
    EXPECT_EQ(unknown.m_GameId, -1);
    // Only the server's own constants: no game header was loaded.
    CGTAServer unconfigured;
    // A failed load leaves only the constants an unconfigured server already has.
    EXPECT_EQ(unknown.GetDefines().GetCount(), unconfigured.GetDefines().GetCount());
    EXPECT_EQ(unknown.GetDefines().Find("WEAPON_GOLF_CLUB"), nullptr);
}

TEST_F(GameServerTest, DefaultsHoldForARootOnlyConfiguration)
{
    CGTAServer server;
    // Only an empty logpath is given, so every value below is a default.
    ASSERT_TRUE(Load(server, "<server><logpath></logpath></server>"));
    EXPECT_EQ(server.m_usPort, 22000);
    EXPECT_EQ(server.m_usHTTPPort, 22000);
    EXPECT_EQ(server.m_iMaxPlayers, 32);
    EXPECT_TRUE(server.m_bHTTPServer);
    EXPECT_FALSE(server.m_bRCon);
    // With no game element the game id is 1, and vehicle colours for model 90 are still loaded.
    EXPECT_EQ(server.m_GameId, 1);
    EXPECT_FALSE(server.GetGameManager().GetVehicleColours().FindDefinitions(90).empty());
    EXPECT_EQ(server.m_usStreamInterval, 1000);
    EXPECT_FALSE(server.m_Password.IsSet());
    // The "Version" rule exists without any rule element in the configuration.
    EXPECT_STREQ(server.GetRule("Version"), "1.7.3");
}

TEST_F(GameServerTest, CVarsRulesPasswordAndStartList)
{
    CGTAServer server;
    // The two cvars differ only in the case of their names.
    ASSERT_TRUE(Load(server, "<server><logpath></logpath><password>pw</password>"
                             "<cvar name=\"gravity\" value=\"1\"/><cvar name=\"GRAVITY\" value=\"2\"/>"
                             "<rule name=\"weather\" value=\"sunny\"/>"
                             "<resources><resource src=\"a\"/><other src=\"b\"/><resource/></resources>"
                             "<minclientversion>1.2</minclientversion></server>"));
    CVar* pGravity = server.GetCVars().Find("gravity");
    ASSERT_NE(pGravity, nullptr);
    // Lookup ignores case, and the later entry overwrote the earlier one: "2", not "1".
    EXPECT_EQ(pGravity->GetValue(), "2");
    // Variables set from the configuration cannot be changed afterwards.
    EXPECT_TRUE(pGravity->IsReadOnly());
    EXPECT_STREQ(server.GetRule("weather"), "sunny");
    EXPECT_TRUE(server.m_Password.Verify("pw"));
    EXPECT_FALSE(server.m_Password.Verify("PW"));
    // Every child of resources gives its src, whatever its tag; a child without src adds nothing.
    EXPECT_EQ(server.GetStartList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(server.IsVersionAllowed(1, 2, 0, 0));
    EXPECT_FALSE(server.IsVersionAllowed(1, 1, 9, 9));
    EXPECT_TRUE(server.IsVersionAllowed(2, 0, 0, 0));
}

// Scripts may add handlers to the game events as soon as the server exists, before anything raises them.
TEST_F(GameServerTest, GameEventsAreRegisteredWhenTheServerIsBuilt)
{
    struct SExpected
    {
        const char* szName;
        int iArguments;
        bool bCancellable;
        const char* szDescription;
    };
    const SExpected expected[] = {
        {"OnPedCrouch", 1, false, "Called when a ped starts crouching"},
        {"OnPedEnterVehicle", 3, true, "Called when a ped is entering a vehicle."},
        {"OnPedExitVehicle", 2, true, "Called when a ped is exiting a vehicle."},
        {"OnPedFall", 4, false, "Called when a ped starts falling to floor"},
        {"OnPedJump", 1, false, "Called when a ped starts jumping"},
        {"OnPedSpawn", 1, false, "Called when a ped is spawned."},
        {"OnPedUncrouch", 1, false, "Called when a ped starts uncrouching"},
        {"OnPedWasted", 5, false, "Called when a ped is wasted."},
        {"OnPickupCollected", 2, false, "Called when a pickup is collected"},
        {"OnRequestSession", 2, true, "Called when a session is requested"},
        {"OnAddIVNetworkEvent", 5, false, "Called when IV adds a network event"},
    };
    // No configuration is loaded; construction alone registers the events.
    CGTAServer server;
    for (const SExpected& event : expected)
    {
        SCOPED_TRACE(event.szName);
        CEventType* pType = server.GetEvents().GetEventType(event.szName);
        ASSERT_NE(pType, nullptr);
        EXPECT_EQ(pType->GetArgumentCount(), event.iArguments);
        EXPECT_EQ(pType->IsCancellable(), event.bCancellable);
        EXPECT_EQ(pType->GetDescription(), event.szDescription);
    }
    // The game event table and the lookup by name return the same event type object.
    EXPECT_EQ(server.GetGameEvents().Get(CGameEvents::PED_ENTER_VEHICLE),
              server.GetEvents().GetEventType("OnPedEnterVehicle"));
}

// A client may use trainers unless the "trainers" variable exists and reads as zero.
TEST_F(GameServerTest, TrainersFollowTheVariableWhenItExists)
{
    struct SCase
    {
        const char* szConfig;
        bool bTrainers;
    };
    // No variable allows trainers; "0" forbids them and "2" allows them. "no" under the name
    // "Trainers" also forbids them, so a value that is not a number reads as zero and the name is
    // matched without regard to case.
    const SCase cases[] = {
        {"", true},
        {"<cvar name=\"trainers\" value=\"0\"/>", false},
        {"<cvar name=\"trainers\" value=\"2\"/>", true},
        {"<cvar name=\"Trainers\" value=\"no\"/>", false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.szConfig);
        CGTAServer server;
        ASSERT_TRUE(Load(server, std::string("<server><logpath></logpath>") + test.szConfig + "</server>"));
        // Adopt takes over the reference NewMachine returns, so pMachine releases it at the end of
        // each case.
        Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(server.NewMachine());
        auto* pClient = dynamic_cast<ZAZURodero*>(pMachine.Get());
        ASSERT_NE(pClient, nullptr);
        EXPECT_EQ(pClient->m_bTrainers, test.bTrainers);
        // Each new client machine starts unverified, whatever the trainer setting.
        EXPECT_FALSE(pClient->m_bVerified);
    }
}
