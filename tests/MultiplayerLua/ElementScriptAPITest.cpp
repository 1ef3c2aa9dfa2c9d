/*
 * Tests the element and client scripting API of a server-mode net object manager by running Lua in
 * a real VM. The fixture points the manager at a fake transport, registers the manager's
 * functions, four element-type constants and a "test" namespace, and only then creates the VM,
 * defines every class and opens one environment. Each test adds clients and elements through
 * NetObjectFixture helpers, runs a chunk, and reads the globals it set back as strings. Network
 * effects are checked in two places: packets recorded by m_Sender, counted per machine and packet
 * id, and disconnects recorded by the fake server.
 */
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Multiplayer/NetObjectTestSupport.h"
#include "Network/NetServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
// The transport as far as clients' ping and kicks go.
class CFakeNetServer : public CNetServer
{
public:
    // Initialise always succeeds and the other overrides do nothing, so no socket is ever opened;
    // only Disconnect and GetLastPing produce anything tests look at.
    bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded) override { return true; }
    void SetPeerLimits(size_t, size_t) override {}
    // Each kick is recorded with its peer and reason, in call order, for the assertions after the
    // script has run.
    void Disconnect(void* pPeer, uint32_t uiReason) override { m_Disconnects.emplace_back(pPeer, uiReason); }
    void Update() override {}
    bool SendPacket(void* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags,
                    uint8_t ucChannel) override
    {
        return true;
    }
    void SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t uiFlags, uint8_t ucChannel) override {}
    bool GetIPAddress(void* pPeer, CIPAddress& address) override { return false; }
    // Every peer reports 42, which is the first value in the "pings" result of
    // ClientPropertiesAndKicks; the 0 for the console and the -1 for a client with no peer in that
    // result do not come from here.
    uint32_t GetLastPing(void* pPeer) override { return 42; }
    uint16_t GetPort() override { return 0; }
    void Shutdown() override {}

    std::vector<std::pair<void*, uint32_t>> m_Disconnects;
};

// A server-mode element manager with its script API in a Lua VM. Scripts reach test objects through "test":
// test.resource() (an object of class "Resource"), test.other() (an object of another class), test.newElement(type)
// (an unregistered element) and test.bareElement() (an element without position or rotation).
class ElementScriptAPITest : public ::testing::Test, public NetObjectFixture
{
protected:
    // Functions, constants and the test namespace must all be registered before the CLuaScripting
    // is created and DefineAllClasses runs, so the environment made last sees all of them.
    ElementScriptAPITest()
    {
        m_pMgr->SetNetServer(&m_NetServer);
        m_Scripting.RegisterFunctions();
        m_pMgr->RegisterFunctions(&m_Scripting);
        // Makes the four type constants script globals, so chunks can write
        // getElementsByType(ELEMENT_PED) and so on.
        for (auto [szName, iValue] : {std::pair{"ELEMENT_PED", ELEMENT_PED},
                                      {"ELEMENT_PLAYER", ELEMENT_PLAYER},
                                      {"ELEMENT_VEHICLE", ELEMENT_VEHICLE},
                                      {"ELEMENT_OBJECT", ELEMENT_OBJECT}})
            m_Scripting.GetDefineHandlers().Define(szName, static_cast<int>(iValue));
        RegisterTestNamespace();
        m_pVM = std::make_unique<CLuaScripting>(&m_Scripting);
        m_Scripting.DefineAllClasses();
        // The cast assumes the Lua VM creates CLuaScriptEnvironment objects; the fixture keeps
        // this raw pointer and releases it through Destroy.
        m_pEnvironment = static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment("test"));
    }

    ~ElementScriptAPITest() override
    {
        // The environment is destroyed while the VM that created it still exists; resetting the VM
        // first would leave this pointer dangling.
        m_pEnvironment->Destroy();
        m_pVM.reset();
    }

    // Runs the chunk inside the environment, so globals it assigns land in the environment's
    // table, which is where Global reads them back.
    bool Run(const std::string& strCode) { return m_pEnvironment->DoString(strCode.c_str(), "test"); }

    // A global of the environment converted with tostring.
    std::string Global(const char* szName)
    {
        // The environment table, the field and the converted string end up on the stack, three
        // values in all.
        lua_State* pState = m_pVM->GetState();
        m_pEnvironment->PushTable(pState);
        lua_getfield(pState, -1, szName);
        // luaL_tolstring honours __tostring and turns nil and booleans into "nil", "true" and
        // "false". The result is copied into a std::string before the pop, because the pointer Lua
        // returns is only valid while the string is still on the stack.
        std::string strValue = luaL_tolstring(pState, -1, nullptr);
        lua_pop(pState, 3);
        return strValue;
    }

    // Runs the code, which must succeed, and returns the globals in order, joined by spaces.
    std::string Results(const std::string& strCode, std::initializer_list<const char*> names)
    {
        // A failing chunk is reported together with its code, but the globals are still read, so
        // the string comparison that follows shows which values are missing.
        EXPECT_TRUE(Run(strCode)) << strCode;
        std::string strResults;
        for (const char* szName : names)
            strResults += (strResults.empty() ? "" : " ") + Global(szName);
        return strResults;
    }

    // Counts the packets recorded for a machine and packet id; tests pass machine -1 where the
    // packet is not sent to one particular client.
    size_t CountSent(int iMachine, uint32_t uiId) const { return m_Sender.Find(iMachine, uiId).size(); }

    CFakeNetServer m_NetServer;
    CScripting m_Scripting;
    std::unique_ptr<CLuaScripting> m_pVM;
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
    // Both class pointers are filled in by RegisterTestNamespace and read by the lambdas through
    // the fixture pointer passed as user data.
    ReflectedClass* m_pResourceClass = nullptr;
    ReflectedClass* m_pOtherClass = nullptr;

