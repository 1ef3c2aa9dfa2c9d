/*
 * Runs a real server in-process with one Lua resource written by the test, and drives it through a
 * joined test client. The fixture writes the resource's meta.xml under a temp root named by
 * process and test, and mounts that root. Start writes the script, defines the scripting classes,
 * refreshes and starts the resource, starts the server and runs MainLoop on a thread. Teardown
 * quits and joins that thread before destroying the server and deleting the files.
 */
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Game/GTAServer.h"
#include "Multiplayer/NetObjectTestSupport.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;
using Orvane3D::Testing::CTestElement;
namespace fs = std::filesystem;

namespace
{
// A game server run in-process with one Lua resource of the test's own and elements of the test's own class.
class ScriptedServerTest : public ::testing::Test
{
protected:
    // The pid and the test name keep parallel test processes and separate tests from sharing one
    // root.
    ScriptedServerTest()
        : m_Root(fs::temp_directory_path() / ("scripted-server-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::create_directories(m_Root / "resources" / "mode");
        std::ofstream(m_Root / "resources" / "mode" / "meta.xml")
            << "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>";
        m_Context.GetFileSystem()->Mount(m_Root.string());
    }

    ~ScriptedServerTest() override
    {
        // Only a successful Start leaves a joinable thread, so after a failed Start no quit is
        // requested. The server is destroyed after its loop stops and before its files are
        // removed.
        if (m_Loop.joinable())
        {
            m_pServer->RequestQuit();
            m_Loop.join();
        }
        m_pServer.reset();
        fs::remove_all(m_Root);
    }

    // Starts the server with the script as its resource, and its main loop on a thread.
    bool Start(const char* szScript)
    {
        std::ofstream(m_Root / "resources" / "mode" / "main.lua") << szScript;
        m_pServer = std::make_unique<CGTAServer>();
        m_pServer->m_usPort = FindFreeLoopbackPort();
        m_pServer->m_bHTTPServer = false;
        // The order matters as written: classes defined, resources scanned, "mode" started, the
        // server started, and only then the loop thread.
        if (!m_pServer->GetScripting().DefineAllClasses())
            return false;
        m_pServer->GetResourceMgr().RefreshResources(false);
        CResource* pResource = m_pServer->GetResourceMgr().FindResourceByName("mode");
        if (pResource == nullptr || !pResource->Start() || !m_pServer->StartServer())
            return false;
        m_Loop = std::thread([this] { m_pServer->MainLoop(); });
        return true;
    }

    int32_t AddElement()
    {
        // The loop thread may already be running, so registration is done under the process lock.
        CLockable::CLock lock(m_pServer->GetProcessLock());
        auto* pElement = new CTestElement(&m_pServer->GetObjectMgr(), ELEMENT_OBJECT);
        pElement->SetDimension(-1);
        m_pServer->GetObjectMgr().RegisterNetObject(pElement);
        int32_t iId = pElement->GetId();
        pElement->Release();
        return iId;
    }

    bool Join(CTestClient& client, const char* szName)
    {
        CHandshake handshake;
        handshake.m_strName = szName;
        return client.Join("127.0.0.1", m_pServer->m_usPort, handshake);
    }

    fs::path m_Root;
    Context m_Context;
    std::unique_ptr<CGTAServer> m_pServer;
    std::thread m_Loop;
};

TEST_F(ScriptedServerTest, ElementsTravelInNetworkEventsBothWays)
{
    ASSERT_TRUE(Start(R"(
        addNetworkHandler("which", function(client, element)
            triggerNetworkEvent("this", client, element, getElementFromId(element.id) == element)
        end)
    )"));
    const int32_t iId = AddElement();
    CTestClient bot;
    ASSERT_TRUE(Join(bot, "Asker"));
    // The element goes out as a net-object wire value carrying its id. The script replies with the
    // element and with whether looking its id up returns the same element.
    CWireValue element;
    element.m_ucKind = CWireValue::KIND_NETOBJECT;
    element.m_iValue = iId;
    ASSERT_TRUE(bot.SendNetworkEvent("which", {element}));
    EXPECT_TRUE(bot.WaitFor(
        [&]
        {
            auto reply = bot.DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
            return reply && reply->m_strName == "this" && reply->m_Arguments.size() == 2 &&
                   reply->m_Arguments[0].m_ucKind == CWireValue::KIND_NETOBJECT &&
                   reply->m_Arguments[0].m_iValue == iId && reply->m_Arguments[1].m_bValue;
        }));
}

// The element events reach scripts: streaming in can be vetoed; the destruction of a registered element is only
// reported.
TEST_F(ScriptedServerTest, ElementEventsReachScripts)
{
    // The script vetoes streaming in only for the id held in hidden, which starts at -1 and so
    // matches no element until the client sets it. The destroy handler records the id and calls
    // preventDefault, yet the reply still has to show destroyElement returning true.
    ASSERT_TRUE(Start(R"(
        hidden = -1
        addEventHandler("OnElementStreamIn", function(event, element, client)
            if element.id == hidden then event:preventDefault() end
        end)
        addEventHandler("OnElementDestroy", function(event, element)
            lastDestroyed = element.id
            event:preventDefault()
        end)
        addNetworkHandler("hide", function(client, id) hidden = id end)
        addNetworkHandler("destroy", function(client, id)
            triggerNetworkEvent("destroyed", client, destroyElement(getElementFromId(id)), lastDestroyed)
        end)
    )"));
    CTestClient bot;
    ASSERT_TRUE(Join(bot, "Watcher"));
    const int32_t iVisible = AddElement();
    // The hidden id is sent as the next id after the first element, before the second element
    // exists; the ASSERT_EQ below checks that this guess was right.
    ASSERT_TRUE(bot.SendNetworkEvent("hide", {CWireValue::Integer(iVisible + 1)}));
    ASSERT_TRUE(bot.WaitFor([&] { return bot.CountPackets(PACKET_ELEMENT_CREATE) >= 1; }));
    const int32_t iHidden = AddElement();
    ASSERT_EQ(iHidden, iVisible + 1);
    auto destroyed = [&](int32_t iId)
    {
        // Only packets after this index count, so a reply to an earlier destroy cannot satisfy a
        // later one. The reply must show destroyElement returned true and the destroy handler saw
        // this id.
        size_t uiBefore = bot.GetPackets().size();
        bot.SendNetworkEvent("destroy", {CWireValue::Integer(iId)});
        auto index = bot.WaitForPacket(PACKET_NETWORK_EVENT, CTestClient::DEFAULT_TIMEOUT, uiBefore);
        auto reply = index ? CPacketDecoder::NetworkEvent(bot.GetPackets()[*index].m_Payload) : std::nullopt;
        return reply && reply->m_Arguments.size() == 2 && reply->m_Arguments[0].m_bValue &&
               reply->m_Arguments[1].m_iValue == iId;
    };
    // Two streaming passes go by (one per second) without the hidden element reaching the client.
    bot.WaitFor([] { return false; }, std::chrono::milliseconds(2500));
    // Every create record received so far is decoded to check that the hidden element never went
    // out.
    for (const auto& packet : bot.GetPackets())
    {
        if (packet.m_uiId != PACKET_ELEMENT_CREATE)
            continue;
        auto records = CPacketDecoder::ElementRecords(packet.m_Payload);
        ASSERT_TRUE(records.has_value());
        for (const SElementRecord& record : *records)
            EXPECT_NE(record.m_iId, iHidden);
    }
    EXPECT_TRUE(destroyed(iHidden));
    EXPECT_TRUE(destroyed(iVisible));
}

} // namespace
