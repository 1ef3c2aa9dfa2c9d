/*
 * Checks that stopping a resource destroys the elements registered with it, leaves elements with
 * no resource alone, and tells connected clients of exactly the removed element. A server runs
 * MainLoop on a thread with a test client joined, and the stop is done under the process lock.
 * Teardown quits the loop, joins it, drops the resource and only then destroys the server.
 */
#include "Game/GTAServer.h"
#include "Multiplayer/NetObjectTestSupport.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Orvane3D;
using Orvane3D::Testing::CTestElement;

namespace
{
// Registers an element owned by the resource, or by none when it is null, and returns only its id.
// After Release the registration is what keeps the element alive, so the id is the way to check
// later whether it still exists.
int32_t RegisterElement(CGTAServer& server, CBaseObject* pResource)
{
    auto* pElement = new CTestElement(&server.GetObjectMgr(), ELEMENT_OBJECT);
    pElement->SetDimension(-1);
    pElement->SetResource(pResource);
    server.GetObjectMgr().RegisterNetObject(pElement);
    int32_t iId = pElement->GetId();
    pElement->Release();
    return iId;
}
} // namespace

// A stopping resource takes its elements with it; the server can then be destroyed with a client still connected
// and elements still registered.
TEST(ResourceElementsTest, StoppingAResourceDestroysItsElements)
{
    auto pServer = std::make_unique<CGTAServer>();
    CGTAServer& server = *pServer;
    server.m_usPort = FindFreeLoopbackPort();
    server.m_bHTTPServer = false;
    server.m_bMultithreaded = true;
    ASSERT_TRUE(server.StartServer());

    Strong<CResource> pResource = Strong<CResource>::Adopt(server.GetResourceMgr().NewResource("owner"));
    pResource->SetPaths("/nowhere", "");
    ASSERT_TRUE(pResource->Start());
    const int32_t iOwned = RegisterElement(server, pResource);
    const int32_t iFree = RegisterElement(server, nullptr);

    std::thread loop([&server] { server.MainLoop(); });
    CTestClient bot;
    CHandshake handshake;
    handshake.m_strName = "Watcher";
    ASSERT_TRUE(bot.Join("127.0.0.1", server.m_usPort, handshake));
    ASSERT_TRUE(bot.WaitFor([&] { return bot.CountPackets(PACKET_ELEMENT_CREATE) >= 1; }));
    {
        // MainLoop runs on another thread, so the stop and the lookups are done with the process
        // lock held.
        CLockable::CLock lock(server.GetProcessLock());
        EXPECT_TRUE(pResource->Stop(false, false));
        EXPECT_EQ(server.GetObjectMgr().FromId(iOwned), nullptr);
        EXPECT_NE(server.GetObjectMgr().FromId(iFree), nullptr);
    }
    ASSERT_TRUE(bot.WaitForPacket(PACKET_ELEMENT_DELETE).has_value());
    EXPECT_EQ(bot.DecodeLast(PACKET_ELEMENT_DELETE, CPacketDecoder::ElementDelete), std::vector<int32_t>{iOwned});

    server.RequestQuit();
    loop.join();
    pResource = nullptr;
    pServer.reset();
}
