/*
 * Tests CPacketDecoder's payload decoders against payloads written byte by byte with CByteBuilder.
 * A table of cases pairs a name, the exact bytes of one well-formed payload and a wrapper that
 * only reports whether decoding succeeded. One test runs every case at full length, at each
 * shorter prefix and with one extra byte, and expects success only at full length. The other tests
 * decode chosen payloads and check the fields they yield, the element record counter, packet
 * names, and game element records decoded by their element type.
 */
#include "TestClient/PacketDecoder.h"
#include "Multiplayer/NetObjectFlags.h"
#include "TestClient/ByteBuilder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Orvane3D;
using TestClientTest::CByteBuilder;

namespace
{
using Bytes = std::vector<uint8_t>;

// One row of the exactness test: a label for SCOPED_TRACE, a complete payload, and a decoder
// reduced to success or failure.
struct SDecoderCase
{
    const char* m_szName;
    Bytes m_Bytes;
    std::function<bool(CPacketDecoder::Bytes)> m_Decode;
};

// Turns any decoder that returns an optional into the bool form m_Decode takes; the decoder is a
// template argument, so a case names the function without writing a lambda.
template <auto Decoder> bool Decodes(CPacketDecoder::Bytes bytes)
{
    return Decoder(bytes).has_value();
}

// One client record: index 3, flags 1, game 2, player id 77, name "Alice", then one data entry
// "score" whose kind byte 4 is followed by the integer 12; DecodesClientRecordsWithTheirData reads
// these values back.
Bytes ClientRecordBytes()
{
    return CByteBuilder().I32(3).U8(1).U8(2).I32(77).Str("Alice").U16(1).Str("score").U8(4).I32(12);
}

std::vector<SDecoderCase> AllCases()
{
    // A client list prefixes the record with a count of 1 and a maximum of 32 players; a joined
    // packet prefixes it with the count only.
    Bytes clientRecord = ClientRecordBytes();
    Bytes clientList = CByteBuilder().U16(1).U16(32);
    clientList.insert(clientList.end(), clientRecord.begin(), clientRecord.end());
    Bytes clientJoined = CByteBuilder().U16(1);
    clientJoined.insert(clientJoined.end(), clientRecord.begin(), clientRecord.end());
    // Each payload must decode exactly as written. In the element batches each U16 record length
    // covers the type and id (8 bytes) plus any payload, so 10 leaves two payload bytes and 8
    // leaves none. In the cvars case the first record length 6 covers two one-byte prefixes and
    // two two-byte strings, and 2 covers two empty strings. The counter case passes -1 as the
    // element to leave out.
    return {
        {"accepted", CByteBuilder().U32(4).U16(22001).Str("http://x").U16(30).U8(0).U8(1),
         Decodes<CPacketDecoder::ConnectAccepted>},
        {"local player", CByteBuilder().I32(-1), Decodes<CPacketDecoder::LocalPlayer>},
        {"chat", CByteBuilder().U32(2).U32(0xFF00FF00).Raw("hi"), Decodes<CPacketDecoder::Chat>},
        {"resources",
         CByteBuilder()
             .U32(1)
             .Str("race")
             .U32(1)
             .U8(1)
             .Str("race/client.lua")
             .U32(3)
             .Raw("x=1")
             .U32(1)
             .Str("car.png")
             .Str(std::string(64, 'a'))
             .U32(100)
             .U32(0xDEADBEEF),
         Decodes<CPacketDecoder::ResourceList>},
        {"resource stopped", CByteBuilder().U32(0x1234), Decodes<CPacketDecoder::ResourceStopped>},
        {"network event", CByteBuilder().Str("ping").U8(2).U8(4).I32(5).U8(2).Str("ab"),
         Decodes<CPacketDecoder::NetworkEvent>},
        {"element create", CByteBuilder().U16(2).U16(10).I32(94).I32(1).Raw({7, 8}).U16(8).I32(142).I32(2),
         Decodes<CPacketDecoder::ElementRecords>},
        {"element record count", CByteBuilder().U16(2).U16(10).I32(94).I32(1).Raw({7, 8}).U16(8).I32(142).I32(2),
         [](CPacketDecoder::Bytes bytes) { return CPacketDecoder::CountElementRecords(bytes, -1).has_value(); }},
        {"element delete", CByteBuilder().U16(2).I32(4).I32(9), Decodes<CPacketDecoder::ElementDelete>},
        {"element syncer", CByteBuilder().U16(1).I32(4).I32(-1), Decodes<CPacketDecoder::ElementValue>},
        {"game mode", CByteBuilder().Str("Freeroam"), Decodes<CPacketDecoder::Text>},
        {"element name", CByteBuilder().U16(1).I32(4).Str("car"), Decodes<CPacketDecoder::ElementName>},
        {"client list", clientList, Decodes<CPacketDecoder::ClientList>},
        {"client joined", clientJoined, Decodes<CPacketDecoder::ClientJoined>},
        {"client left", CByteBuilder().U16(1).I32(3), Decodes<CPacketDecoder::ClientIndices>},
        {"element data", CByteBuilder().U16(1).I32(4).U16(2).Str("a").U8(5).U32(0x3F800000).Str("b").U8(0),
         Decodes<CPacketDecoder::ElementData>},
        {"element data clear", CByteBuilder().U16(1).I32(4), Decodes<CPacketDecoder::ElementDataClear>},
        {"client data", CByteBuilder().U16(1).I32(3).U16(1).Str("k").U8(1).U8(1), Decodes<CPacketDecoder::ClientData>},
        {"client player", CByteBuilder().U16(1).I32(3).I32(-1), Decodes<CPacketDecoder::ClientPlayer>},
        {"client update", CByteBuilder().U16(1).I32(255).U8(3), Decodes<CPacketDecoder::ClientUpdate>},
        {"cvars", CByteBuilder().U16(2).Varint(6).Str("gr").Str("1.").Varint(2).Str("").Str(""),
         Decodes<CPacketDecoder::CVars>},
    };
}
} // namespace

