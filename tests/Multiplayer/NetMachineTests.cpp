/*
 * Checks how a network machine announces its player, sends or refuses packets, broadcasts changes
 * to its data and writes its own record. All packets go through the fixture's sender, which
 * records each one by target and type so the tests can look at their payloads. The player tests
 * depend on order: the local-player packet waits for the client to have joined, and it is sent
 * again after ManageElements streams the player in for that client.
 */
#include "NetObjectTestSupport.h"

#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
class NetMachineTest : public ::testing::Test, public NetObjectFixture
{
};

TEST_F(NetMachineTest, PlayerIsAnnouncedOnceAndToItsClientOnlyOnceCreated)
{
    // The false argument leaves this client out of streaming until it is set to have joined below.
    CNetMachine* pClient = AddClient(9, false);
    CTestElement* pPlayer = AddElement(ELEMENT_PLAYER);
    pPlayer->SetDimension(-1);
    pClient->SetPlayer(pPlayer);
    // Setting the same player twice must announce it only once.
    pClient->SetPlayer(pPlayer);
    auto announced = m_Sender.Find(-1, PACKET_CLIENT_PLAYER);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]->payload, (std::vector<uint8_t>{1, 0, 9, 0, 0, 0, 1, 0, 0, 0}));
    // The player gets a name built from the client index.
    EXPECT_STREQ(pPlayer->GetName(), "client9");
    EXPECT_TRUE(m_Sender.Find(9, PACKET_LOCAL_PLAYER).empty()) << "not joined yet";

    pClient->m_bJoined = true;
    pClient->SendPlayer();
    ASSERT_EQ(m_Sender.Find(9, PACKET_LOCAL_PLAYER).size(), 1u);
    // Before the player is created for the client, the local-player payload is four 0xFF bytes.
    EXPECT_EQ(m_Sender.Find(9, PACKET_LOCAL_PLAYER)[0]->payload, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // ManageElements creates the player for the client and sends a second local-player packet.
    m_pMgr->ManageElements(pClient);
    auto local = m_Sender.Find(9, PACKET_LOCAL_PLAYER);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[1]->payload, (std::vector<uint8_t>{1, 0, 0, 0}));

    // In client mode clearing the player sends no announcement, but the id is still reset to -1.
    m_pMgr->SetServerMode(false);
    pClient->SetPlayer(nullptr);
    EXPECT_EQ(m_Sender.Find(-1, PACKET_CLIENT_PLAYER).size(), 1u);
    EXPECT_EQ(pClient->m_iPlayerId, -1);
}

TEST_F(NetMachineTest, ConsoleNeverSends)
{
    CNetMachine* pConsole = AddClient(CONSOLE_MACHINE_INDEX);
    // A console machine never sends, so the packet is refused and the sender stays empty.
    pConsole->m_bConsole = true;
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_CHAT));
    EXPECT_FALSE(pConsole->SendPacket(pPacket));
    EXPECT_TRUE(m_Sender.m_Sent.empty());
    // With no sender set, any machine fails to send.
    m_pMgr->SetSender(nullptr);
    EXPECT_FALSE(AddClient(1)->SendPacket(pPacket));
}

TEST_F(NetMachineTest, ClientDataChangesGoToEveryone)
{
    CNetMachine* pClient = AddClient(2);
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_BOOLEAN));
    EXPECT_TRUE(pClient->SetData("vip", pValue, true));
    // Stored but not broadcast, since the last argument is false.
    EXPECT_TRUE(pClient->SetData("hidden", pValue, false));
    // Removing a key that does not exist sends nothing.
    pClient->RemoveData("missing");
    pClient->RemoveData("hidden");
    EXPECT_TRUE(pClient->SetData("vip", nullptr, true));
    pClient->ClearData();
    pClient->m_bAdministrator = true;
    pClient->SendUpdate();

    auto data = m_Sender.Find(-1, PACKET_CLIENT_DATA);
    // The five data calls above produce three data packets, plus one clear and one update.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0]->payload, (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 1, 0, 3, 'v', 'i', 'p', ARGUMENT_BOOLEAN, 0}));
    EXPECT_EQ(data[1]->payload.back(), ARGUMENT_NIL);
    // Setting a value to null writes only its type byte after the key, giving 13 bytes.
    EXPECT_EQ(data[2]->payload.size(), 13u) << "a null value is its type byte alone";
    EXPECT_EQ(m_Sender.Find(-1, PACKET_CLIENT_DATA_CLEAR).size(), 1u);
    auto update = m_Sender.Find(-1, PACKET_CLIENT_UPDATE);
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]->payload, (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 1}));
    // ClearData empties the machine's data as well as announcing it.
    EXPECT_EQ(pClient->m_Data.GetCount(), 0u);
}

TEST_F(NetMachineTest, RecordCarriesPlayerIdAndData)
{
    CNetMachine* pClient = AddClient(4);
    pClient->m_GameId = 2;
    pClient->m_sName = "ab";
    pClient->SetPlayer(AddElement(ELEMENT_PLAYER));
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_BOOLEAN));
    pClient->SetData("k", pValue, false);
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // Writes the client record into an unlimited stream so its bytes can be compared whole.
    ASSERT_TRUE(pClient->Write(pStream));
    std::vector<uint8_t> bytes(pStream->GetData(), pStream->GetData() + pStream->GetLength());
    // The record holds the game id, the player id, the name "ab", and the data entry "k" with its
    // boolean value, even though that entry was not broadcast.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 2, 1, 0, 0, 0, 2, 'a', 'b', 1, 0, 1, 'k', ARGUMENT_BOOLEAN, 0}));
}
} // namespace
