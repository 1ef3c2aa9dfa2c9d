// Create and sync records of every game element class against arbitrary bytes. The first byte picks the layout
// (bit 0: the fourth game's) and the mode: with bit 1 clear the rest is a sync packet from the client that syncs one
// element of each class; with it set, the second byte picks a class and the rest is a create payload for it. Every
// element then writes its records again, whatever state the bytes left it in.
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"
#include "Engine/UnlimitedStream.h"
#include "Game/Elements/ServerElement.h"
#include "Game/GTAServerManager.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectSender.h"

#include <array>
#include <cstddef>
#include <cstdint>

using namespace Orvane3D;

namespace
{
class CDiscardingSender : public INetObjectSender
{
public:
    bool Send(CNetMachine*, Packet*, ePacketPriority, uint32_t, uint8_t) override { return true; }
    void Broadcast(Packet*, ePacketPriority, uint32_t, uint8_t) override {}
};

constexpr std::array<int32_t, 10> TYPES = {ELEMENT_PED,    ELEMENT_PLAYER,   ELEMENT_VEHICLE, ELEMENT_TRAIN,
                                           ELEMENT_OBJECT, ELEMENT_BUILDING, ELEMENT_BLIP,    ELEMENT_PICKUP,
                                           ELEMENT_MARKER, ELEMENT_DUMMY};

struct SWorld
{
    SWorld()
    {
        manager.SetServerMode(true);
        manager.SetSender(&sender);
        manager.SetMachines(&machines);
        auto* pClient = new CNetMachine(&manager);
        pClient->m_iIndex = 0;
        pClient->m_bJoined = true;
        machines.SetMachine(0, pClient);
        client = pClient;
        pClient->Release();
        for (size_t i = 0; i < TYPES.size(); i++)
        {
            CNetObject* pElement = manager.Create(TYPES[i]);
            manager.RegisterNetObject(pElement);
            pElement->SetSyncer(client, true);
            elements[i] = pElement;
            pElement->Release();
        }
    }

    CDiscardingSender sender;
    CNetMachines machines;
    CGTAServerManager manager;
    CNetMachine* client = nullptr;
    std::array<CNetObject*, TYPES.size()> elements{};
};

SWorld& World()
{
    static SWorld* pWorld = new SWorld();
    return *pWorld;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size < 2)
        return 0;
    SWorld& world = World();
    world.manager.SetGameId((pData[0] & 1) != 0 ? CGTAServerManager::GAME_GTA_IV : 1);
    if ((pData[0] & 2) == 0)
    {
        Strong<Stream> pPacket = Strong<Stream>::Adopt(new CMemoryStream(pData + 1, size - 1));
        world.manager.HandleSyncPacket(world.client, pPacket);
    }
    else
    {
        CNetObject* pElement = world.elements[pData[1] % TYPES.size()];
        Strong<Stream> pPayload = Strong<Stream>::Adopt(new CMemoryStream(pData + 2, size - 2));
        pElement->ReadCreatePacket(pPayload);
        pElement->SetSyncer(world.client, true);
    }
    for (CNetObject* pElement : world.elements)
    {
        Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
        pElement->WriteCreatePacket(pOut);
        pElement->WriteSyncPacket(pOut);
    }
    return 0;
}
