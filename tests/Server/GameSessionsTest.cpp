/*
 * Drives CGameSessions and CPeer2PeerSystem with hand-built packets and checks what they send back
 * through the fixture's recording sender. GameSessionsTest connects three fixture clients, indices
 * 0 to 2, to three CClientSession slots via the lookup lambda. Send hands a payload to
 * ProcessPacket as if it came from one of those machines, and Sent reads the packets recorded for
 * a target. The session tests cover grouping by episode, peer relays, session data blocks, session
 * requests and state, and the network event name table. LocalEntitiesTest builds adoption requests
 * with the real element payload codec, then reads the id the server answers to client 3.
 */
#include "Game/GameSessions.h"
#include "ElementPayloadCodec.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "Game/ClientSession.h"
#include "Game/Elements/ServerEntity.h"
#include "Game/GTAServerManager.h"
#include "Game/Peer2PeerSystem.h"
#include "Game/SessionPacketId.h"
#include "Multiplayer/NetObjectTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{

// Little-endian bytes of a packet payload.
class Bytes
{
public:
    // Each integer is appended as its in-memory bytes, so the layout follows the host's byte
    // order.
    Bytes& U8(uint8_t v) { return Raw(&v, 1); }
    Bytes& U16(uint16_t v) { return Raw(&v, 2); }
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    // Appends n copies of v, used for filler data and for payloads that fall short of a declared
    // length.
    Bytes& Fill(size_t n, uint8_t v) { return Raw(std::vector<uint8_t>(n, v).data(), n); }
    Bytes& Raw(const void* p, size_t n)
    {
        m_Data.insert(m_Data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    // A stream with its own copy of the bytes.
    Strong<Orvane3D::Stream> Open() const
    {
        // Adopt takes over the new stream's initial reference, so it is freed when the last Strong
        // goes away.
        Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
        pStream->Write(m_Data.data(), m_Data.size());
        // The stream is rewound after writing; without this the reader would start at the end and
        // find nothing.
        pStream->Seek(0, SEEK_ORIGIN_BEGIN);
        return pStream;
    }
    // Public so tests can compare it with recorded payloads and truncate it.
    std::vector<uint8_t> m_Data;
};

class GameSessionsTest : public ::testing::Test
{
protected:
    GameSessionsTest()
    {
        for (int i : {0, 1, 2})
            m_Fixture.AddClient(i);
        // Sessions are enabled with game mode 8 and episode -1, which makes a session request
        // answer with a quick match (see SessionRequestsMatchOrSetTheEpisode).
        m_Sessions.Configure(true, 8, -1);
    }

    void Send(int iFrom, uint32_t uiId, const Bytes& bytes)
    {
        Strong<Stream> pStream = bytes.Open();
        // Fails the test if ProcessPacket does not claim the id as a session packet.
        EXPECT_TRUE(m_Sessions.ProcessPacket(m_Fixture.m_Machines.GetMachine(iFrom), uiId, pStream));
    }

    // The pointers refer to entries in m_Sent, so use them before m_Sent is cleared.
    std::vector<const SentPacket*> Sent(int iTo, uint32_t uiId) const { return m_Fixture.m_Sender.Find(iTo, uiId); }

    NetObjectFixture m_Fixture;
    // Declared before m_Sessions, so the slots exist by the time the lookup lambda can be called.
    std::array<CClientSession, 3> m_Clients;
    CGameSessions m_Sessions{&m_Fixture.m_Machines,
                             [this](CNetMachine* pMachine) -> CClientSession*
                             {
                                 // Any machine outside indices 0 to 2 has no session, and the
                                 // lambda returns null.
                                 return pMachine->m_iIndex >= 0 && pMachine->m_iIndex < 3
                                            ? &m_Clients[static_cast<size_t>(pMachine->m_iIndex)]
                                            : nullptr;
                             }};
};

TEST_F(GameSessionsTest, RelayReachesOnlyPermittedTargetsWithWholeData)
{
    // 0 and 1 are grouped in different episodes; 2 is not grouped.
    Send(0, PACKET_SESSION_GROUP, Bytes().U8(1));
    // Client 0 is now in episode 1 and client 1 in episode 2.
    Send(1, PACKET_SESSION_GROUP, Bytes().U8(2));
    struct SCase
    {
        int iFrom;
        uint16_t usTarget;
        bool bDelivered;
    } cases[] = {{0, 1, false}, {1, 0, false},   {0, 2, true},   {2, 0, true},
                 {0, 7, false}, {0, 255, false}, {0, 300, false}};
    for (const SCase& c : cases)
    {
        m_Fixture.m_Sender.m_Sent.clear();
        // Target, declared length 3, then exactly three data bytes.
        Send(c.iFrom, PACKET_PEER_RELAY, Bytes().U16(c.usTarget).U16(3).U8(7).U8(8).U8(9));
        // For a target with no fixture client, every recorded packet counts, so a send that went
        // anywhere fails the case.
        size_t uiSent = c.usTarget < 3 ? Sent(c.usTarget, PACKET_PEER_RELAY).size() : m_Fixture.m_Sender.m_Sent.size();
        EXPECT_EQ(uiSent, c.bDelivered ? 1u : 0u) << c.iFrom << " -> " << c.usTarget;
    }
    // Same episode: delivered, with the sender's index, the length and the data, unreliable on channel 2.
    m_Fixture.m_Sender.m_Sent.clear();
    // Client 1 moves to episode 1, the same as client 0.
    Send(1, PACKET_SESSION_GROUP, Bytes().U8(1));
    Send(1, PACKET_PEER_RELAY, Bytes().U16(0).U16(3).U8(7).U8(8).U8(9));
    auto sent = Sent(0, PACKET_PEER_RELAY);
    ASSERT_EQ(sent.size(), 1u);
    // The forwarded payload puts the sender's index, 1, where the target index was.
    EXPECT_EQ(sent[0]->payload, Bytes().U16(1).U16(3).U8(7).U8(8).U8(9).m_Data);
    EXPECT_EQ(sent[0]->uiFlags, static_cast<uint32_t>(PACKET_UNSEQUENCED));
    EXPECT_EQ(sent[0]->ucChannel, 2);

    // Tag 0xBEEF, target 1, length 2, data 5 and 6.
    Send(2, PACKET_PEER_RELAY_TAGGED, Bytes().U16(0xBEEF).U16(1).U16(2).U8(5).U8(6));
    auto tagged = Sent(1, PACKET_PEER_RELAY_TAGGED);
    ASSERT_EQ(tagged.size(), 1u);
    // The tag is kept and the target field becomes the sender's index, 2.
    EXPECT_EQ(tagged[0]->payload, Bytes().U16(0xBEEF).U16(2).U16(2).U8(5).U8(6).m_Data);
}

TEST_F(GameSessionsTest, MalformedOrDisabledRelaysAreDropped)
{
    const Bytes malformed[] = {
        Bytes().U16(1).U16(10).Fill(5, 1),      // fewer bytes than declared
        Bytes().U16(1).U16(0),                  // empty
        Bytes().U16(1).U16(4097).Fill(4097, 1), // too long
        Bytes().U16(1),                         // no length
    };
    for (const Bytes& bytes : malformed)
        Send(0, PACKET_PEER_RELAY, bytes);
    // A tagged relay that declares 8 bytes but carries 7 is dropped like the others.
    Send(0, PACKET_PEER_RELAY_TAGGED, Bytes().U16(9).U16(1).U16(8).Fill(7, 1));
    EXPECT_TRUE(m_Fixture.m_Sender.m_Sent.empty());

    // Disabling stops both relaying and the storing of session data.
    m_Sessions.Configure(false, 8, -1);
    Send(0, PACKET_PEER_RELAY, Bytes().U16(1).U16(1).U8(1));
    Send(0, PACKET_SESSION_DATA, Bytes().U8(1).U8(1).U8(42));
    EXPECT_TRUE(m_Fixture.m_Sender.m_Sent.empty());
    EXPECT_FALSE(m_Clients[0].m_bHasSessionData);
    // Ids that are not session packets are left to the game switch.
    Strong<Stream> pStream = Bytes().U8(0).Open();
    // Called directly, since Send would fail the test when ProcessPacket returns false.
    EXPECT_FALSE(m_Sessions.ProcessPacket(m_Fixture.m_Machines.GetMachine(0), 132, pStream));
}

TEST_F(GameSessionsTest, SessionDataIsStoredAndAnswered)
{
    // Client 2 asks for the session data of machine usIndex; returns the reply payload, or nothing
    // when no reply was sent.
    auto reply = [&](uint16_t usIndex)
    {
        m_Fixture.m_Sender.m_Sent.clear();
        Send(2, PACKET_GET_SESSION_DATA, Bytes().U16(usIndex));
        auto sent = Sent(2, PACKET_SESSION_DATA_REPLY);
        return sent.empty() ? std::vector<uint8_t>() : sent[0]->payload;
    };
    // Flags byte 1, length 3, data 10 11 12; the reply repeats it after machine index 0.
    Send(0, PACKET_SESSION_DATA, Bytes().U8(1).U8(3).U8(10).U8(11).U8(12));
    EXPECT_EQ(reply(0), Bytes().U16(0).U8(1).U8(3).U8(10).U8(11).U8(12).m_Data);
    // An empty block is still a block.
    Send(0, PACKET_SESSION_DATA, Bytes().U8(1).U8(0));
    EXPECT_EQ(reply(0), Bytes().U16(0).U8(1).U8(0).m_Data);
    // A short block leaves the stored one alone; bit 0 clear removes it.
    Send(1, PACKET_SESSION_DATA, Bytes().U8(1).U8(2).U8(5).U8(6));
    // Declares 4 bytes but carries 1, so the block of 5 and 6 stays stored.
    Send(1, PACKET_SESSION_DATA, Bytes().U8(1).U8(4).U8(1));
    EXPECT_EQ(reply(1), Bytes().U16(1).U8(1).U8(2).U8(5).U8(6).m_Data);
    // A flags byte with bit 0 clear and no length removes the block, and the reply then carries
    // only the index and the zero flags.
    Send(1, PACKET_SESSION_DATA, Bytes().U8(0));
    EXPECT_EQ(reply(1), Bytes().U16(1).U8(0).m_Data);
    // No machine there, or out of range: no answer.
    EXPECT_TRUE(reply(9).empty());
    EXPECT_TRUE(reply(256).empty());
}

TEST_F(GameSessionsTest, SessionRequestsMatchOrSetTheEpisode)
{
    // With mode 8 configured, the request for 2 is answered with a quick match of (8, 2), and mode
    // 8 is stored for the client.
    Send(0, PACKET_REQUEST_SESSION, Bytes().U8(2));
    auto match = Sent(0, PACKET_QUICK_MATCH);
    ASSERT_EQ(match.size(), 1u);
    // Two 32-bit values: the configured game mode 8, then the requested value 2.
    EXPECT_EQ(match[0]->payload, Bytes().I32(8).I32(2).m_Data);
    EXPECT_EQ(m_Clients[0].m_iSessionGameMode, 8);

    // With no game mode and episode 1, requests are answered with the episode, and the client's
    // mode stays -1.
    m_Sessions.Configure(true, -1, 1);
    Send(1, PACKET_REQUEST_SESSION, Bytes().U8(2));
    auto episode = Sent(1, PACKET_SESSION_EPISODE);
    ASSERT_EQ(episode.size(), 1u);
    EXPECT_EQ(episode[0]->payload, Bytes().I32(1).m_Data);
    EXPECT_EQ(m_Clients[1].m_iSessionGameMode, -1);
    EXPECT_EQ(m_Clients[1].m_iSessionEpisode, 1);

    // A state packet stores what arrived.
    Send(2, PACKET_SESSION_STATE, Bytes().U8(0).U8(3));
    EXPECT_EQ(m_Clients[2].m_iSessionEpisode, 3);
    EXPECT_EQ(m_Clients[2].m_iSessionGameMode, -1);
    // The mode byte 0xFE is read as signed, giving -2.
    Send(2, PACKET_SESSION_STATE, Bytes().U8(0).U8(4).U8(static_cast<uint8_t>(-2)));
    EXPECT_EQ(m_Clients[2].m_iSessionGameMode, -2);

    // Joining copies the host's mode and episode and names the host.
    m_Clients[1].JoinSession(m_Fixture.m_Machines.GetMachine(1), m_Clients[0], 0);
    auto join = Sent(1, PACKET_JOIN_SESSION);
    ASSERT_EQ(join.size(), 1u);
    // The payload holds host client 0's mode 8 and episode 2, then the host index 0.
    EXPECT_EQ(join[0]->payload, Bytes().I32(8).I32(2).I32(0).m_Data);
}

TEST(GameSessionsNames, NetworkEventNamesCoverTheTable)
{
    EXPECT_STREQ(CGameSessions::GetEventName(0), "REQUEST_CONTROL_EVENT");
    EXPECT_STREQ(CGameSessions::GetEventName(26), "HOST_VARIABLES_VERIFY_EVENT");
    // The name table covers indices 0 to 26; 27 is past its end and gives null.
    EXPECT_EQ(CGameSessions::GetEventName(27), nullptr);
}

// Adoption of locally created entities.
class LocalEntitiesTest : public ::testing::Test
{
protected:
    // m_Fixture is declared before m_System, so the manager already exists when the system is
    // given it.
    LocalEntitiesTest() : m_Fixture(std::make_unique<CGTAServerManager>()), m_System(m_Fixture.m_pMgr.get())
    {
        // Index 3 is the target Adopt looks up the answer under.
        m_pClient = m_Fixture.AddClient(3);
        m_System.SetEnabled(true);
    }

    // The request bytes: local id, token, the create record (with whatever identity the client claims) and the
    // sync record.
    static Bytes Request(int32_t iType, int32_t iLocalId, CVector3D vecPosition, uint8_t ucRelayByte,
                         const std::string& strName = "", int32_t iParent = -1)
    {
        Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
        CBinaryWriter writer(pStream);
        writer.WriteInt32(iLocalId);
        // The 8-byte token is echoed back in the answer.
        writer.Write("TOKEN123", 8);
        writer.WriteInt32(0);        // claimed syncer
        writer.WriteInt32(iParent);  // claimed parent
        writer.WriteInt32(0);        // dimension
        writer.WriteString(strName); // claimed name
        writer.WriteUInt16(1);       // one data entry
        writer.WriteString("owner");
        writer.WriteUInt8(ARGUMENT_INTEGER);
        writer.WriteInt32(1);
        CMatrix4x4 matrix = CMatrix4x4::Identity();
        // Translation is stored in row 3 of the matrix.
        matrix.m[3][0] = vecPosition.x;
        matrix.m[3][1] = vecPosition.y;
        matrix.m[3][2] = vecPosition.z;
        if (iType == ELEMENT_VEHICLE)
        {
            SVehicleCreate create;
            create.m_Entity.m_iModelIndex = 90;
            // A nonzero relay byte asks for the nearby-entity check; 0 skips it.
            create.m_Entity.m_ucRelayByte = ucRelayByte;
            SVehicleSync sync;
            sync.m_Physical.m_Matrix = matrix;
            CElementPayloadCodec::Write(pStream, false, CreatePayload(create));
            CElementPayloadCodec::Write(pStream, false, SyncPayload(sync));
        }
        else
        {
            SPedCreate create;
            create.m_Entity.m_iModelIndex = 7;
            SPedSync sync;
            sync.m_vecPosition = vecPosition;
            CElementPayloadCodec::Write(pStream, false, CreatePayload(create));
            CElementPayloadCodec::Write(pStream, false, SyncPayload(sync));
        }
        Bytes bytes;
        // Copies the whole written stream, create and sync records together.
        bytes.Raw(pStream->GetData(), static_cast<size_t>(pStream->GetLength()));
        return bytes;
    }

    // The id the server answered for the request, or nothing without an answer.
    std::optional<int32_t> Adopt(int32_t iType, int32_t iLocalId, CVector3D vecPosition, uint8_t ucRelayByte = 0,
                                 const std::string& strName = "", int32_t iParent = -1)
    {
        m_Fixture.m_Sender.m_Sent.clear();
        Strong<Stream> pStream = Request(iType, iLocalId, vecPosition, ucRelayByte, strName, iParent).Open();
        EXPECT_TRUE(m_System.ProcessPacket(
            m_pClient, iType == ELEMENT_VEHICLE ? PACKET_CREATE_LOCAL_VEHICLE : PACKET_CREATE_LOCAL_PED, pStream));
        // With no answer at all, Adopt returns nothing; a refused request still answers, with id
        // -1.
        auto sent = m_Fixture.m_Sender.Find(3, PACKET_LOCAL_ENTITY_RESULT);
        if (sent.empty())
            return std::nullopt;
        Bytes expected;
        // The answer begins with type, local id and token, 16 bytes in all; the assigned id
        // follows at offset 16.
        expected.I32(iType).I32(iLocalId).Raw("TOKEN123", 8);
        EXPECT_EQ(std::vector<uint8_t>(sent[0]->payload.begin(), sent[0]->payload.begin() + 16), expected.m_Data);
        int32_t iId = 0;
        // memcpy reads the id without depending on the payload's alignment.
        std::memcpy(&iId, sent[0]->payload.data() + 16, 4);
        return iId;
    }

    NetObjectFixture m_Fixture;
    CPeer2PeerSystem m_System;
    CNetMachine* m_pClient;
};

TEST_F(LocalEntitiesTest, VehiclesNearAnEntityAreRefusedOnlyWhenTheyAsk)
{
    m_Fixture.AddElement(ELEMENT_OBJECT, {100.0f, 0.0f, 0.0f});
    // An object stands at (100, 0, 0). Vehicles 5 and 9 away that ask for the check are refused;
    // one 11 away is accepted, so the refusal distance lies between 9 and 11.
    EXPECT_EQ(Adopt(ELEMENT_VEHICLE, 1, {105.0f, 0.0f, 0.0f}, 1), -1);
    EXPECT_EQ(Adopt(ELEMENT_VEHICLE, 2, {100.0f, 9.0f, 0.0f}, 3), -1);
    std::optional<int32_t> far = Adopt(ELEMENT_VEHICLE, 3, {100.0f, 0.0f, 11.0f}, 1);
    ASSERT_TRUE(far.has_value());
    EXPECT_NE(*far, -1);
    // Only 1 away, but relay byte 0 skips the check.
    std::optional<int32_t> unasked = Adopt(ELEMENT_VEHICLE, 4, {101.0f, 0.0f, 0.0f}, 0);
    ASSERT_TRUE(unasked.has_value());
    EXPECT_NE(*unasked, -1);
    // Peds are never checked.
    std::optional<int32_t> ped = Adopt(ELEMENT_PED, 5, {100.0f, 0.0f, 0.0f});
    ASSERT_TRUE(ped.has_value());
    EXPECT_NE(*ped, -1);

    CNetObject* pVehicle = m_Fixture.m_pMgr->FromId(*unasked);
    ASSERT_NE(pVehicle, nullptr);
    EXPECT_TRUE(pVehicle->IsType(ELEMENT_VEHICLE));
    EXPECT_TRUE(pVehicle->HasFlag(NETOBJECT_TRANSIENT));
    EXPECT_TRUE(pVehicle->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
    EXPECT_EQ(pVehicle->GetSyncer(), m_pClient);
    EXPECT_TRUE(pVehicle->IsCreatedFor(m_pClient));
    // The client's own local id is recorded on the adopted entity.
    EXPECT_EQ(dynamic_cast<CServerEntity*>(pVehicle)->m_iLocalId, 4);
}

TEST_F(LocalEntitiesTest, AdoptedEntitiesTakeNoIdentityFromTheClient)
{
    CTestElement* pNamed = m_Fixture.AddElement(ELEMENT_OBJECT, {500.0f, 0.0f, 0.0f});
    pNamed->SetName("taken");
    // The request claims the name and the parent of an existing element.
    std::optional<int32_t> id = Adopt(ELEMENT_VEHICLE, 1, {0.0f, 0.0f, 0.0f}, 0, "taken", pNamed->GetId());
    ASSERT_TRUE(id.has_value());
    CNetObject* pVehicle = m_Fixture.m_pMgr->FromId(*id);
    ASSERT_NE(pVehicle, nullptr);
    EXPECT_EQ(pVehicle->GetName(), nullptr);
    EXPECT_EQ(pVehicle->GetParent(), nullptr);
    EXPECT_EQ(pVehicle->GetData().GetCount(), 0u);
    EXPECT_EQ(pVehicle->GetSyncer(), m_pClient);
    // The name still resolves to the element that already held it.
    EXPECT_EQ(m_Fixture.m_pMgr->FromName("taken"), pNamed);
}

TEST_F(LocalEntitiesTest, EachClientAdoptsAtMostTheCap)
{
    m_System.SetMaxLocalEntities(2);
    std::optional<int32_t> first = Adopt(ELEMENT_PED, 1, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(Adopt(ELEMENT_PED, 2, {0.0f, 0.0f, 0.0f}), -1);
    // The third ped is over the cap of 2 and answered with -1, not left unanswered.
    EXPECT_EQ(Adopt(ELEMENT_PED, 3, {0.0f, 0.0f, 0.0f}), -1);
    EXPECT_EQ(m_System.CountAdopted(m_pClient), 2u);
    // Once one is gone there is room again.
    m_Fixture.m_pMgr->DestroyObject(m_Fixture.m_pMgr->FromId(*first), false, true);
    EXPECT_NE(Adopt(ELEMENT_PED, 4, {0.0f, 0.0f, 0.0f}), -1);
}

TEST_F(LocalEntitiesTest, DisabledOrMalformedRequestsAdoptNothing)
{
    // Eight bytes: a local id and four zero bytes, far short of a request. The packet is still
    // claimed.
    Strong<Stream> pShort = Bytes().I32(1).Fill(4, 0).Open();
    EXPECT_TRUE(m_System.ProcessPacket(m_pClient, PACKET_CREATE_LOCAL_PED, pShort));
    Bytes truncated = Request(ELEMENT_VEHICLE, 1, {0.0f, 0.0f, 0.0f}, 0);
    // Removing the last 10 bytes cuts into the sync record.
    truncated.m_Data.resize(truncated.m_Data.size() - 10);
    Strong<Stream> pTruncated = truncated.Open();
    EXPECT_TRUE(m_System.ProcessPacket(m_pClient, PACKET_CREATE_LOCAL_VEHICLE, pTruncated));
    m_System.SetEnabled(false);
    // Disabled, the system sends no answer at all, so Adopt returns nothing.
    EXPECT_EQ(Adopt(ELEMENT_VEHICLE, 2, {0.0f, 0.0f, 0.0f}), std::nullopt);
    EXPECT_TRUE(m_Fixture.m_Sender.m_Sent.empty());
    // A count of zero shows that neither malformed request adopted anything.
    EXPECT_EQ(m_System.CountAdopted(m_pClient), 0u);
}

} // namespace
