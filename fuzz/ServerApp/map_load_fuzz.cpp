// Map files of resources: arbitrary bytes are read as an element tree (XML or binary chunks) and handed to the game
// manager's map loader, which places what it recognises; every placed element is destroyed again afterwards.
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"
#include "Game/GTAServerManager.h"
#include "Multiplayer/NetObjectSender.h"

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    static CDiscardingSender sender;
    CGTAServerManager manager;
    manager.SetServerMode(true);
    manager.SetSender(&sender);
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, size));
    std::unique_ptr<CElementChunk> pTree = CElementChunk::Load(pStream);
    if (pTree)
        manager.LoadMap(pTree.get(), nullptr);
    manager.DestroyAll();
    return 0;
}