private:
    // Takes over the freshly allocated object through Strong::Adopt, optionally replaces its
    // reflected class, and returns it to the script. It always returns true, so callers can chain
    // it after their argument checks.
    template <typename T> static bool ReturnNew(CNativeState* pState, T* pObject, ReflectedClass* pClass)
    {
        Strong<T> pOwned = Strong<T>::Adopt(pObject);
        if (pClass != nullptr)
            pOwned->m_pClass = pClass;
        pState->ReturnObject(pOwned);
        return true;
    }

    void RegisterTestNamespace()
    {
        ReflectedNamespace* pTest = m_Scripting.GetGlobal()->AddNamespace("test");
        // The name "Resource" is the one that appears in the "Expected Resource for argument 1"
        // error when a script assigns an object of the other class.
        m_pResourceClass = m_Scripting.GetGlobal()->NewClass("Resource");
        m_pOtherClass = m_Scripting.GetGlobal()->NewClass("Other");
        // The fixture itself is the user pointer here, because these lambdas need its class
        // pointers; the element factories below get the manager instead.
        pTest->RegisterFunction(
            "resource", "",
            [](CNativeState* pState, int, void* pUser) {
                return ReturnNew(pState, new CBaseObject(),
                                 static_cast<ElementScriptAPITest*>(pUser)->m_pResourceClass);
            },
            this);
        pTest->RegisterFunction(
            "other", "",
            [](CNativeState* pState, int, void* pUser)
            { return ReturnNew(pState, new CBaseObject(), static_cast<ElementScriptAPITest*>(pUser)->m_pOtherClass); },
            this);
        pTest->RegisterFunction(
            "newElement", "i",
            [](CNativeState* pState, int, void* pUser)
            {
                int32_t iType = 0;
                // If argument 0 is not a number, the && short-circuits: nothing is allocated and
                // false goes back to the VM.
                return pState->CheckNumber(0, iType) &&
                       ReturnNew(pState, new CTestElement(static_cast<CNetObjectMgr*>(pUser), iType), nullptr);
            },
            m_pMgr.get());
        // A plain CNetObject, with no position or rotation, used to reach the "Unable to ..."
        // errors in the position test.
        pTest->RegisterFunction(
            "bareElement", "",
            [](CNativeState* pState, int, void* pUser)
            { return ReturnNew(pState, new CNetObject(static_cast<CNetObjectMgr*>(pUser)), nullptr); },
            m_pMgr.get());
    }
};

