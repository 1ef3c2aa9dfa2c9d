/*
 * Overloads of Read and Write map each field type to its binary reader or writer call, so the
 * static type of an argument picks its size on the wire. ReadAll and Make apply them across a
 * parameter pack in order.
 */
#pragma once

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/OrvaneReference.h"
#include "Engine/Vector3D.h"
#include "Network/Packet.h"

#include <cstdint>

// Game packets are runs of fixed-size fields after the id: these read and write them in order.
namespace GamePacketFields
{
inline bool Read(Orvane3D::CBinaryReader& reader, int32_t& iValue)
{
    return reader.ReadInt32(&iValue);
}
inline bool Read(Orvane3D::CBinaryReader& reader, uint8_t& ucValue)
{
    return reader.ReadUInt8(&ucValue);
}
inline bool Read(Orvane3D::CBinaryReader& reader, float& fValue)
{
    return reader.ReadSingle(&fValue);
}
inline bool Read(Orvane3D::CBinaryReader& reader, Orvane3D::CVector3D& vecValue)
{
    return reader.ReadVector3D(&vecValue);
}

// There is no Read for uint16_t, uint32_t or 64-bit values, so ReadAll cannot take those types;
// Make can write them.
inline void Write(Orvane3D::CBinaryWriter& writer, int32_t iValue)
{
    writer.WriteInt32(iValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, uint8_t ucValue)
{
    writer.WriteUInt8(ucValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, uint16_t usValue)
{
    writer.WriteUInt16(usValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, uint32_t uiValue)
{
    writer.WriteUInt32(uiValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, int64_t llValue)
{
    writer.WriteInt64(llValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, uint64_t ullValue)
{
    writer.WriteUInt64(ullValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, float fValue)
{
    writer.WriteSingle(fValue);
}
inline void Write(Orvane3D::CBinaryWriter& writer, const Orvane3D::CVector3D& vecValue)
{
    writer.WriteVector3D(vecValue);
}

// False when the payload ends before the last field.
template <typename... Fields> bool ReadAll(Orvane3D::CBinaryReader& reader, Fields&... fields)
{
    // The fold stops at the first failed read; fields read before it keep their new values, and
    // later ones are left untouched.
    return (Read(reader, fields) && ...);
}

// Fields follow the id in argument order. A plain int literal selects the int32_t overload, so a
// cast is needed for a one-byte or 64-bit field; two uint8_t arguments add two bytes.
template <typename... Fields> Orvane3D::Strong<Orvane3D::Packet> Make(uint32_t uiId, const Fields&... fields)
{
    Orvane3D::Strong<Orvane3D::Packet> pPacket = Orvane3D::Strong<Orvane3D::Packet>::Adopt(new Orvane3D::Packet(uiId));
    Orvane3D::CBinaryWriter writer(pPacket);
    (Write(writer, fields), ...);
    return pPacket;
}
} // namespace GamePacketFields
