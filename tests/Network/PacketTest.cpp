/*
 * Checks packet framing: a new packet starts with a four-byte magic and a little-endian 32-bit id,
 * and it grows out of its inline buffer when written past it. The compatibility shim passes
 * received bytes on to ProcessPacket only when the magic matches. CRecordingShim overrides the
 * shim's callbacks and records each call, so the tests can see what PacketEvent, OnConnect and
 * OnDisconnect forwarded. It also checks that CIPAddress prints IPv4 without the port and
 * truncates to the buffer it is given.
 */
#include "Network/Packet.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Network/IPAddress.h"
#include "Network/NetServerCompatibilityShim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Orvane3D;

namespace
{
// One ProcessPacket call as the recording shim saw it, with the payload copied out.
struct SProcessed
{
    void* m_pPeer;
    unsigned int m_uiId;
    std::vector<uint8_t> m_Payload;
};

class CRecordingShim : public CNetServerCompatibilityShim
{
public:
    void ProcessPacket(void* pPeer, unsigned int uiPacketId, Stream* pPayload) override
    {
        // Reads only what remains after the header, so the copy holds just the payload.
        std::vector<uint8_t> payload(static_cast<size_t>(pPayload->GetRemaining()));
        pPayload->Read(payload.data(), payload.size());
        m_Processed.push_back({pPeer, uiPacketId, payload});
    }
    bool OnPlayerConnect(void* pPeer) override
    {
        m_Connected.push_back(pPeer);
        return true;
    }
    // Only the reason is recorded, not the peer.
    void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override { m_Reasons.push_back(uiReason); }

    std::vector<SProcessed> m_Processed;
    std::vector<void*> m_Connected;
    std::vector<unsigned int> m_Reasons;
};
} // namespace

TEST(Packet, StartsWithMagicAndId)
{
    Strong<Packet> pPacket(new Packet(5));
    // The header is 8 bytes, magic then id, and the write position sits right after it.
    ASSERT_EQ(pPacket->GetSize(), 8u);
    EXPECT_EQ(pPacket->Tell(), 8);
    std::vector<uint8_t> bytes(pPacket->GetBytes(), pPacket->GetBytes() + 8);
    // Id 5 is stored low byte first: 05 00 00 00.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 0x05, 0x00, 0x00, 0x00}));
    EXPECT_EQ(pPacket->GetId(), 5u);
}

TEST(Packet, GrowsPastItsInlineBuffer)
{
    Strong<Packet> pPacket(new Packet(7));
    std::vector<uint8_t> payload(10000, 0xAB);
    CBinaryWriter writer(pPacket);
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    // 8 header bytes plus 10000 payload bytes gives 10008, so the last payload byte is at index
    // 10007.
    EXPECT_EQ(pPacket->GetSize(), 10008u);
    EXPECT_FALSE(pPacket->IsInline());
    EXPECT_EQ(pPacket->GetBytes()[10007], 0xAB);
}

TEST(Packet, FramingReachesProcessPacketOnlyWhenValid)
{
    struct SCase
    {
        std::vector<uint8_t> m_Bytes;
        std::optional<unsigned int> m_Id;
        size_t m_PayloadSize;
    };
    // Input that is too short for the magic, or that has any magic byte wrong, must not reach
    // ProcessPacket. Once the magic matches, a short id is read from the bytes present, low byte
    // first: 05 01 02 gives 0x020105.
    const SCase cases[] = {
        {{}, std::nullopt, 0},
        {{0x02, 0x34, 0x52}, std::nullopt, 0},
        {{0x02, 0x34, 0x52, 0x54}, std::nullopt, 0},
        {{0x03, 0x34, 0x52, 0x54, 0x05, 0, 0, 0}, std::nullopt, 0},
        {{0x02, 0x34, 0x52, 0x55, 0x05, 0, 0, 0, 1}, std::nullopt, 0},
        {{0x02, 0x34, 0x52, 0x54, 0x05}, 5u, 0},
        {{0x02, 0x34, 0x52, 0x54, 0x05, 0x01, 0x02}, 0x020105u, 0},
        {{0x02, 0x34, 0x52, 0x54, 0x05, 0, 0, 0}, 5u, 0},
        {{0x02, 0x34, 0x52, 0x54, 0x06, 0, 0, 0, 0x41}, 6u, 1},
        {{0x02, 0x34, 0x52, 0x54, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, 0xFFFFFFFFu, 3},
    };
    for (const SCase& testCase : cases)
    {
        CRecordingShim shim;
        int peer = 0;
        shim.PacketEvent(&peer, testCase.m_Bytes.data(), testCase.m_Bytes.size());
        SCOPED_TRACE(testCase.m_Bytes.size());
        if (!testCase.m_Id)
        {
            EXPECT_TRUE(shim.m_Processed.empty());
            continue;
        }
        ASSERT_EQ(shim.m_Processed.size(), 1u);
        EXPECT_EQ(shim.m_Processed[0].m_pPeer, &peer);
        EXPECT_EQ(shim.m_Processed[0].m_uiId, *testCase.m_Id);
        EXPECT_EQ(shim.m_Processed[0].m_Payload.size(), testCase.m_PayloadSize);
    }
}

TEST(Packet, ShimForwardsConnectAndEveryDisconnectReason)
{
    CRecordingShim shim;
    int peer = 0;
    shim.OnConnect(&peer);
    shim.OnDisconnect(&peer, 12);
    // A zero reason is forwarded like any other.
    shim.OnDisconnect(&peer, 0);
    EXPECT_EQ(shim.m_Connected, std::vector<void*>{&peer});
    EXPECT_EQ(shim.m_Reasons, (std::vector<unsigned int>{12, 0}));
}

TEST(IPAddress, PrintsWithoutPortAndTruncates)
{
    CIPAddress address;
    address.SetIPv4(inet_addr("192.168.10.20"), 22000);
    EXPECT_EQ(address.GetFamily(), AF_INET);
    EXPECT_EQ(address.GetPort(), 22000);
    char text[64];
    ASSERT_TRUE(address.ToString(text, sizeof(text)));
    EXPECT_STREQ(text, "192.168.10.20");
    char shortText[4];
    // Four bytes hold three characters plus the terminator, so the text is cut to "192" and the
    // call still succeeds.
    ASSERT_TRUE(address.ToString(shortText, sizeof(shortText)));
    EXPECT_STREQ(shortText, "192");
    // A zero-size buffer has no room for the terminator and fails.
    EXPECT_FALSE(address.ToString(text, 0));
}