TEST_F(ElementScriptAPITest, ClientListsLeaveOutConsoleAndClientsStillJoining)
{
    // Client 3 is added with false and must stay out of getClients and getClient, just as the
    // console in slot 255 does.
    AddClient(0);
    AddClient(3, false);
    AddClient(7);
    CNetMachine* pConsole = AddClient(CONSOLE_MACHINE_INDEX);
    pConsole->m_bConsole = true;

    // Expected, in order: list "0,7"; console 255; nil for client 3, for the empty slot 200 and
    // for slot 255; "client7"; the same bounds error for 300 and for -1; and "nilnil", because a
    // server has neither localClient nor localPlayer.
    EXPECT_EQ(
        Results(R"(
        local list = {}
        for i, c in ipairs(getClients()) do list[i] = c.index end
        listed = table.concat(list, ",")
        console = getConsole().index
        joining = getClient(3)
        empty = getClient(200)
        consoleSlot = getClient(255)
        seventh = getClient(7).name
        ok, message = pcall(getClient, 300)
        okNegative, negative = pcall(getClient, -1)
        here = tostring(localClient) .. tostring(localPlayer)
    )",
                {"listed", "console", "joining", "empty", "consoleSlot", "seventh", "message", "negative", "here"}),
        "0,7 255 nil nil nil client7 index out of bounds index out of bounds nilnil");
}

TEST_F(ElementScriptAPITest, ClientPropertiesAndKicks)
{
    CNetMachine* pClient = AddPlayerClient(2);
    pClient->m_GameId = 3;
    // Any non-null peer works here; the fake server's own address is used so that the recorded
    // disconnect can be compared against it.
    pClient->m_pPeer = &m_NetServer;
    pClient->m_Address.SetIPv4(htonl(0x7F000005), 1234);
    // With no peer, this client's ping reads -1 in the "pings" result.
    AddClient(4)->m_pPeer = nullptr;
    CNetMachine* pConsole = AddClient(CONSOLE_MACHINE_INDEX);
    pConsole->m_bConsole = true;

    // Administrator is set twice to the same value, and only one PACKET_CLIENT_UPDATE may go out,
    // so a repeated assignment sends nothing. Writing c.index raises an error inside pcall, and
    // kicking the console fails with the message that is checked.
    EXPECT_EQ(Results(R"(
        local c = getClient(2)
        text = c.index .. " " .. c.name .. " " .. c.game .. " " .. tostring(c.console) .. " " .. c.ip
        pings = c.ping .. "," .. getConsole().ping .. "," .. getClient(4).ping
        c.administrator = true
        c.administrator = true
        admin = c.administrator
        samePlayer = getClientFromPlayerElement(c.player) == c
        okRead, readOnly = pcall(function() c.index = 5 end)
        okKick, consoleKick = pcall(getConsole().disconnect, getConsole())
        c:disconnect()
        c:disconnect(7)
    )",
                      {"text", "pings", "admin", "samePlayer", "consoleKick"}),
              "2 client2 3 false 127.0.0.5 42,0,-1 true true Cannot disconnect the console");
    EXPECT_EQ(CountSent(-1, PACKET_CLIENT_UPDATE), 1u);
    ASSERT_EQ(m_NetServer.m_Disconnects.size(), 2u);
    // A disconnect with no argument reaches the transport with reason 13, on the client's own
    // peer; the second call passes its argument 7 through unchanged.
    EXPECT_EQ(m_NetServer.m_Disconnects[0], std::make_pair(static_cast<void*>(&m_NetServer), 13u));
    EXPECT_EQ(m_NetServer.m_Disconnects[1].second, 7u);
}