TEST(PacketDecoder, AcceptsExactPayloadsAndRejectsTruncatedOrOverlongOnes)
{
    for (const SDecoderCase& testCase : AllCases())
    {
        SCOPED_TRACE(testCase.m_szName);
        EXPECT_TRUE(testCase.m_Decode(testCase.m_Bytes));
        // Every prefix, down to the empty one, must fail, so no decoder accepts a payload cut
        // short at any byte.
        for (size_t length = 0; length < testCase.m_Bytes.size(); ++length)
            EXPECT_FALSE(testCase.m_Decode(CPacketDecoder::Bytes(testCase.m_Bytes.data(), length))) << length;
        // One trailing zero byte must also fail: decoders require the whole payload to be
        // consumed.
        Bytes longer = testCase.m_Bytes;
        longer.push_back(0);
        EXPECT_FALSE(testCase.m_Decode(longer));
    }
}

TEST(PacketDecoder, DecodesTheHandshakeAnswerAndChat)
{
    // Fields in order: client index 4, HTTP port 22001, URL, sync interval 30, a byte the test
    // does not check, and sync method 1.
    auto accepted = CPacketDecoder::ConnectAccepted(
        CByteBuilder().U32(4).U16(22001).Str("http://x").U16(30).U8(0).U8(1).operator Bytes());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->m_uiClientIndex, 4u);
    EXPECT_EQ(accepted->m_usHttpPort, 22001);
    EXPECT_EQ(accepted->m_strHttpUrl, "http://x");
    EXPECT_EQ(accepted->m_usSyncInterval, 30);
    EXPECT_EQ(accepted->m_ucSyncMethod, 1);

    // The leading 5 is the length of "hello"; the colour follows, and the text runs to the end.
    auto chat = CPacketDecoder::Chat(CByteBuilder().U32(5).U32(0xFF00FF00).Raw("hello").operator Bytes());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->m_uiColour, 0xFF00FF00u);
    EXPECT_EQ(chat->m_strText, "hello");
    // A length beyond the payload is refused before anything is allocated.
    EXPECT_FALSE(CPacketDecoder::Chat(CByteBuilder().U32(0xFFFFFFFF).U32(0).Raw("x").operator Bytes()));
}

TEST(PacketDecoder, DecodesClientRecordsWithTheirData)
{
    // A count of 2 and a maximum of 32 players, followed by two copies of the same record.
    Bytes bytes = CByteBuilder().U16(2).U16(32);
    for (int i = 0; i < 2; ++i)
    {
        Bytes record = ClientRecordBytes();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    auto list = CPacketDecoder::ClientList(bytes);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->m_usMaxPlayers, 32);
    ASSERT_EQ(list->m_Clients.size(), 2u);
    // The second record is checked, so the first one must have been consumed to exactly its end,
    // data entry included.
    const SClientRecord& record = list->m_Clients[1];
    EXPECT_EQ(record.m_iIndex, 3);
    EXPECT_EQ(record.m_ucFlags, 1);
    EXPECT_EQ(record.m_ucGame, 2);
    EXPECT_EQ(record.m_iPlayerId, 77);
    EXPECT_EQ(record.m_strName, "Alice");
    ASSERT_EQ(record.m_Data.size(), 1u);
    EXPECT_EQ(record.m_Data[0].m_strKey, "score");
    EXPECT_EQ(record.m_Data[0].m_Value.m_ucKind, CWireValue::KIND_INTEGER);
    EXPECT_EQ(record.m_Data[0].m_Value.m_iValue, 12);
}

