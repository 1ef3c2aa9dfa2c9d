/*
 * Feeds hand-built element packets to the object manager as though they came from one client, and
 * checks how sync, delete, syncer-request and streaming-state handlers treat valid, unknown,
 * malformed and random input. The fixture creates one element streamed to client 2 and sets its x
 * position to 1.0, so any applied sync record shows up as a changed x. Packets start with a 2-byte
 * record count; each sync record is a 2-byte size followed by that many bytes of type, id and x. A
 * last test decodes create records directly and expects each bad data entry to fail.
 */
#include "NetObjectTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
class ElementPacketTest : public ::testing::Test, public NetObjectFixture
{
protected:
    // UpdateStreaming runs after the dimension is set so the element is already created for the
    // client; the delete tests rely on that.
    void SetUp() override
    {
        m_pClient = AddClient(2);
        m_pElement = AddElement();
        m_pElement->SetDimension(-1);
        m_pMgr->UpdateStreaming();
        m_pElement->m_vecPosition.x = 1.0f;
    }

    // Wraps the bytes in a memory stream and dispatches them as a packet of type uiId from the
    // fixture's client; returns the handler's result.
    bool Handle(uint32_t uiId, const std::vector<uint8_t>& payload)
    {
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(payload.data(), payload.size()));
        return m_pMgr->HandleElementPacket(m_pClient, uiId, pStream);
    }

    // Writes the low iBytes bytes of uiValue, lowest first; for example Put(b, 0x1234, 2) appends
    // 0x34 then 0x12.
    static void Put(std::vector<uint8_t>& bytes, uint32_t uiValue, int iBytes)
    {
        for (int i = 0; i < iBytes; ++i)
            bytes.push_back(static_cast<uint8_t>(uiValue >> (8 * i)));
    }

    // The size field counts only the bytes after it: type (4), id (4) and x (4) make the 12 that
    // well-formed records pass, though the record itself is 14 bytes long.
    static std::vector<uint8_t> SyncRecord(int32_t iId, uint16_t usSize, float fX)
    {
        std::vector<uint8_t> bytes;
        Put(bytes, usSize, 2);
        Put(bytes, ELEMENT_OBJECT, 4);
        Put(bytes, static_cast<uint32_t>(iId), 4);
        uint32_t uiX = 0;
        // Copies the float's bit pattern so it can be written as a 4-byte integer.
        std::memcpy(&uiX, &fX, 4);
        Put(bytes, uiX, 4);
        return bytes;
    }

    CNetMachine* m_pClient = nullptr;
    CTestElement* m_pElement = nullptr;
};

TEST_F(ElementPacketTest, SyncRecordsForUnknownOrNegativeIdsAreSkippedBySize)
{
    std::vector<uint8_t> packet;
    // Count of 3; the first two ids must be skipped using their size field so the third record is
    // still reached and sets x to 8.0.
    Put(packet, 3, 2);
    for (int32_t iId : {-7, 999, m_pElement->GetId()})
    {
        auto record = SyncRecord(iId, 12, 8.0f);
        packet.insert(packet.end(), record.begin(), record.end());
    }
    EXPECT_TRUE(Handle(PACKET_SYNC, packet));
    EXPECT_EQ(m_pElement->m_vecPosition.x, 8.0f);
}

TEST_F(ElementPacketTest, MalformedSyncRecordsStopThePacketWithoutHarm)
{
    struct Case
    {
        const char* szName;
        std::vector<uint8_t> packet;
    };
    // Count 2, but the one record claims only 7 bytes, below the 8 the test calls the minimum.
    auto tooSmall = std::vector<uint8_t>{2, 0};
    auto small = SyncRecord(m_pElement->GetId(), 7, 5.0f);
    tooSmall.insert(tooSmall.end(), small.begin(), small.end());
    // Count 1 with a record claiming 40 bytes when only 12 follow.
    auto truncated = std::vector<uint8_t>{1, 0};
    auto record = SyncRecord(m_pElement->GetId(), 40, 5.0f);
    truncated.insert(truncated.end(), record.begin(), record.end());
    // Count of 65535 with no records at all.
    auto overcounted = std::vector<uint8_t>{0xFF, 0xFF};
    // Count 1 and a size of 12, then only one byte of the record.
    auto cut = std::vector<uint8_t>{1, 0, 12, 0, 14};
    const Case cases[] = {
        {"size below 8", tooSmall},
        {"body shorter than its size", truncated},
        {"count above records", overcounted},
        {"cut inside the header", cut},
        {"no count", {}},
    };
    // Every case must fail and leave x at 1.0, so nothing is applied before the fault is found.
    for (const auto& test : cases)
    {
        EXPECT_FALSE(Handle(PACKET_SYNC, test.packet)) << test.szName;
        EXPECT_EQ(m_pElement->m_vecPosition.x, 1.0f) << test.szName;
    }
}