TEST_F(ElementScriptAPITest, PlayerAssignmentAndDespawn)
{
    CNetMachine* pClient = AddClient(1);
    CTestElement* pPed = AddElement(ELEMENT_PLAYER);
    int32_t iId = pPed->GetId();

    // After despawnPlayer, both c.player and the id lookup give nil. The second despawn finds no
    // player and must not send another delete, so exactly one PACKET_ELEMENT_DELETE is counted.
    EXPECT_EQ(Results("local c = getClient(1) c.player = getElementFromId(" + std::to_string(iId) +
                          ") named = c.player.name "
                          "c:despawnPlayer() gone = tostring(c.player) .. tostring(getElementFromId(" +
                          std::to_string(iId) + ")) c:despawnPlayer()",
                      {"named", "gone"}),
              "client1 nilnil");
    EXPECT_EQ(pClient->m_iPlayerId, -1);
    EXPECT_EQ(CountSent(-1, PACKET_ELEMENT_DELETE), 1u);
}

TEST_F(ElementScriptAPITest, ClientDataIsSentUnlessToldNotTo)
{
    AddClient(0);
    // A third argument of false keeps "quiet" off the network. The two PACKET_CLIENT_DATA packets
    // are the set and the first removal of "score"; removing a key that is already gone sends
    // nothing, and removeAllData sends a single clear.
    EXPECT_EQ(Results(R"(
        local c = getClient(0)
        c:setData("score", 5)
        c:setData("quiet", "x", false)
        both = c:getData("score") .. c:getData("quiet")
        c:removeData("score")
        c:removeData("score")
        removed = tostring(c:getData("score"))
        c:removeAllData()
        cleared = tostring(c:getData("quiet"))
    )",
                      {"both", "removed", "cleared"}),
              "5x nil nil");
    EXPECT_EQ(CountSent(-1, PACKET_CLIENT_DATA), 2u);
    EXPECT_EQ(CountSent(-1, PACKET_CLIENT_DATA_CLEAR), 1u);
}

TEST_F(ElementScriptAPITest, ElementLookupsByTypeIdAndName)
{
    CTestElement* pPed = AddElement(ELEMENT_PED);
    CTestElement* pVehicle = AddElement(ELEMENT_VEHICLE);
    CTestElement* pPlayer = AddElement(ELEMENT_PLAYER);
    pVehicle->SetName("car");
    std::string strIds = std::to_string(pPed->GetId()) + "," + std::to_string(pPlayer->GetId());

    // getElementsByType(0) returns every element, here 3. "car" is a vehicle and not a ped, and
    // its type reads as the number shown in the expected text. A player element added by the
    // fixture is not local but is its own syncer and owner, and failed lookups give nil. The two
    // invalid-id constants are both -1.
    EXPECT_EQ(Results(R"(
        local function ids(list)
            local out = {}
            for i, e in ipairs(list) do out[i] = e.id end
            return table.concat(out, ",")
        end
        peds = ids(getElementsByType(ELEMENT_PED))
        all = #getElementsByType(0)
        local car = getElementFromName("car")
        vehicle = tostring(car:isType(ELEMENT_PED)) .. tostring(car:isType(ELEMENT_VEHICLE)) .. car.type
        local player = getElementsByType(ELEMENT_PLAYER)[1]
        flags = tostring(player.isLocal) .. tostring(player.isSyncer) .. tostring(player.isOwner)
        missing = tostring(getElementFromId(-1)) .. tostring(getElementFromName("none"))
        invalid = INVALID_NETWORK_ID .. INVALID_CLIENT_ID
    )",
                      {"peds", "all", "vehicle", "flags", "missing", "invalid"}),
              strIds + " 3 falsetrue142 falsetruetrue nilnil -1-1");
}

