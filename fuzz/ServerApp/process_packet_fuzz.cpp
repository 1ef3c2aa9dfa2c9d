// Drives the server's packet dispatch with arbitrary packets from one peer, with and without a client behind it.
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"
#include "GTAServer.h"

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

    // The first byte picks the packet id; its top bit says whether the peer already has a client.
    unsigned int uiId = pData[0] & 0x3F;
    if ((pData[0] & 0x80) != 0 && server.GetMachines().GetMachineFromPeer(&peer) == nullptr)
    {
        Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(server.NewMachine());
        pClient->m_pPeer = &peer;
        pClient->m_sName = "Fuzzer";
        server.GetMachines().SetMachine(0, pClient);
    }
    Strong<Stream> pPayload = Strong<Stream>::Adopt(new CMemoryStream(pData + 1, size - 1));
    server.ProcessPacket(&peer, uiId, pPayload);
    server.OnPlayerDisconnect(&peer, 6);
    return 0;
}