TEST(PacketDecoder, DecodesElementRecordsAndRejectsUndersizedOnes)
{
    auto records = CPacketDecoder::ElementRecords(
        CByteBuilder().U16(2).U16(10).I32(94).I32(1).Raw({7, 8}).U16(8).I32(142).I32(2).operator Bytes());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].m_iType, 94);
    EXPECT_EQ((*records)[0].m_iId, 1);
    EXPECT_EQ((*records)[0].m_Payload, (Bytes{7, 8}));
    EXPECT_EQ((*records)[1].m_iType, 142);
    EXPECT_TRUE((*records)[1].m_Payload.empty());
    // A record length of 7 is less than the 8 bytes of type and id, so the batch is refused.
    EXPECT_FALSE(CPacketDecoder::ElementRecords(CByteBuilder().U16(1).U16(7).I32(94).I32(1).operator Bytes()));

    // The counter reads only the headers, and leaves out the element it is told to skip (a bot's own player).
    Bytes batch = CByteBuilder().U16(2).U16(10).I32(94).I32(1).Raw({7, 8}).U16(8).I32(142).I32(2);
    // With -1 nothing is left out; with 1 the record whose id is 1 is not counted.
    EXPECT_EQ(CPacketDecoder::CountElementRecords(batch, -1), 2u);
    EXPECT_EQ(CPacketDecoder::CountElementRecords(batch, 1), 1u);
    // An empty batch counts 0 and does not fail.
    EXPECT_EQ(CPacketDecoder::CountElementRecords(CByteBuilder().U16(0).operator Bytes(), 1), 0u);
    // The counter refuses the same undersized header that ElementRecords refuses.
    EXPECT_FALSE(CPacketDecoder::CountElementRecords(CByteBuilder().U16(1).U16(7).I32(94).I32(1).operator Bytes(), 1));
}

TEST(PacketDecoder, DecodesElementDataRemovalsAndCVars)
{
    // Element 4 with two entries: "a" has kind byte 5 and four bytes decoded as one float, and "b"
    // has kind byte 0, which decodes as KIND_NIL.
    auto data = CPacketDecoder::ElementData(
        CByteBuilder().U16(1).I32(4).U16(2).Str("a").U8(5).U32(0x3F800000).Str("b").U8(0).operator Bytes());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_iId, 4);
    ASSERT_EQ(data->m_Entries.size(), 2u);
    EXPECT_EQ(data->m_Entries[0].m_Value.m_Floats, std::vector<float>{1.0f});
    EXPECT_EQ(data->m_Entries[1].m_strKey, "b");
    EXPECT_EQ(data->m_Entries[1].m_Value.m_ucKind, CWireValue::KIND_NIL);

    // One cvar record with length 6: "gr" and "1." each take a one-byte prefix and two bytes.
    auto cvars = CPacketDecoder::CVars(CByteBuilder().U16(1).Varint(6).Str("gr").Str("1.").operator Bytes());
    ASSERT_TRUE(cvars);
    ASSERT_EQ(cvars->size(), 1u);
    EXPECT_EQ((*cvars)[0].first, "gr");
    EXPECT_EQ((*cvars)[0].second, "1.");
    // The record length must cover the two strings exactly.
    EXPECT_FALSE(CPacketDecoder::CVars(CByteBuilder().U16(1).Varint(7).Str("gr").Str("1.").U8(0).operator Bytes()));
}

TEST(PacketDecoder, NamesPacketIds)
{
    // Ids 32 and 50 have no name and give "unknown", while 2, 34 and 101 are named.
    EXPECT_STREQ(CPacketDecoder::GetName(2), "CONNECT_ACCEPTED");
    EXPECT_STREQ(CPacketDecoder::GetName(34), "CLIENT_UPDATE");
    EXPECT_STREQ(CPacketDecoder::GetName(32), "unknown");
    EXPECT_STREQ(CPacketDecoder::GetName(50), "unknown");
    EXPECT_STREQ(CPacketDecoder::GetName(101), "GAME");
}

TEST(PacketDecoder, GameElementRecordsDecodeByTheirClassExactly)
{
    // A marker: syncer 2, no parent, dimension 0, no name, no data; position and radius; no sync payload.
    SElementRecord marker{
        ELEMENT_MARKER, 5,
        CByteBuilder().I32(2).I32(-1).I32(0).U8(0).U16(0).U32(0).U32(0).U32(0).U32(0x40400000).operator Bytes()};
    // The marker's common fields come first (syncer, parent, dimension, name, data), then the
    // position and radius; nothing is left for a sync payload.
    auto created = CPacketDecoder::GameElementCreate(marker, false);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->m_Common.m_iSyncer, 2);
    EXPECT_EQ(std::get<SMarkerCreate>(created->m_Create).m_fRadius, 3.0f);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(created->m_Sync));

    // One byte beyond the marker's layout makes creation fail.
    SElementRecord longer = marker;
    longer.m_Payload.push_back(0);
    EXPECT_FALSE(CPacketDecoder::GameElementCreate(longer, false));
    // The same bytes under ELEMENT_PHYSICAL are refused, since that type gets no create decoding
    // here.
    SElementRecord unknown = marker;
    unknown.m_iType = ELEMENT_PHYSICAL;
    EXPECT_FALSE(CPacketDecoder::GameElementCreate(unknown, false));

    // A blip's sync payload is three 32-bit values read as a placement position, and the check
    // looks at z, the third.
    SElementRecord blip{ELEMENT_BLIP, 6, CByteBuilder().U32(0).U32(0).U32(0x3F800000).operator Bytes()};
    auto sync = CPacketDecoder::GameElementSync(blip, false);
    ASSERT_TRUE(sync);
    EXPECT_EQ(std::get<SPlacement>(*sync).m_vecPosition.z, 1.0f);
}
