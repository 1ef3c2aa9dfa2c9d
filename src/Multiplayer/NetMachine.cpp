#include "Multiplayer/NetMachine.h"

#include "Engine/BinaryWriter.h"

namespace Orvane3D
{
bool CNetMachine::Write(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    uint8_t ucFlags = (m_bAdministrator ? 1 : 0) | (m_bConsole ? 2 : 0);
    // No player element and no client data exist yet for a machine on its own.
    return writer.WriteUInt8(ucFlags) && writer.WriteUInt8(static_cast<uint8_t>(m_GameId & 0xFF)) &&
           writer.WriteInt32(-1) && writer.WriteString(m_sName.c_str()) && writer.WriteUInt16(0);
}
} // namespace Orvane3D
