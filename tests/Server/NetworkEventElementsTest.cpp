/*
 * Runs a real server on a free loopback port with one Lua resource and connects a test client to
 * it. The client sends a network event naming an element by id, and the script answers with the
 * same element and whether looking its id up returns it. This shows element arguments decode into
 * server objects on the way in and encode back to their ids on the way out. The files are written
 * to a per-process temporary root that is removed once the server's scope has closed.
 */
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "GTAServer.h"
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
// Elements travel in network events as their ids, both ways: a client names an element, a script hands it back.
const char* ELEMENT_ECHO = R"(
    addNetworkHandler("which", function(client, element)
        print("asked about element " .. element.id)
        triggerNetworkEvent("this", client, element, getElementFromId(element.id) == element)
    end)
)";
} // namespace

TEST(NetworkEventElementsTest, ElementsTravelBothWays)
{
    fs::path root = fs::temp_directory_path() / ("net-elements-" + std::to_string(getpid()));
    fs::create_directories(root / "resources" / "echo");
    std::ofstream(root / "resources" / "echo" / "meta.xml")
        << "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>";
    std::ofstream(root / "resources" / "echo" / "main.lua") << ELEMENT_ECHO;

    Context context;
    // Mounted before the server is built, so RefreshResources finds the echo resource.
    context.GetFileSystem()->Mount(root.string());
    {
        CGTAServer server;
        server.m_usPort = FindFreeLoopbackPort();
        // Classes are defined before the resource starts, since its script reads element.id.
        ASSERT_TRUE(server.GetScripting().DefineAllClasses());
        server.GetResourceMgr().RefreshResources(false);
        ASSERT_NE(server.GetResourceMgr().FindResourceByName("echo"), nullptr);
        ASSERT_TRUE(server.GetResourceMgr().FindResourceByName("echo")->Start());
        ASSERT_TRUE(server.StartServer());
        auto* pElement = new CTestElement(&server.GetObjectMgr(), ELEMENT_OBJECT);
        pElement->SetDimension(-1);
        ASSERT_TRUE(server.GetObjectMgr().RegisterNetObject(pElement));
        const int32_t iId = pElement->GetId();
        // Only the test's own reference is dropped; the id is kept to compare with the reply.
        pElement->Release();

        // MainLoop runs on its own thread until RequestQuit; the join below finishes before the
        // server leaves scope.
        std::thread loop([&server] { server.MainLoop(); });
        CTestClient bot;
        CHandshake handshake;
        handshake.m_strName = "Asker";
        ASSERT_TRUE(bot.Join("127.0.0.1", server.m_usPort, handshake));
        CWireValue element;
        element.m_ucKind = CWireValue::KIND_NETOBJECT;
        element.m_iValue = iId;
        ASSERT_TRUE(bot.SendNetworkEvent("which", {element}));
        EXPECT_TRUE(bot.WaitFor(
            [&]
            {
                auto reply = bot.DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
                // The reply must be "this" with two arguments: the same element id, then true from
                // the script's lookup comparison.
                return reply && reply->m_strName == "this" && reply->m_Arguments.size() == 2 &&
                       reply->m_Arguments[0].m_ucKind == CWireValue::KIND_NETOBJECT &&
                       reply->m_Arguments[0].m_iValue == iId && reply->m_Arguments[1].m_bValue;
            }));
        server.RequestQuit();
        loop.join();
    }
    // Runs after the server's scope has closed, so the server is gone before its files are
    // removed.
    fs::remove_all(root);
}
