/*
 * Writes and reads the eight-byte packet header: the four-byte magic value, then the four-byte id,
 * each stored least significant byte first.
 */
#include "Network/Packet.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"

namespace Orvane3D
{
Packet::Packet(uint32_t uiId, bool bHeader) : m_uiId(uiId)
{
    // Without a header the packet only records its id.
    if (!bHeader)
        return;
    uint8_t header[PACKET_HEADER_SIZE];
    for (size_t i = 0; i < 4; ++i)
    {
        header[i] = static_cast<uint8_t>(PACKET_MAGIC >> (8 * i));
        // An id of 0x01020304 fills header bytes 4 to 7 with 04, 03, 02, 01.
        header[4 + i] = static_cast<uint8_t>(uiId >> (8 * i));
    }
    Write(header, sizeof(header));
}

bool Packet::ReadHeader(Stream* pStream, uint32_t& uiId)
{
    uint8_t magic[4];
    if (pStream->Read(magic, sizeof(magic)) != sizeof(magic))
        return false;
    uint32_t uiMagic = 0;
    for (size_t i = 0; i < 4; ++i)
        uiMagic |= static_cast<uint32_t>(magic[i]) << (8 * i);
    if (uiMagic != PACKET_MAGIC)
        return false;
    uint8_t id[4] = {};
    uint64_t uiRead = pStream->Read(id, sizeof(id));
    // Only a read of zero bytes fails here. A read of one to three bytes still succeeds, and the
    // id bytes that were not read stay zero.
    if (uiRead == 0)
        return false;
    uiId = 0;
    for (size_t i = 0; i < 4; ++i)
        uiId |= static_cast<uint32_t>(id[i]) << (8 * i);
    return true;
}
} // namespace Orvane3D