TEST_F(ElementScriptAPITest, ScriptsRegisterAndDestroyElements)
{
    // A script-created element starts out local. registerNetObject and addToWorld both return
    // true, and destroyElement returns true and resets the id to -1. Passing an object of the
    // "Other" class fails the Element argument check, and the manager is empty afterwards.
    EXPECT_EQ(Results(R"(
        local e = test.newElement(ELEMENT_OBJECT)
        before = tostring(e.isLocal)
        registered = tostring(registerNetObject(e)) .. tostring(addToWorld(e))
        found = getElementFromId(e.id) == e
        destroyed = destroyElement(e)
        after = tostring(getElementFromId(e.id)) .. e.id
        ok, wrong = pcall(destroyElement, test.other())
    )",
                      {"before", "registered", "found", "destroyed", "after", "wrong"}),
              "true truetrue true true nil-1 Expected Element for argument 1");
    EXPECT_EQ(m_pMgr->GetCount(), 0u);
}

// A script that keeps the element, its flags and its resource after destroying it sees all of them gone.
TEST_F(ElementScriptAPITest, DestroyedElementLosesWeakReferencesAndResource)
{
    // The flags object fetched before the destroy raises "Element no longer exists" when read,
    // while resource and id on the kept element read nil and -1.
    EXPECT_EQ(Results(R"(
        kept = test.newElement(ELEMENT_OBJECT)
        kept.resource = test.resource()
        registerNetObject(kept)
        local flags = kept.netFlags
        before = tostring(flags.registered) .. tostring(kept.resource ~= nil)
        destroyElement(kept)
        ok, gone = pcall(function() return flags.sendSync end)
        after = tostring(kept.resource) .. kept.id
    )",
                      {"before", "gone", "after"}),
              "truetrue Element no longer exists nil-1");
}

TEST_F(ElementScriptAPITest, AssignmentsToAForcedSyncerAreIgnored)
{
    AddClient(1);
    AddClient(2);
    AddElement(ELEMENT_OBJECT);

    // A syncer forced with setSyncer(one, true) ignores assignment by client, by index and by
    // syncerId, so the syncer stays 1 and forcedSyncer reads true. Once setSyncer(nil) lifts the
    // force, the number 2.0 selects client 2, a client object selects itself, and nil leaves
    // syncerId at -1.
    EXPECT_EQ(Results(R"(
        local e = getElementsByType(0)[1]
        local one, two = getClient(1), getClient(2)
        e:setSyncer(one, true)
        e.syncer = two
        e.syncer = 2
        e.syncerId = 2
        forced = e.syncerId .. tostring(e.netFlags.forcedSyncer)
        e:setSyncer(nil)
        e.syncer = 2.0
        byNumber = e.syncer.index
        e.syncer = one
        byClient = e.syncerId
        e.syncer = nil
        none = e.syncerId .. tostring(e.syncer)
    )",
                      {"forced", "byNumber", "byClient", "none"}),
              "1true 2 1 -1nil");
}

TEST_F(ElementScriptAPITest, ParentChildrenNameAndResource)
{
    // Creates two more elements than one parent may take as children; the first becomes the
    // parent.
    for (int i = 0; i < NET_OBJECT_MAX_CHILDREN + 2; ++i)
        AddElement(ELEMENT_OBJECT);

    // Only NET_OBJECT_MAX_CHILDREN children are accepted, hence "8". The last element, all[10], is
    // refused and keeps a nil parent. Setting the name to nil unregisters it from
    // getElementFromName. An object of the wrong class cannot become a resource. streamOutDistance
    // is read back as a float, so 30 prints as "30.0", while dimension stays an integer.
    EXPECT_EQ(Results(R"(
        local all = getElementsByType(0)
        local parent = all[1]
        for i = 2, #all do all[i].parent = parent end
        children = #parent.children
        local tenth = all[10]
        orphan = tostring(tenth.parent)
        firstChild = parent.children[1] == all[2]
        tenth.name = "ten"
        named = getElementFromName("ten") == tenth
        tenth.name = nil
        unnamed = tostring(tenth.name) .. tostring(getElementFromName("ten"))
        local resource = test.resource()
        tenth.resource = resource
        sameResource = tenth.resource == resource
        ok, wrong = pcall(function() tenth.resource = test.other() end)
        tenth.resource = nil
        noResource = tostring(tenth.resource)
        tenth.dimension = 4
        tenth.streamInDistance = 25.5
        tenth.streamOutDistance = 30
        distances = tenth.dimension .. " " .. tenth.streamInDistance .. " " .. tenth.streamOutDistance
    )",
                      {"children", "orphan", "firstChild", "named", "unnamed", "sameResource", "wrong", "noResource",
                       "distances"}),
              "8 nil true true nilnil true Expected Resource for argument 1 nil 4 25.5 30.0");
}

