/*
 * Builds the connect packet from the handshake's fields in a fixed order: protocol version,
 * version words, password with a 7-bit encoded length, name with a 16-bit length, and optionally a
 * game id byte. The written lengths can be set apart from the real string sizes, and the game id
 * can be omitted. The packet is allocated with new and returned to the caller.
 */
#include "TestClient/Handshake.h"

#include "Engine/BinaryWriter.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

namespace Orvane3D
{
Packet* CHandshake::CreatePacket() const
{
    auto* pPacket = new Packet(PACKET_CONNECT);
    CBinaryWriter writer(pPacket);
    writer.WriteUInt32(m_uiProtocolVersion);
    writer.WriteUInt32(m_Version.data(), m_Version.size());
    writer.Write7BitEncodedInt(m_uiPasswordLength.value_or(static_cast<uint32_t>(m_strPassword.size())));
    writer.Write(m_strPassword.data(), m_strPassword.size());
    writer.WriteUInt16(m_usNameLength.value_or(static_cast<uint16_t>(m_strName.size())));
    writer.Write(m_strName.data(), m_strName.size());
    if (!m_bOmitGameId)
        writer.WriteUInt8(m_ucGameId);
    return pPacket;
}
} // namespace Orvane3D
