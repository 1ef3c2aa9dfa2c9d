/*
 * End-to-end checks of session matching, script-driven host and join, relaying between clients,
 * and adoption of client-created local entities, on a server started with the gta:iv game, local
 * entity sync and a cap of two local entities. The fixture starts the server with a Lua resource
 * that prints what scripts see and joins three bots. While waiting it services all three bots, so
 * packets sent to any of them are read. Tests build raw packets with NewPacket and inspect
 * received payloads by packet id, reading int32 fields with memcpy in host byte order.
 */
#include "ElementPayloadCodec.h"
#include "Engine/BinaryWriter.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"
#include "ResourceServer.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

// The callback runs before the return, so the caller gets a packet with its payload already
// written through the CBinaryWriter bound to it.
Strong<Packet> NewPacket(uint32_t uiId, const std::function<void(CBinaryWriter&)>& write)
{
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(uiId));
    CBinaryWriter writer(pPacket);
    write(writer);
    return pPacket;
}

// Three bots on a server of the fourth game with local entities on and at most two per client.
class SessionsTest : public ::testing::Test
{
protected:
    // Any failure to start the server or to join a bot ends the test through ASSERT. Each
    // handshake carries a name and game id 5, and each bot's client index is read later from its
    // accepted reply.
    void SetUp() override
    {
        m_Server.AddLuaResource("sessions", R"(
            addEventHandler('OnRequestSession', function(event, client, episode)
                print('session requested by ' .. client.name .. ' for ' .. episode)
            end)
            addEventHandler('OnAddIVNetworkEvent', function(event, client, kind, name, first, second)
                print('iv event ' .. kind .. ' ' .. name .. ' ' .. #first .. ' ' .. tostring(second))
            end)
            addCommandHandler('host', function(command, parameters, client)
                gta.hostSession(client, 4, 1)
            end)
            addCommandHandler('mark', function(command, parameters, client)
                print('mark ' .. client.name)
            end)
            addCommandHandler('join', function(command, parameters, client)
                gta.joinSession(client, getClient(tonumber(parameters)))
            end)
            -- Makes an element reach every client that has no player yet.
            addCommandHandler('share', function(command, parameters, client)
                local element = getElementFromId(tonumber(parameters))
                element.netFlags.distanceStreaming = false
                element.dimension = -1
            end)
        )");
        ASSERT_TRUE(m_Server.Start("<resource src=\"sessions\"/>",
                                   "<game>gta:iv</game><synclocalentities>true</synclocalentities>"
                                   "<maxlocalentities>2</maxlocalentities>"));
        const char* rgszNames[] = {"Alice", "Bob", "Carol"};
        for (size_t i = 0; i < 3; i++)
        {
            CHandshake handshake;
            handshake.m_strName = rgszNames[i];
            handshake.m_ucGameId = 5;
            ASSERT_TRUE(m_Bots[i].Join("127.0.0.1", m_Server.Port(), handshake)) << rgszNames[i];
        }
    }

    // Services every bot until the condition holds.
    bool WaitFor(const std::function<bool()>& condition)
    {
        // Only bot 0's WaitFor drives the polling and the timeout. Bots 1 and 2 are updated inside
        // the condition; without this their received packets would never be read.
        return m_Bots[0].WaitFor(
            [&]
            {
                m_Bots[1].Update();
                m_Bots[2].Update();
                return condition();
            });
    }
    bool WaitForOutput(const std::string& strText)
    {
        return WaitFor([&] { return m_Server.Process().Output().find(strText) != std::string::npos; });
    }
    // The index the server gave the bot in its accepted reply. Scripts and relay packets address
    // clients by this index.
    int32_t Index(size_t uiBot) const { return static_cast<int32_t>(m_Bots[uiBot].GetAccepted()->m_uiClientIndex); }

    std::vector<std::vector<uint8_t>> Received(size_t uiBot, uint32_t uiId) const
    {
        return Received(m_Bots[uiBot], uiId);
    }
    // Gathers the payload of each packet with this id that the bot has received so far.
    static std::vector<std::vector<uint8_t>> Received(const CTestClient& bot, uint32_t uiId)
    {
        std::vector<std::vector<uint8_t>> found;
        for (const auto& packet : bot.GetPackets())
        {
            if (packet.m_uiId == uiId)
                found.push_back(packet.m_Payload);
        }
        return found;
    }

    ResourceServer m_Server;
    CTestClient m_Bots[3];
};

TEST_F(SessionsTest, HostJoinMatchAndEvents)
{
    // A session request is matched with the configured mode and the requested episode.
    m_Bots[0].SendPacket(NewPacket(139, [](CBinaryWriter& w) { w.WriteUInt8(2); }));
    ASSERT_TRUE(WaitFor([&] { return !Received(0, 135).empty(); }));
    std::vector<uint8_t> match = Received(0, 135)[0];
    // The reply holds two int32 values: 8, then the requested episode 2 echoed back.
    ASSERT_EQ(match.size(), 8u);
    int32_t rgMatch[2];
    std::memcpy(rgMatch, match.data(), 8);
    EXPECT_EQ(rgMatch[0], 8);
    EXPECT_EQ(rgMatch[1], 2);
    EXPECT_TRUE(WaitForOutput("session requested by Alice for 2"));

    // A script hosts a session for one client and joins another to it.
    ASSERT_TRUE(m_Bots[0].SendCommand("host", ""));
    // "host" calls gta.hostSession(client, 4, 1) for Alice. "join" then passes Alice's index to
    // gta.joinSession for Bob.
    ASSERT_TRUE(WaitFor([&] { return !Received(0, 136).empty(); }));
    ASSERT_TRUE(m_Bots[1].SendCommand("join", std::to_string(Index(0))));
    ASSERT_TRUE(WaitFor([&] { return !Received(1, 137).empty(); }));
    std::vector<uint8_t> join = Received(1, 137)[0];
    // Three int32 values: the 4 and 1 given to hostSession, then the host's client index.
    ASSERT_EQ(join.size(), 12u);
    int32_t rgJoin[3];
    std::memcpy(rgJoin, join.data(), 12);
    EXPECT_EQ(rgJoin[0], 4);
    EXPECT_EQ(rgJoin[1], 1);
    EXPECT_EQ(rgJoin[2], Index(0));

    // The game's network events reach scripts with their names; out-of-range ones do not.
    m_Bots[2].SendPacket(NewPacket(154,
                                   [](CBinaryWriter& w)
                                   {
                                       // Kind 27 with two empty uint16-length fields. The script
                                       // must never print it.
                                       w.WriteUInt8(27);
                                       w.WriteUInt16(0);
                                       w.WriteUInt16(0);
                                   }));
    m_Bots[2].SendPacket(NewPacket(154,
                                   [](CBinaryWriter& w)
                                   {
                                       // Kind 3 with a first field of two bytes (1 and 2) and an
                                       // empty second field. The script prints the event name, the
                                       // first field's length 2 and nil for the second field.
                                       w.WriteUInt8(3);
                                       w.WriteUInt16(2);
                                       w.WriteUInt8(1);
                                       w.WriteUInt8(2);
                                       w.WriteUInt16(0);
                                   }));
    EXPECT_TRUE(WaitForOutput("iv event 3 WEAPON_DAMAGE_EVENT 2 nil"));
    // This is checked after the kind-3 line has appeared. One client's packets are handled in
    // order, so the kind-27 packet sent earlier has already been dealt with.
    EXPECT_EQ(m_Server.Process().Output().find("iv event 27"), std::string::npos);
}

TEST_F(SessionsTest, RelayGoesToTheRightPeersOnlyAndMalformedOnesAreDropped)
{
    // Alice and Bob are grouped in different episodes; Carol is not grouped.
    m_Bots[0].SendPacket(NewPacket(152, [](CBinaryWriter& w) { w.WriteUInt8(1); }));
    m_Bots[1].SendPacket(NewPacket(152, [](CBinaryWriter& w) { w.WriteUInt8(2); }));
    // Each client's packets arrive in order: once its command has run, its group is set.
    for (size_t i : {0, 1})
        ASSERT_TRUE(m_Bots[i].SendCommand("mark", ""));
    ASSERT_TRUE(WaitForOutput("mark Alice"));
    ASSERT_TRUE(WaitForOutput("mark Bob"));
    // Layout of each relay packet: the target index as uint16, the declared length as uint16, then
    // uiBytes copies of the marker byte.
    auto relay = [&](size_t uiFrom, int32_t iTo, uint16_t usDeclared, size_t uiBytes, uint8_t ucMarker)
    {
        m_Bots[uiFrom].SendPacket(NewPacket(133,
                                            [&](CBinaryWriter& w)
                                            {
                                                w.WriteUInt16(static_cast<uint16_t>(iTo));
                                                w.WriteUInt16(usDeclared);
                                                for (size_t i = 0; i < uiBytes; i++)
                                                    w.WriteUInt8(ucMarker);
                                            }),
                                  PACKET_RELIABLE, 2);
    };
    relay(0, Index(1), 3, 3, 0xA1);  // other episode: dropped
    relay(0, Index(2), 10, 4, 0xA2); // shorter than declared: dropped
    relay(0, Index(2), 0, 0, 0xA3);  // empty: dropped
    relay(0, Index(2), 3, 3, 0xA4);  // delivered to Carol only
    // Waiting for Carol's copy of 0xA4 also covers the three packets Alice sent before it, since
    // they are handled in order.
    ASSERT_TRUE(WaitFor([&] { return !Received(2, 133).empty(); }));
    relay(2, Index(0), 2, 2, 0xA5); // ungrouped to grouped: delivered
    ASSERT_TRUE(WaitFor([&] { return !Received(0, 133).empty(); }));

    auto atCarol = Received(2, 133);
    ASSERT_EQ(atCarol.size(), 1u);
    // Carol gets the payload with Alice's index in place of the target, then the length 3 as a
    // little-endian uint16 (3, 0), then the three 0xA4 bytes. The uint8 cast assumes the index is
    // below 256.
    std::vector<uint8_t> expected = {static_cast<uint8_t>(Index(0)), 0, 3, 0, 0xA4, 0xA4, 0xA4};
    EXPECT_EQ(atCarol[0], expected);
    EXPECT_TRUE(Received(1, 133).empty());
    // Alice got exactly the one packet from Carol; none of her own relays came back to her.
    EXPECT_EQ(Received(0, 133).size(), 1u);
}

TEST_F(SessionsTest, LocalEntitiesAreAdoptedUpToTheCap)
{
    auto request = [&](CTestClient& bot, int32_t iLocalId)
    {
        bot.SendPacket(NewPacket(116,
                                 [&](CBinaryWriter& w)
                                 {
                                     // Each request holds the client's local id, an eight-byte
                                     // token, three int32 fields, an empty string and a uint16
                                     // zero, followed by a ped create payload and a ped sync
                                     // payload.
                                     w.WriteInt32(iLocalId);
                                     w.Write("TOKEN123", 8);
                                     w.WriteInt32(-1);
                                     w.WriteInt32(-1);
                                     w.WriteInt32(0);
                                     w.WriteString("");
                                     w.WriteUInt16(0);
                                     Stream* pStream = w.GetStream();
                                     CElementPayloadCodec::Write(pStream, true, CreatePayload(SPedCreate{}));
                                     CElementPayloadCodec::Write(pStream, true, SyncPayload(SPedSync{}));
                                 }));
    };
    // The ids the server answered the bot's requests with, in order.
    auto answers = [](const CTestClient& bot)
    {
        // Answers are packets with id 112 and 20-byte payloads, with an int32 type at offset 0
        // (expected to be 30) and the assigned id at offset 16. Payloads of other sizes are
        // skipped.
        std::vector<int32_t> ids;
        for (const auto& payload : Received(bot, 112))
        {
            if (payload.size() != 20)
                continue;
            int32_t iType = 0;
            int32_t iId = 0;
            std::memcpy(&iType, payload.data(), 4);
            std::memcpy(&iId, payload.data() + 16, 4);
            EXPECT_EQ(iType, 30);
            ids.push_back(iId);
        }
        return ids;
    };
    for (int32_t i = 1; i <= 3; i++)
        request(m_Bots[0], i);
    ASSERT_TRUE(WaitFor([&] { return answers(m_Bots[0]).size() == 3; }));
    std::vector<int32_t> ids = answers(m_Bots[0]);
    // Local ids 1 and 2 fit the cap of two. Local id 3 is refused with -1, and the server prints a
    // message containing "local entities already".
    EXPECT_NE(ids[0], -1);
    EXPECT_NE(ids[1], -1);
    EXPECT_EQ(ids[2], -1);
    EXPECT_TRUE(WaitForOutput("local entities already"));

    // The adopted peds reach the other clients too, so they stay when their client leaves; the next client in the
    // slot may still adopt up to the cap.
    for (size_t i = 0; i < 2; i++)
        ASSERT_TRUE(m_Bots[0].SendCommand("share", std::to_string(ids[i])));
    // Counts the records, across every element-create packet the bot received, whose id is one of
    // the two adopted ids. A record received twice counts twice, so the result must be exactly 2.
    auto hasBoth = [&](size_t uiBot)
    {
        size_t uiFound = 0;
        for (const auto& payload : Received(uiBot, PACKET_ELEMENT_CREATE))
        {
            auto records = CPacketDecoder::ElementRecords(payload);
            for (const SElementRecord& record : records.value_or(std::vector<SElementRecord>{}))
                uiFound += record.m_iId == ids[0] || record.m_iId == ids[1] ? 1 : 0;
        }
        return uiFound == 2;
    };
    // Bob must hold both peds before Alice leaves, so their survival can be seen after she
    // disconnects.
    ASSERT_TRUE(WaitFor([&] { return hasBoth(1); }));
    const int32_t iSlot = Index(0);
    m_Bots[0].Disconnect(0);
    CTestClient next;
    CHandshake handshake;
    handshake.m_strName = "Dave";
    handshake.m_ucGameId = 5;
    ASSERT_TRUE(next.Join("127.0.0.1", m_Server.Port(), handshake));
    // Dave must take Alice's freed slot. His first request must then get an id, so the peds Alice
    // adopted do not fill the cap for the new client in that slot.
    ASSERT_EQ(static_cast<int32_t>(next.GetAccepted()->m_uiClientIndex), iSlot);
    request(next, 1);
    ASSERT_TRUE(next.WaitFor([&] { return !answers(next).empty(); }));
    EXPECT_NE(answers(next)[0], -1);
}

} // namespace
