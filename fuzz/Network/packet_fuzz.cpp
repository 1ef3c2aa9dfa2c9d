// Packet framing and the transport's range coder against arbitrary bytes: the framing must only ever hand on packets
// that start with the magic, the payload reads must stay in bounds, decompression must respect its output limit and
// compression must round-trip.
#include "Engine/BinaryReader.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Network/Packet.h"

#include <enet/enet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
class CFuzzShim : public CNetServerCompatibilityShim
{
public:
    void ProcessPacket(void* pPeer, unsigned int uiPacketId, Stream* pPayload) override
    {
        m_bProcessed = true;
        // Read the payload the way the base handlers do: sized texts, length-prefixed strings, plain values.
        CBinaryReader reader(pPayload);
        uint32_t uiLength = 0;
        std::string strText;
        while (reader.ReadUInt32(&uiLength))
        {
            if (uiLength <= 4096)
            {
                strText.resize(uiLength);
                reader.Read(strText.data(), uiLength);
            }
            if (!reader.ReadString(strText))
                break;
        }
    }
    bool m_bProcessed = false;
};

void CheckFraming(const uint8_t* pData, size_t size)
{
    static CFuzzShim s_Shim;
    s_Shim.m_bProcessed = false;
    s_Shim.PacketEvent(nullptr, pData, size);
    if (!s_Shim.m_bProcessed)
        return;
    const uint8_t magic[] = {0x02, 0x34, 0x52, 0x54};
    if (size < 5 || std::memcmp(pData, magic, sizeof(magic)) != 0)
        std::abort();
}

void CheckRangeCoder(const uint8_t* pData, size_t size)
{
    void* pCoder = enet_range_coder_create();
    if (pCoder == nullptr)
        return;
    // ENet decompresses received datagrams into a buffer of one maximum transfer unit.
    std::vector<uint8_t> output(ENET_PROTOCOL_MAXIMUM_MTU);
    size_t decompressed = enet_range_coder_decompress(pCoder, pData, size, output.data(), output.size());
    if (decompressed > output.size())
        std::abort();
    if (size != 0 && size <= ENET_PROTOCOL_MAXIMUM_MTU)
    {
        ENetBuffer buffer{const_cast<uint8_t*>(pData), size};
        std::vector<uint8_t> compressed(ENET_PROTOCOL_MAXIMUM_MTU);
        size_t compressedSize =
            enet_range_coder_compress(pCoder, &buffer, 1, size, compressed.data(), compressed.size());
        // Zero means "does not pay off": ENet then sends the bytes as they are.
        if (compressedSize != 0)
        {
            std::vector<uint8_t> restored(ENET_PROTOCOL_MAXIMUM_MTU);
            size_t restoredSize =
                enet_range_coder_decompress(pCoder, compressed.data(), compressedSize, restored.data(), size);
            if (restoredSize != size || std::memcmp(restored.data(), pData, size) != 0)
                std::abort();
        }
    }
    enet_range_coder_destroy(pCoder);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    CheckFraming(pData, size);
    CheckRangeCoder(pData, size);
    return 0;
}
