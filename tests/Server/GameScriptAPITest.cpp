/*
 * Exercises the game scripting API end to end: each test writes a Lua script into a resource named
 * "mode", starts it in an in-process server and reads back what the shared prelude collected in
 * the server rule "failures", where an empty string means every check passed. Most tests only call
 * Run, which sets the game id, defines the script classes and starts the resource synchronously.
 * The last test also calls Serve to run the main loop on a thread and joins a bot client. It then
 * reads rules under the process lock through Rule while script handlers run on that thread, and
 * decodes the packets the bot received.
 */
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Game/GTAServer.h"
#include "Game/GamePacketId.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "support/FreePort.h"
#include "support/JoinBot.h"
#include "support/ResourceTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{
// Checks that game scripts share: failures are collected by name and handed back through the rule "failures" once
// the script has run to its end.
constexpr const char* PRELUDE = R"(
failures = {}
function check(name, ok)
    if not ok then failures[#failures + 1] = name end
end
function expectError(name, fn, message)
    local ok, err = pcall(fn)
    if ok then
        failures[#failures + 1] = name .. ": no error"
    elseif not string.find(tostring(err), message, 1, true) then
        failures[#failures + 1] = name .. ": " .. tostring(err)
    end
end
function near(a, b) return math.abs(a - b) < 0.0001 end
function finish() server.setRule("failures", table.concat(failures, "\n")) end
)";

// A game server in-process (not listening) whose resource "mode" runs the prelude and one script.
class GameScriptAPITest : public ::testing::Test, public ResourceTree
{
protected:
    // The ResourceTree base is constructed before this body runs, so m_Root is ready to mount.
    // m_Context is declared before m_Server, so it exists first and outlives it.
    GameScriptAPITest() { m_Context.GetFileSystem()->Mount(m_Root.string()); }

    // The failures the script reported, or a note that it never finished.
    std::string Run(const std::string& strScript, int32_t iGame = 1)
    {
        // finish() is appended after the test's script, so the rule is set only if every statement
        // before it ran without a Lua error. An error anywhere leaves it unset, and Run reports
        // "script did not finish". Because expectError uses a plain string.find, an empty expected
        // message matches any error text.
        AddResource("mode", Script("main.lua"), {{"main.lua", std::string(PRELUDE) + strScript + "\nfinish()\n"}});
        // The game id goes both on the server and into its game manager before the classes are
        // defined. The test run with id 2 relies on this to change what model 124 creates.
        m_Server.m_GameId = iGame;
        m_Server.GetGameManager().SetGameId(iGame);
        // Reported as a message of its own, so the test's comparison with "" fails and shows the
        // cause.
        if (!m_Server.GetScripting().DefineAllClasses())
            return "classes not defined";
        // Rescans the mounted tree so the resource just written can be found by name.
        m_Server.GetResourceMgr().RefreshResources(false);
        m_pResource = m_Server.GetResourceMgr().FindResourceByName("mode");
        // Start must run main.lua at once, because the rule is read straight after it with no loop
        // running. A missing resource and a failed start are reported apart from script failures.
        if (m_pResource == nullptr || !m_pResource->Start())
            return "resource did not start";
        // No lock is taken here because no main-loop thread exists yet during Run; later reads go
        // through Rule.
        const char* szFailures = m_Server.GetRule("failures");
        // GetRule gives a C string or null; the string is copied into the returned std::string.
        return szFailures != nullptr ? szFailures : "script did not finish";
    }

    // Starts listening and runs the main loop on a thread until the test ends.
    bool Serve()
    {
        // A fresh loopback port for each test avoids depending on a fixed port being free.
        m_Server.m_usPort = FindFreeLoopbackPort();
        // Only the game port is needed by the bot client.
        m_Server.m_bHTTPServer = false;
        if (!m_Server.StartServer())
            return false;
        // The lambda captures this, so the destructor must stop and join this thread before
        // m_Server is destroyed.
        m_Loop = std::thread([this] { m_Server.MainLoop(); });
        return true;
    }

    // A rule that a script sets later, read under the process lock.
    std::optional<std::string> Rule(const char* szName)
    {
        // Script handlers run on the main-loop thread, so the rule table is read while holding the
        // same process lock.
        CLockable::CLock lock(m_Server.GetProcessLock());
        const char* szValue = m_Server.GetRule(szName);
        // The value is copied while the lock is held, so it stays valid after release. An unset
        // rule gives nullopt, which lets a wait tell "not yet" from an empty failure list.
        return szValue != nullptr ? std::optional<std::string>(szValue) : std::nullopt;
    }

    // The destructor body runs before the members are destroyed, so the loop stops while m_Server
    // still exists.
    ~GameScriptAPITest() override
    {
        // Only Serve starts the thread; tests that call Run alone leave it unjoinable and skip the
        // quit request.
        if (m_Loop.joinable())
        {
            // The quit request comes first so MainLoop can return before join waits on it.
            m_Server.RequestQuit();
            m_Loop.join();
        }
    }

    Context m_Context;
    CGTAServer m_Server;
    // Set by Run and null until the resource is found; the stop test uses it after the script has
    // run.
    CResource* m_pResource = nullptr;
    std::thread m_Loop;
};

// Each constant is compared with its global through _ENV, so a missing name reads as nil and is
// listed as "NAME = nil". The count check catches the table gaining or losing entries.
// ELEMENT_MARKER must stay undefined even though getMarkers exists.
TEST_F(GameScriptAPITest, ConstantsHaveTheirValues)
{
    EXPECT_EQ(Run(R"(
        local constants = {
            INVALID_NETWORK_ID = -1, INVALID_CLIENT_ID = -1,
            CHAT_TYPE_NONE = 0, CHAT_TYPE_CHAT = 1, CHAT_TYPE_INFO = 2, CHAT_TYPE_DEBUG = 3,
            DISCONNECT_TIMEOUT = 0, DISCONNECT_FULL = 1, DISCONNECT_UNSUPPORTEDCLIENT = 2,
            DISCONNECT_UNSUPPORTEDENGINE = 3, DISCONNECT_WRONGPASSWORD = 4, DISCONNECT_UNSUPPORTEDEXECUTABLE = 5,
            DISCONNECT_GRACEFUL = 6, DISCONNECT_BANNED = 7, DISCONNECT_FAILED = 8, DISCONNECT_INVALIDNICKNAME = 9,
            DISCONNECT_CRASH = 10, DISCONNECT_PUBLICKEYMISMATCH = 11, DISCONNECT_NICKNAMEINUSE = 12,
            DISCONNECT_KICKED = 13, DISCONNECT_ANTICHEAT = 14,
            SERVER_VERSION_MAJOR = 1, SERVER_VERSION_MINOR = 7, SERVER_VERSION_PATCH = 3,
            GAME_UNKNOWN = 0, GAME_GTA_III = 1, GAME_GTA_VC = 2, GAME_GTA_SA = 3, GAME_GTA_IV = 5,
            GAME_GTA_IV_EFLC = 5, GAME_BULLY = 7, GAME_MAFIA_ONE = 10, GAME_MAFIA_TWO = 11, GAME_MAFIA_THREE = 12,
            GAME_MAFIA_ONE_DE = 13,
            ELEMENT_ELEMENT = 0, ELEMENT_TRANSFORMABLE = 2, ELEMENT_ENTITY = 6, ELEMENT_PHYSICAL = 14,
            ELEMENT_PED = 30, ELEMENT_PLAYER = 94, ELEMENT_VEHICLE = 142, ELEMENT_BLIP = 258, ELEMENT_OBJECT = 526,
            ELEMENT_BUILDING = 1030, ELEMENT_TRAIN = 2190, ELEMENT_PICKUP = 4098, ELEMENT_DUMMY = 16386,
        }
        local count = 0
        for name, value in pairs(constants) do
            count = count + 1
            check(name .. " = " .. tostring(_ENV[name]), _ENV[name] == value)
        end
        check("48 constants", count == 48)
        check("no marker constant", ELEMENT_MARKER == nil)
    )"),
              "");
}

// Each creation function makes an element of its class, registered and owned by the calling resource; argument
// errors and invalid values are script errors.
TEST_F(GameScriptAPITest, CreationFunctionsMakeOwnedElementsOfTheirClass)
{
    // Each case builds its element in a closure, so the same checks (type, id lookup, owner,
    // position, isType) run for every class. Under game id 1, model 124 gives a train.
    // createSphere has no named constant, so its type 8194 is written out. OnPedSpawn is expected
    // for the ped and the player but not the vehicle. A blip attached to a destroyed vehicle must
    // fail with "Element no longer exists".
    EXPECT_EQ(Run(R"(
        local p = Vec3(10, 20, 30)
        local cases = {
            {"createVehicle", function() return gta.createVehicle(400, p) end, ELEMENT_VEHICLE},
            {"createVehicle train", function() return gta.createVehicle(124, p) end, ELEMENT_TRAIN},
            {"createPed", function() return gta.createPed(7, p) end, ELEMENT_PED},
            {"createPlayer", function() return game.createPlayer(8, p) end, ELEMENT_PLAYER},
            {"createObject", function() return gta.createObject(1000, p) end, ELEMENT_OBJECT},
            {"createBuilding", function() return gta.createBuilding(1001, p) end, ELEMENT_BUILDING},
            {"createBlip", function() return gta.createBlip(3, p) end, ELEMENT_BLIP},
            {"createPickup", function() return gta.createPickup(1240, p, 3) end, ELEMENT_PICKUP},
            {"createSphere", function() return gta.createSphere(p, 5.0) end, 8194},
            {"createDummyElement", function() return gta.createDummyElement(p) end, ELEMENT_DUMMY},
        }
        for _, case in ipairs(cases) do
            local name, element = case[1], case[2]()
            check(name .. " type", element.type == case[3])
            check(name .. " registered", element.id ~= INVALID_NETWORK_ID and getElementFromId(element.id) == element)
            check(name .. " owned", element.resource == thisResource)
            check(name .. " position", element.position.x == 10 and element.position.z == 30)
            check(name .. " isType", element:isType(case[3]))
        end

        local spawned = {}
        addEventHandler("OnPedSpawn", function(event, ped) spawned[#spawned + 1] = ped.type end)
        gta.createPed(7)
        gta.createPlayer(8)
        gta.createVehicle(400)
        check("OnPedSpawn for peds and players only", #spawned == 2 and spawned[1] == ELEMENT_PED and spawned[2] == ELEMENT_PLAYER)
        check("default position", gta.createObject(5).position.x == 0)

        local car = gta.createVehicle(400)
        check("vehicle model", car.modelIndex == 400)
        local blip = gta.createBlipAttachedTo(car, 0, 3, 0xFF0000FF, false, true)
        check("attached blip parent", blip.parent == car)
        check("attached blip position", blip.position.x == car.position.x)
        check("default pickup type", gta.createPickup(1240).type == ELEMENT_PICKUP)

        local errors = {
            {"createVehicle model", function() gta.createVehicle("car") end, "Expected"},
            {"createVehicle position", function() gta.createVehicle(400, "here") end, "Expected"},
            {"createBlip without position", function() gta.createBlip(3) end, ""},
            {"createBlipAttachedTo non-element", function() gta.createBlipAttachedTo(thisResource, 1) end, "Expected"},
            {"createPickup type 0", function() gta.createPickup(1240, p, 0) end, "Pickup type 0 is invalid"},
            {"createSphere radius", function() gta.createSphere(p, "big") end, "Expected"},
            {"createDummyElement", function() gta.createDummyElement() end, ""},
        }
        for _, case in ipairs(errors) do expectError(case[1], case[2], case[3]) end

        local gone = gta.createVehicle(400)
        destroyElement(gone)
        expectError("blip on destroyed element", function() gta.createBlipAttachedTo(gone, 1) end,
                    "Element no longer exists")
    )"),
              "");
}

// This pairs with the train case above: the same model under game id 2 makes an ordinary vehicle.
TEST_F(GameScriptAPITest, TrainsOnlyForModel124OfTheFirstGame)
{
    EXPECT_EQ(Run(R"(
        check("vice city 124 is a vehicle", gta.createVehicle(124).type == ELEMENT_VEHICLE)
    )",
                  2),
              "");
}

// Entities, physicals and peds: properties read and write what they stand for; read-only ones refuse writes;
// natives on a destroyed element are script errors.
TEST_F(GameScriptAPITest, EntityAndPedMembers)
{
    // Writes are checked by reading them back. Heading 1.5 is compared with near(), and position z
    // must stay 3. Setting skin also changes modelIndex. giveWeapon with true as its third
    // argument makes weapon 2 current, and a later giveWeapon(3, 10) without it leaves weapon 2
    // current. Warping into nil takes the ped out of the vehicle. A Ped member called with an
    // object as self fails with "Ped expected for 'this'". After destroyElement, every property,
    // setter and method fails with "Element no longer exists".
    EXPECT_EQ(Run(R"(
        local object = gta.createObject(1000, Vec3(1, 2, 3))
        object.modelIndex = 1001
        check("modelIndex", object.modelIndex == 1001)
        object.interior = 4
        check("interior", object.interior == 4)
        object.heading = 1.5
        check("heading", near(object.heading, 1.5))
        check("heading keeps position", object.position.z == 3)
        local m = object.matrix
        object.matrix = m
        check("matrix", object.position.x == 1)
        object.velocity = Vec3(1, 0, 0)
        object.turnVelocity = Vec3(0, 0, 2)
        check("velocity", object.velocity.x == 1 and object.turnVelocity.z == 2)

        local ped = gta.createPed(7, Vec3(0, 0, 0))
        ped.skin = 9
        check("skin", ped.skin == 9 and ped.modelIndex == 9)
        check("health", ped.health == 100)
        check("armour", ped.armour == 0)
        check("weapon state", ped.weapon == 0 and ped.weaponAmmunition == 0 and ped.weaponClipAmmunition == 0 and ped.weaponState == 0)
        check("not in a vehicle", ped.vehicle == nil and ped.seat == -1)
        check("not entering", not ped.isEnteringVehicle and not ped.isExitingVehicle)
        ped:giveWeapon(2, 50, true)
        check("current weapon", ped.weapon == 2 and ped.weaponAmmunition == 50)
        ped:giveWeapon(3, 10)
        check("weapon kept", ped.weapon == 2)

        local car = gta.createVehicle(400)
        ped:warpIntoVehicle(car, 1)
        check("warped", ped.vehicle == car and ped.seat == 1)
        ped:removeFromVehicle()
        check("removed", ped.vehicle == nil and ped.seat == -1)
        ped:warpIntoVehicle(car, 0)
        ped:warpIntoVehicle(nil, 0)
        check("warped out with null", ped.vehicle == nil)

        local errors = {
            {"health is read-only", function() ped.health = 5 end, ""},
            {"modelIndex type", function() object.modelIndex = "x" end, "Expected"},
            {"warp into a non-vehicle", function() ped:warpIntoVehicle(object, 0) end, "Expected Vehicle for argument 1"},
            {"giveWeapon arguments", function() ped:giveWeapon(2) end, ""},
            {"ped member on an object", function() ped.giveWeapon(object, 1, 1) end, "Ped expected for 'this'"},
        }
        for _, case in ipairs(errors) do expectError(case[1], case[2], case[3]) end

        destroyElement(ped)
        local dead = {
            {"property", function() return ped.skin end},
            {"setter", function() ped.skin = 3 end},
            {"method", function() ped:removeFromVehicle() end},
        }
        for _, case in ipairs(dead) do
            expectError("destroyed ped " .. case[1], case[2], "Element no longer exists")
        end
        expectError("warp into a destroyed vehicle", function()
            local other = gta.createPed(7)
            destroyElement(car)
            other:warpIntoVehicle(car, 0)
        end, "Element no longer exists")
    )"),
              "");
}

// Vehicles and trains: locks, engine, colours (palette and RGB), occupants and the train's track state.
TEST_F(GameScriptAPITest, VehicleAndTrainMembers)
{
    // locked and lockedStatus read one state: true reads back as status 2, false as 1, and status
    // 6 also counts as locked, while 7 and -1 are refused. setColours with two arguments replaces
    // colours 1 and 2 and keeps 3 and 4 from the call before. The occupant check accepts nil or
    // the ped, and seats 9 and -1 give nil. A train keeps vehicle members such as engine, and a
    // car reads track as nil.
    EXPECT_EQ(Run(R"(
        local car = gta.createVehicle(400)
        car.locked = true
        check("locked", car.locked and car.lockedStatus == 2)
        car.locked = false
        check("unlocked", not car.locked and car.lockedStatus == 1)
        car.lockedStatus = 6
        check("lockedStatus", car.lockedStatus == 6 and car.locked)
        expectError("lockedStatus 7", function() car.lockedStatus = 7 end, "invalid vehicle lock status")
        expectError("lockedStatus -1", function() car.lockedStatus = -1 end, "invalid vehicle lock status")
        car.engine = true
        check("engine", car.engine)
        car.strongGrip = true
        check("strongGrip", car.strongGrip)

        car:setColours(1, 2, 3, 4)
        check("colours", car.colour1 == 1 and car.colour2 == 2 and car.colour3 == 3 and car.colour4 == 4)
        car:setColours(5, 6)
        check("two colours keep the rest", car.colour1 == 5 and car.colour2 == 6 and car.colour3 == 3 and car.colour4 == 4)
        car.colour3 = 9
        check("colour3", car.colour3 == 9)
        car:setRGBColours(0xFF0000FF, 0x00FF00FF)
        car:randomiseColours()
        car:fix()

        local ped = gta.createPed(7)
        ped:warpIntoVehicle(car, 2)
        check("no occupant until the ped's record says so", car:getOccupant(2) == nil or car:getOccupant(2) == ped)
        check("occupant outside the seats", car:getOccupant(9) == nil and car:getOccupant(-1) == nil)
        check("occupants is an array", type(car:getOccupants()) == "table")

        local train = gta.createVehicle(124)
        train.track = 2
        train.trackPosition = 12.5
        train.speed = 0.5
        train.derailed = true
        train.headlights = false
        train.taillights = false
        check("train", train.track == 2 and train.trackPosition == 12.5 and train.speed == 0.5 and train.derailed
              and not train.headlights and not train.taillights)
        check("train is a vehicle", train.engine == false)
        check("no track on a car", car.track == nil)
        expectError("setColours arguments", function() car:setColours(1) end, "")
        destroyElement(car)
        expectError("destroyed car", function() car:fix() end, "Element no longer exists")
    )"),
              "");
}

// The world's clock, weather and bridge through "gta" and its "time" namespace; clock values carry over with floor
// division both ways.
TEST_F(GameScriptAPITest, WorldClockWeatherAndBridge)
{
    // Clock writes carry into neighbouring fields with floor division. Minute -1 at 10:00 gives
    // 09:59. Hour 25 gives hour 1 and day + 1. Hour -1 then gives 23 and moves the day back to the
    // value read before. minuteDuration 0 is refused. forceWeather(4) is read back through
    // game.weather.
    EXPECT_EQ(Run(R"(
        gta.time.hour = 10
        gta.time.minute = 0
        gta.time.minute = -1
        check("minute -1 at 10:00 gives 09:59", gta.time.hour == 9 and gta.time.minute == 59)
        local day = gta.time.day
        gta.time.hour = 25
        check("hour 25 is 1 of the next day", gta.time.hour == 1 and gta.time.day == day + 1)
        gta.time.hour = -1
        check("hour -1 is 23 of the day before", gta.time.hour == 23 and gta.time.day == day)
        gta.time.second = 30
        check("second", near(gta.time.second, 30))
        gta.time.day = 5
        check("day", gta.time.day == 5)
        gta.time.minuteDuration = 2
        check("minuteDuration", gta.time.minuteDuration == 2)
        expectError("minuteDuration 0", function() gta.time.minuteDuration = 0 end, "minute duration")
        gta.weather = 3
        check("weather", gta.weather == 3)
        gta.forceWeather(4)
        check("forced weather", game.weather == 4)
        expectError("forceWeather argument", function() gta.forceWeather("rain") end, "Expected")
        gta.ssvBridgeEnabled = false
        check("bridge off", gta.ssvBridgeEnabled == false)
        gta.ssvBridgeEnabled = true
        check("bridge on", gta.ssvBridgeEnabled == true)
    )"),
              "");
    // Read from the world after Run, so forceWeather must have reached the server's own state.
    EXPECT_TRUE(m_Server.GetWorld().IsWeatherForced());
    EXPECT_EQ(m_Server.GetWorld().GetWeather(), 4);
}

// Element lists and counts include every element whose type contains the class's bits.
TEST_F(GameScriptAPITest, ElementListsAndCountsFollowTheTypeBits)
{
    // Element types are bit sets, and a list holds every element whose type has all of the class's
    // bits. A player (94 = 64 + 30) has every ped bit, so getPeds counts 2. A train (2190 = 2048 +
    // 142) counts as a vehicle, giving 2. Physical (14) is found in the ped, player, vehicle,
    // train and object, but a building (1030 = 1024 + 6) lacks bit 8, so the count is 5. The
    // sphere is the one marker. Ids from getElements must strictly increase.
    EXPECT_EQ(Run(R"(
        local before = getElementCount()
        gta.createPed(7); gta.createPlayer(8); gta.createVehicle(400); gta.createVehicle(124)
        gta.createObject(1000); gta.createBuilding(1001); gta.createBlip(1, Vec3(0, 0, 0))
        gta.createPickup(1240); gta.createSphere(Vec3(0, 0, 0)); gta.createDummyElement(Vec3(0, 0, 0))
        local expected = {
            {"getElements", "getElementCount", before + 10}, {"getPeds", "getPedCount", 2},
            {"getPlayers", "getPlayerCount", 1}, {"getVehicles", "getVehicleCount", 2},
            {"getTrains", "getTrainCount", 1}, {"getObjects", "getObjectCount", 1},
            {"getBuildings", "getBuildingCount", 1}, {"getBlips", "getBlipCount", 1},
            {"getPickups", "getPickupCount", 1}, {"getMarkers", "getMarkerCount", 1},
            {"getPhysicals", "getPhysicalCount", 5},
        }
        for _, case in ipairs(expected) do
            local list, count = _ENV[case[1]](), _ENV[case[2]]()
            check(case[1] .. " " .. #list, #list == case[3])
            check(case[2] .. " " .. count, count == case[3])
        end
        local ids = {}
        for _, element in ipairs(getElements()) do ids[#ids + 1] = element.id end
        for i = 2, #ids do check("pool order", ids[i - 1] < ids[i]) end
    )"),
              "");
}

// Server read-outs, console variables and the password.
TEST_F(GameScriptAPITest, ServerReadOutsConsoleVariablesAndPassword)
{
    // Server fields are set before Run so the script's server.* read-outs see them.
    m_Server.m_bRCon = true;
    m_Server.m_usRConPort = 23456;
    // Four parts are stored, but the script expects the read-out "1.2.3".
    m_Server.m_MinClientVersion = {1, 2, 3, 4};
    // The script reads this back as syncMethod 2.
    m_Server.m_SyncMethod = SYNC_METHOD_REPLAY;
    m_Server.m_strLogPath = "logs/x.log";
    m_Server.GetCVars().Set("locked", "1");
    // Marked read-only after being set, so server.setCVar("locked", "0") must fail and the value
    // must stay "1".
    m_Server.GetCVars().Find("locked")->SetReadOnly(true);
    // Stream distances set on the server are expected on elements created afterwards, here an
    // object and a pickup. The outcome of setPassword is checked on m_Password after the script.
    EXPECT_EQ(Run(R"(
        check("rcon", server.rcon == true and server.rconPort == 23456)
        check("minClientVersion " .. server.minClientVersion, server.minClientVersion == "1.2.3")
        check("syncMethod", server.syncMethod == 2)
        check("logPath", server.logPath == "logs/x.log")
        check("listed", server.listed == false)
        check("httpServer", type(server.httpServer) == "boolean" and type(server.httpPort) == "number")
        check("syncInterval", server.syncInterval == 30)
        check("types", type(server.httpURL) == "string" and type(server.bindIP) == "string"
              and type(server.duplicateNames) == "boolean" and type(server.syncLocalEntities) == "boolean")
        server.streamInDistance = 55
        server.pickupStreamOutDistance = 77
        check("distances", server.streamInDistance == 55 and server.pickupStreamOutDistance == 77)
        check("new elements take the distances", gta.createObject(1).streamInDistance == 55
              and gta.createPickup(1240).streamOutDistance == 77)
        expectError("read-only setting", function() server.rconPort = 1 end, "")

        check("missing cvar", server.getCVar("nothing") == nil)
        server.setCVar("mode", "fast")
        check("cvar", server.getCVar("mode") == "fast")
        expectError("read-only cvar", function() server.setCVar("locked", "0") end, "CVar locked is read-only")
        check("read-only cvar kept", server.getCVar("locked") == "1")

        check("setPassword", server.setPassword("s3cret-text") == true)
        expectError("setPassword argument", function() server.setPassword() end, "Expected")
    )"),
              "");
    EXPECT_TRUE(m_Server.m_Password.IsSet());
    // rfind from position 0 can only match at index 0, so this is a starts-with test on the stored
    // record.
    EXPECT_EQ(std::string(m_Server.m_Password.GetRecord()).rfind("b$2a$10$", 0), 0u);
    // Verify accepts the text the script set and rejects any other text.
    EXPECT_TRUE(m_Server.m_Password.Verify("s3cret-text"));
    EXPECT_FALSE(m_Server.m_Password.Verify("other"));
}

TEST_F(GameScriptAPITest, AnEmptyPasswordRemovesIt)
{
    // A password is set first so the empty setPassword has something to remove.
    ASSERT_TRUE(m_Server.m_Password.Set("old"));
    EXPECT_EQ(Run(R"(check("cleared", server.setPassword("") == true))"), "");
    // An empty string clears the password rather than setting one.
    EXPECT_FALSE(m_Server.m_Password.IsSet());
}

// What a resource creates goes when it stops.
TEST_F(GameScriptAPITest, StoppingTheResourceDestroysItsElements)
{
    // ASSERT, because a failed script would make the counts meaningless and could leave
    // m_pResource null.
    ASSERT_EQ(Run(R"(
        gta.createVehicle(400); gta.createPed(7); gta.createBlip(1, Vec3(0, 0, 0))
    )"),
              "");
    // At this point the game manager holds only the three elements the script made.
    EXPECT_EQ(m_Server.GetGameManager().GetCount(), 3u);
    // Stopping the owning resource must remove every one of them.
    ASSERT_TRUE(m_pResource->Stop(false, false));
    EXPECT_EQ(m_Server.GetGameManager().GetCount(), 0u);
}
// spawnPlayer gives the client a new player (the old one goes), created for it at once and named to it; the camera
// and trainer members reach that client alone.
TEST_F(GameScriptAPITest, SpawnedPlayersAndClientMembersReachTheClient)
{
    // The handler's checks run only when a client joins, long after finish() has set "failures".
    // So Run returning "" here only means the main script finished cleanly, and the handler copies
    // the shared failure list into its own rule "joined". spawnPlayer is called twice: the first
    // player must be destroyed, and it has no owning resource. Trainers is set to false twice.
    ASSERT_EQ(Run(R"(
        spawns = 0
        addEventHandler("OnPedSpawn", function(event, ped) spawns = spawns + 1 end)
        addEventHandler("OnPlayerJoined", function(event, client)
            spawnPlayer(client, Vec3(1, 2, 3), 1.5, 7, 2, 4)
            local first = client.player
            check("first player", first ~= nil and first.type == ELEMENT_PLAYER)
            check("skin", first.skin == 7)
            check("heading", near(first.heading, 1.5))
            check("place", first.position.z == 3 and first.interior == 2 and first.dimension == 4)
            check("syncer", first.syncer == client and first.netFlags.forcedSyncer)
            check("no resource", first.resource == nil)
            spawnPlayer(client, Vec3(4, 5, 6))
            check("second player", client.player ~= first and client.player.position.x == 4)
            check("first destroyed", getElementFromId(first.id) == nil)
            check("OnPedSpawn twice", spawns == 2)
            fadeCamera(client, true, 2.5, 255)
            gta.fadeCamera(client, false)
            client.cameraInterior = 3
            check("cameraInterior", client.cameraInterior == 3)
            client.trainers = false
            client.trainers = false
            check("trainers", client.trainers == false)
            expectError("spawnPlayer without a client", function() spawnPlayer(first, Vec3(0, 0, 0)) end, "Expected")
            expectError("fadeCamera without a flag", function() fadeCamera(client) end, "Expected")
            server.setRule("joined", table.concat(failures, "\n"))
        end)
    )"),
              "");
    // Listening starts only after Run, so the join handler is in place before any client can
    // connect.
    ASSERT_TRUE(Serve());
    auto pBot = JoinBot(m_Server.m_usPort, "Spawned");
    ASSERT_NE(pBot, nullptr);
    // Waits until the handler has set its rule and the bot holds at least one trainers packet, the
    // last message the handler sends.
    ASSERT_TRUE(pBot->WaitFor([&] { return Rule("joined").has_value() && pBot->CountPackets(PACKET_TRAINERS) > 0; }));
    // An empty string means every check inside the handler passed.
    EXPECT_EQ(Rule("joined"), "");

    // The last local-player packet names the element id the client ends up controlling.
    auto local = pBot->DecodeLast(PACKET_LOCAL_PLAYER, CPacketDecoder::LocalPlayer);
    ASSERT_TRUE(local.has_value());
    std::vector<int32_t> created;
    std::vector<int32_t> deleted;
    std::vector<std::vector<uint8_t>> fades;
    // Gathers the ids from every create and delete packet in arrival order, plus the raw payload
    // of each camera fade.
    for (const auto& packet : pBot->GetPackets())
    {
        if (packet.m_uiId == PACKET_ELEMENT_CREATE)
        {
            // value_or gives an empty vector when decoding fails, so a packet that cannot be
            // decoded adds no ids instead of ending the loop.
            for (const auto& record :
                 CPacketDecoder::ElementRecords(packet.m_Payload).value_or(std::vector<SElementRecord>{}))
                created.push_back(record.m_iId);
        }
        else if (packet.m_uiId == PACKET_ELEMENT_DELETE)
        {
            for (int32_t iId : CPacketDecoder::ElementDelete(packet.m_Payload).value_or(std::vector<int32_t>{}))
                deleted.push_back(iId);
        }
        else if (packet.m_uiId == PACKET_FADE_CAMERA)
            fades.push_back(packet.m_Payload);
    }
    // One create per spawnPlayer call is expected, and ASSERT guards the reads of created[0] and
    // created[1].
    ASSERT_EQ(created.size(), 2u) << "each player is created for its client at once";
    // Only the first player is deleted, when the second spawn replaces it.
    EXPECT_EQ(deleted, std::vector<int32_t>{created[0]});
    // The client must end up controlling the second player.
    EXPECT_EQ(*local, created[1]);

    // Builds the expected 9-byte fade payload: the in flag, then the duration float and the
    // colour, each copied as 4 raw bytes in host byte order.
    auto fade = [](uint8_t ucIn, float fSeconds, uint32_t uiColour)
    {
        std::vector<uint8_t> bytes{ucIn};
        // resize zero-fills bytes 1 to 8 before the two memcpy calls overwrite them.
        bytes.resize(9);
        std::memcpy(&bytes[1], &fSeconds, 4);
        std::memcpy(&bytes[5], &uiColour, 4);
        return bytes;
    };
    // fadeCamera(client, true, 2.5, 255) gives flag 1, 2.5 and 255. gta.fadeCamera(client, false)
    // with no more arguments is expected to send duration 1.0 and colour 0.
    EXPECT_EQ(fades, (std::vector<std::vector<uint8_t>>{fade(1, 2.5f, 255), fade(0, 1.0f, 0)}));
    ASSERT_NE(pBot->FindLast(PACKET_CAMERA_INTERIOR), nullptr);
    // cameraInterior = 3 arrives as a one-byte payload.
    EXPECT_EQ(pBot->FindLast(PACKET_CAMERA_INTERIOR)->m_Payload, std::vector<uint8_t>{3});
    EXPECT_EQ(pBot->CountPackets(PACKET_TRAINERS), 1u) << "a value that does not change is not sent";
    // The single trainers payload is one byte, 0 for false.
    EXPECT_EQ(pBot->FindLast(PACKET_TRAINERS)->m_Payload, std::vector<uint8_t>{0});
}
} // namespace
