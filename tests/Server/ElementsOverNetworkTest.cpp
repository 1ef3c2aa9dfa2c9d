/*
 * Runs a real server with one plain test object and two joined clients. It checks that creation
 * reaches each client, that only the client the object was first created for has its sync applied
 * and relayed, and that destroying the object sends a delete to both clients. The server loop runs
 * on its own thread, so the test reads or changes server state only under the process lock.
 */
#include "Game/GTAServer.h"
#include "Multiplayer/NetObjectTestSupport.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"
#include "support/JoinBot.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace Orvane3D;
using Orvane3D::Testing::CTestElement;

namespace
{
// The x coordinate carried by the sync record of an element in the last sync packet, if it holds one.
std::optional<float> LastSyncedX(const CTestClient& client, int32_t iId)
{
    // Only the last sync packet the client kept is decoded; if that packet lacks the element, the
    // result is empty and a waiting caller keeps polling.
    auto records = client.DecodeLast(PACKET_SYNC, CPacketDecoder::ElementRecords);
    if (!records)
        return std::nullopt;
    for (const SElementRecord& record : *records)
    {
        if (record.m_iId == iId && record.m_Payload.size() >= sizeof(float))
        {
            float fX = 0.0f;
            std::memcpy(&fX, record.m_Payload.data(), sizeof(float));
            return fX;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(ElementsOverNetworkTest, ElementsAreCreatedSyncedFromTheSyncerOnlyAndDeleted)
{
    CGTAServer server;
    server.m_usPort = FindFreeLoopbackPort();
    server.m_bHTTPServer = false;
    server.m_bMultithreaded = false;
    ASSERT_TRUE(server.StartServer());

    auto* pElement = new CTestElement(&server.GetObjectMgr(), ELEMENT_OBJECT);
    pElement->SetDimension(-1);
    // The object starts at x = 1, so reading 7 later shows the sync was applied.
    pElement->m_vecPosition.x = 1.0f;
    ASSERT_TRUE(server.GetObjectMgr().RegisterNetObject(pElement));
    const int32_t iId = pElement->GetId();
    // Release drops this test's reference; pElement is used again below only while the object
    // stays registered.
    pElement->Release();

    std::thread loop([&server] { server.MainLoop(); });

    auto pFirst = JoinBot(server.m_usPort, "First");
    ASSERT_NE(pFirst, nullptr);
    ASSERT_TRUE(pFirst->WaitForPacket(PACKET_ELEMENT_CREATE).has_value());
    // The second client joins only after the first already holds the create, so the first client
    // is the one that syncs the object.
    auto pSecond = JoinBot(server.m_usPort, "Second");
    ASSERT_NE(pSecond, nullptr);
    ASSERT_TRUE(pSecond->WaitForPacket(PACKET_ELEMENT_CREATE).has_value());
    auto created = pSecond->DecodeLast(PACKET_ELEMENT_CREATE, CPacketDecoder::ElementRecords);
    ASSERT_TRUE(created.has_value() && !created->empty());
    EXPECT_EQ((*created)[0].m_iId, iId);

    // The first client the element was created for syncs it: its position reaches the second client.
    auto syncRecord = [iId](float fX)
    {
        SElementRecord record;
        record.m_iType = ELEMENT_OBJECT;
        record.m_iId = iId;
        record.m_Payload.resize(sizeof(float));
        std::memcpy(record.m_Payload.data(), &fX, sizeof(float));
        return std::vector<SElementRecord>{record};
    };
    pFirst->SendSync(syncRecord(7.0f));
    pFirst->Update();
    EXPECT_TRUE(pSecond->WaitFor([&] { return LastSyncedX(*pSecond, iId) == 7.0f; }));

    // The second client does not sync it and cannot move it.
    pSecond->SendSync(syncRecord(99.0f));
    // About 200 ms in which a wrongly accepted sync would have been relayed; the first client is
    // updated each round as well.
    for (int i = 0; i < 20; i++)
    {
        pFirst->Update();
        pSecond->WaitFor([] { return false; }, std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LastSyncedX(*pSecond, iId), 7.0f);

    {
        // Reading the position and destroying the object touch state the loop thread also uses,
        // hence the lock.
        CLockable::CLock lock(server.GetProcessLock());
        EXPECT_EQ(pElement->m_vecPosition.x, 7.0f);
        server.GetObjectMgr().DestroyObject(server.GetObjectMgr().FromId(iId), true, false);
    }
    EXPECT_TRUE(pFirst->WaitForPacket(PACKET_ELEMENT_DELETE).has_value());
    EXPECT_TRUE(pSecond->WaitForPacket(PACKET_ELEMENT_DELETE).has_value());
    EXPECT_EQ(pSecond->DecodeLast(PACKET_ELEMENT_DELETE, CPacketDecoder::ElementDelete), std::vector<int32_t>{iId});

    // The loop is stopped and joined before the server goes out of scope.
    server.RequestQuit();
    loop.join();
}