TEST_F(ElementScriptAPITest, PositionAndRotationOrTheirErrors)
{
    CTestElement* pElement = AddElement(ELEMENT_OBJECT);

    // Both Vec3 and a three-number table are accepted as vectors, and a two-number table is not.
    // The bare element fails all four position and rotation accesses with the messages shown; the
    // setter messages differ in wording ("set position" against "set the rotation").
    EXPECT_EQ(Results(R"(
        local e = getElementsByType(0)[1]
        e.position = Vec3(1, 2, 3)
        e.rotation = {0, 0, 1.5}
        e:setRotation(Vec3(0, 0, 2))
        text = tostring(e.position) .. " / " .. tostring(e:getRotation())
        local bare = test.bareElement()
        local messages = {}
        messages[1] = select(2, pcall(function() return bare.position end))
        messages[2] = select(2, pcall(function() bare.position = Vec3(0, 0, 0) end))
        messages[3] = select(2, pcall(function() return bare.rotation end))
        messages[4] = select(2, pcall(function() bare.rotation = Vec3(0, 0, 0) end))
        messages[5] = select(2, pcall(function() e.position = {1, 2} end))
        errors = table.concat(messages, "; ")
    )",
                      {"text", "errors"}),
              "X: 1.000 Y: 2.000 Z: 3.000 / X: 0.000 Y: 0.000 Z: 2.000 "
              "Unable to get position; Unable to set position; Unable to get rotation; Unable to set the rotation; "
              "Expected Vector3D for argument 1");
    // The rotation set from script is written through to the element's own field.
    EXPECT_EQ(pElement->m_vecRotation.z, 2.0f);
}

TEST_F(ElementScriptAPITest, ExistenceChangesTakeEffectAtTheNextStreamingPass)
{
    AddPlayerClient(0);
    AddPlayerClient(1);
    int32_t iId = AddElement(ELEMENT_OBJECT)->GetId();
    // This first streaming pass creates the element for both clients, so the later pass has
    // something to delete.
    m_pMgr->UpdateStreaming();
    std::string strElement = "getElementFromId(" + std::to_string(iId) + ")";

    // Right after setExistsFor(false), existsFor already reads false but isCreatedFor still reads
    // true; nothing changes until the manager streams again.
    EXPECT_EQ(Results("local e = " + strElement + " e:setExistsFor(getClient(1), false) " +
                          "still = tostring(e:isCreatedFor(getClient(1))) .. tostring(e:existsFor(getClient(1)))",
                      {"still"}),
              "truefalse");
    // Clearing the recorded packets means the delete counts below cover only the next streaming
    // pass.
    m_Sender.m_Sent.clear();
    m_pMgr->UpdateStreaming();
    EXPECT_EQ(Results("local e = " + strElement + " gone = tostring(e:isCreatedFor(getClient(1))) " +
                          "kept = tostring(e:isCreatedFor(getClient(0))) e:clearExistsFor()",
                      {"gone", "kept"}),
              "false true");
    ASSERT_EQ(CountSent(1, PACKET_ELEMENT_DELETE), 1u);
    // The single delete for client 1 names exactly this element's id; client 0, whose existence
    // was never changed, gets none.
    EXPECT_EQ(RecordIds(*m_Sender.Find(1, PACKET_ELEMENT_DELETE)[0]), std::vector<int32_t>{iId});
    EXPECT_EQ(CountSent(0, PACKET_ELEMENT_DELETE), 0u);
    m_pMgr->UpdateStreaming();
    // clearExistsFor was run before this pass, so the pass creates the element for client 1 again.
    EXPECT_TRUE(m_pMgr->FromId(iId)->IsCreatedFor(1));
}