TEST_F(ElementPacketTest, ASyncReaderThatReadsTooLittleDoesNotDesyncTheNextRecord)
{
    std::vector<uint8_t> packet;
    Put(packet, 2, 2);
    // Size 14 covers the usual 12 bytes plus the 2 padding bytes appended next; the handler has to
    // skip the unread padding so the following record is read from its start and sets x to 6.0.
    auto padded = SyncRecord(m_pElement->GetId(), 14, 3.0f);
    Put(padded, 0xBEEF, 2);
    packet.insert(packet.end(), padded.begin(), padded.end());
    auto next = SyncRecord(m_pElement->GetId(), 12, 6.0f);
    packet.insert(packet.end(), next.begin(), next.end());
    EXPECT_TRUE(Handle(PACKET_SYNC, packet));
    EXPECT_EQ(m_pElement->m_vecPosition.x, 6.0f);
}

TEST_F(ElementPacketTest, DeletePacketsDropCreatedStateAndIgnoreUnknownIds)
{
    ASSERT_TRUE(m_pElement->IsCreatedFor(m_pClient));
    std::vector<uint8_t> packet;
    Put(packet, 3, 2);
    // Ids -1 and 4242 are skipped; only the third id matches an element.
    Put(packet, static_cast<uint32_t>(-1), 4);
    Put(packet, 4242, 4);
    Put(packet, static_cast<uint32_t>(m_pElement->GetId()), 4);
    EXPECT_TRUE(Handle(PACKET_ELEMENT_DELETE, packet));
    EXPECT_FALSE(m_pElement->IsCreatedFor(m_pClient));
    EXPECT_EQ(m_pElement->GetFirstCreatedFor(), -1);
    // Deleting drops the element only for this client; it stays registered with the manager.
    EXPECT_TRUE(m_pElement->HasFlag(NETOBJECT_REGISTERED));

    // Count 5 but only one id follows, and an empty packet has no count at all; both fail.
    EXPECT_FALSE(Handle(PACKET_ELEMENT_DELETE, {5, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(Handle(PACKET_ELEMENT_DELETE, {}));
}

TEST_F(ElementPacketTest, SyncerDeletingAnAlwaysExistingElementDestroysIt)
{
    ASSERT_EQ(m_pElement->GetSyncer(), m_pClient);
    // With this flag, a delete sent by the element's syncer destroys the element instead of only
    // dropping it for that client.
    m_pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
    CTestElement* pTransient = AddElement();
    pTransient->SetDimension(-1);
    pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
    m_pMgr->UpdateStreaming();
    // Extra strong references keep both objects alive after the manager destroys them, so the
    // checks below can still read their flags.
    Strong<CTestElement> pKeep = Strong<CTestElement>::Share(m_pElement);
    Strong<CTestElement> pKeepTransient = Strong<CTestElement>::Share(pTransient);

    std::vector<uint8_t> packet;
    Put(packet, 2, 2);
    Put(packet, static_cast<uint32_t>(m_pElement->GetId()), 4);
    Put(packet, static_cast<uint32_t>(pTransient->GetId()), 4);
    EXPECT_TRUE(Handle(PACKET_ELEMENT_DELETE, packet));
    EXPECT_FALSE(m_pElement->HasFlag(NETOBJECT_REGISTERED));
    // Handling stops after the destroyed element, so the transient element listed second is still
    // created for the client.
    EXPECT_TRUE(pTransient->IsCreatedFor(m_pClient)) << "the rest of the packet is ignored";

    std::vector<uint8_t> second;
    Put(second, 1, 2);
    Put(second, static_cast<uint32_t>(pTransient->GetId()), 4);
    EXPECT_TRUE(Handle(PACKET_ELEMENT_DELETE, second));
    // A transient element that no client still has is destroyed once the last one deletes it.
    EXPECT_FALSE(pTransient->HasFlag(NETOBJECT_REGISTERED)) << "a transient element nobody has is destroyed";
}

TEST_F(ElementPacketTest, SyncerRequestsAndStreamingStateAreChecked)
{
    CNetMachine* pOther = AddClient(5);
    std::vector<uint8_t> request;
    Put(request, static_cast<uint32_t>(m_pElement->GetId()), 4);
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(request.data(), request.size()));
    // Sent from the second client, not from the fixture's, which is why Handle is not used; the
    // requester becomes the syncer.
    EXPECT_TRUE(m_pMgr->HandleElementPacket(pOther, PACKET_REQUEST_SYNCER, pStream));
    EXPECT_EQ(m_pElement->GetSyncer(), pOther);

    // Two bytes cannot hold the 4-byte id, so the request fails.
    EXPECT_FALSE(Handle(PACKET_REQUEST_SYNCER, {1, 0}));
    // Four 0xFF-topped bytes read as id -2: the packet is accepted, but with no such element the
    // syncer stays unchanged.
    EXPECT_TRUE(Handle(PACKET_REQUEST_SYNCER, {0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(m_pElement->GetSyncer(), pOther);

    EXPECT_TRUE(Handle(PACKET_STREAMING_STATE, {0}));
    EXPECT_FALSE(m_pClient->m_bStreamingEnabled);
    // Any nonzero byte turns streaming on, as 2 does here.
    EXPECT_TRUE(Handle(PACKET_STREAMING_STATE, {2}));
    EXPECT_TRUE(m_pClient->m_bStreamingEnabled);
    // A packet without its byte turns streaming off.
    EXPECT_TRUE(Handle(PACKET_STREAMING_STATE, {}));
    EXPECT_FALSE(m_pClient->m_bStreamingEnabled);
    // Chat is not an element packet, so the element handler refuses it.
    EXPECT_FALSE(Handle(PACKET_CHAT, {0}));
}

TEST_F(ElementPacketTest, CreateRecordsWithBadDataEntriesFail)
{
    struct Case
    {
        const char* szName;
        std::vector<uint8_t> bytes;
    };
    // syncer, parent, dimension, empty name, one entry "k" of the given type
    auto withEntry = [](uint8_t ucType)
    {
        // The element id in each bad case is 'k', so a failure comes from the type byte appended
        // after it or from what that type needs next.
        std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 1, 'k'};
        bytes.push_back(ucType);
        return bytes;
    };
    const Case cases[] = {
        {"unknown type", withEntry(200)},
        {"object kind", withEntry(ARGUMENT_OBJECT)},
        {"missing payload", withEntry(ARGUMENT_INTEGER)},
        {"name longer than the record", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 'a'}},
        {"name length of six groups", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
    };
    for (const auto& test : cases)
    {
        // A new element for each case, so no earlier failed read affects the next.
        Strong<CTestElement> pCopy = Strong<CTestElement>::Adopt(new CTestElement(m_pMgr.get(), ELEMENT_OBJECT));
        Strong<CMemoryStream> pStream =
            Strong<CMemoryStream>::Adopt(new CMemoryStream(test.bytes.data(), test.bytes.size()));
        EXPECT_FALSE(pCopy->ReadCreatePacket(pStream)) << test.szName;
        pCopy->SetName(nullptr);
    }
}
} // namespace

namespace
{
// Random and mutated packets against every element handler: nothing may crash or leak, whatever the bytes.
TEST_F(ElementPacketTest, RandomBytesNeverBreakTheHandlers)
{
    CTestElement* pSecond = AddElement();
    pSecond->SetDimension(-1);
    pSecond->SetFlag(NETOBJECT_TRANSIENT, true);
    m_pMgr->UpdateStreaming();
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    const uint32_t ids[] = {PACKET_SYNC, PACKET_ELEMENT_DELETE, PACKET_REQUEST_SYNCER, PACKET_STREAMING_STATE};
    for (int i = 0; i < 4000; ++i)
    {
        std::vector<uint8_t> packet(static_cast<size_t>(length(random)));
        for (auto& value : packet)
            value = static_cast<uint8_t>(byte(random) < 128 ? byte(random) % 4 : byte(random));
        Handle(ids[i % 4], packet);
    }
    EXPECT_LE(m_pMgr->GetCount(), 2u);
    m_pMgr->UpdateStreaming();
    m_pMgr->SendAllSync();
}
} // namespace
