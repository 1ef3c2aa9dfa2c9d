// Drives the server's packet dispatch with arbitrary packets from one peer, with and without a client behind it.
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"
#include "Game/FileVerification.h"
#include "Game/GTAServer.h"
#include "Game/ZAZURodero.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <enet/enet.h>

using namespace Orvane3D;

namespace
{
CGTAServer& Server()
{
    static CGTAServer* pServer = []
    {
        auto* pNew = new CGTAServer();
        pNew->m_strServerName = "Fuzz";
        // Elements for the game packets to name: a ped (id 0), a vehicle (1) and a pickup (2).
        for (int32_t iType : {ELEMENT_PED, ELEMENT_VEHICLE, ELEMENT_PICKUP})
        {
            CNetObject* pElement = pNew->GetGameManager().Create(iType);
            pNew->GetObjectMgr().RegisterNetObject(pElement);
            pElement->Release();
        }
        return pNew;
    }();
    return *pServer;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size < 1)
        return 0;
    static ENetPeer peer{};
    peer.address.host = htonl(INADDR_LOOPBACK);
    CGTAServer& server = Server();

    // The first byte picks the packet id: its low six bits, counted from 101 (the game's ids) when bit 6 is set; its
    // top bit says whether the peer already has a client, verified unless the packet is the verification answer.
    unsigned int uiId = (pData[0] & 0x3F) + ((pData[0] & 0x40) != 0 ? 101 : 0);
    if ((pData[0] & 0x80) != 0 && server.GetMachines().GetMachineFromPeer(&peer) == nullptr)
    {
        Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(server.NewMachine());
        pClient->m_pPeer = &peer;
        pClient->m_sName = "Fuzzer";
        static_cast<ZAZURodero*>(pClient.Get())->m_bVerified = uiId != CFileVerification::PACKET_ID;
        server.GetMachines().SetMachine(0, pClient);
        // The client syncs every element, so the game packets about them count.
        for (int32_t iId = 0; iId < 3; ++iId)
        {
            if (CNetObject* pElement = server.GetObjectMgr().FromId(iId))
                pElement->SetSyncer(pClient, false);
        }
    }
    Strong<Stream> pPayload = Strong<Stream>::Adopt(new CMemoryStream(pData + 1, size - 1));
    server.ProcessPacket(&peer, uiId, pPayload);
    server.OnPlayerDisconnect(&peer, 6);
    return 0;
}