TEST_F(ElementScriptAPITest, NetObjectFlagsChangeBitsAndFailOnceTheElementIsGone)
{
    CTestElement* pElement = AddElement(ELEMENT_OBJECT);
    std::string strElement = "getElementFromId(" + std::to_string(pElement->GetId()) + ")";

    // The flags object writes through to the element: transient is set and networked cleared,
    // while registered is read-only and gives the quoted error. Turning networking off here sends
    // no delete packet.
    EXPECT_EQ(Results("flags = " + strElement + ".netFlags " + R"(
        flags.transient = true
        flags.networked = false
        state = tostring(flags.registered) .. tostring(flags.transient) .. tostring(flags.networked)
        okWrite, readOnly = pcall(function() flags.registered = false end)
    )",
                      {"state", "readOnly"}),
              "truetruefalse property 'registered' readonly");
    EXPECT_TRUE(pElement->HasFlag(NETOBJECT_TRANSIENT));
    EXPECT_FALSE(pElement->HasFlag(NETOBJECT_NETWORKED));
    EXPECT_EQ(CountSent(-1, PACKET_ELEMENT_DELETE), 0u);

    ASSERT_TRUE(Run("destroyElement(" + strElement + ")"));
    // A garbage collection runs between the destroy and the access, and the kept flags object must
    // still fail both reads and writes.
    m_pVM->CollectGarbage();
    EXPECT_EQ(Results(R"(
        okRead, readGone = pcall(function() return flags.sendSync end)
        okSet, writeGone = pcall(function() flags.sendSync = true end)
    )",
                      {"readGone", "writeGone"}),
              "Element no longer exists Element no longer exists");
}

TEST_F(ElementScriptAPITest, ElementDataThatCannotBeStoredIsRefused)
{
    AddPlayerClient(0);
    int32_t iId = AddElement(ELEMENT_OBJECT)->GetId();
    // Streaming first creates the element for client 0, so data changes are sent to it; the
    // recorded packets are then cleared so the counts cover only the script.
    m_pMgr->UpdateStreaming();
    m_Sender.m_Sent.clear();

    // An object value and a 70000-byte string are both refused with "data is not storable" and
    // leave no value behind. "local" is set with false, so it is never sent, and removeAllData
    // also wipes it. The two PACKET_ELEMENT_DATA packets are the set and the removal of "hp"; the
    // clear counts once.
    EXPECT_EQ(Results("local e = getElementFromId(" + std::to_string(iId) + ")" + R"(
        e:setData("hp", 50)
        e:setData("local", 1, false)
        okObject, notStorable = pcall(e.setData, e, "f", test.other())
        okBig, tooBig = pcall(e.setData, e, "big", string.rep("x", 70000))
        values = e:getData("hp") .. " " .. tostring(e:getData("f")) .. " " .. tostring(e:getData("big"))
        e:removeData("hp")
        e:removeAllData()
        left = tostring(e:getData("local"))
    )",
                      {"notStorable", "tooBig", "values", "left"}),
              "data is not storable data is not storable 50 nil nil nil");
    EXPECT_EQ(CountSent(0, PACKET_ELEMENT_DATA), 2u);
    EXPECT_EQ(CountSent(0, PACKET_ELEMENT_DATA_CLEAR), 1u);
}
} // namespace
