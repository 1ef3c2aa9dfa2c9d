#pragma once

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/OrvaneReference.h"
#include "Engine/Vector3D.h"
#include "Network/Packet.h"

#include <cstdint>
#include <type_traits>

// Game packets are runs of fixed-size fields after the id: integers of any width, floats and vectors, in the byte
// order the binary reader and writer use. These read and write them in order.
namespace GamePacketFields
{
template <typename T> bool Read(Orvane3D::CBinaryReader& reader, T& value)
{
    if constexpr (std::is_same_v<T, Orvane3D::CVector3D>)
        return reader.ReadVector3D(&value);
    else if constexpr (std::is_same_v<T, float>)
        return reader.ReadSingle(&value);
    else
    {
        static_assert(std::is_integral_v<T>);
        return reader.Read(&value, sizeof(value));
    }
}

template <typename T> void Write(Orvane3D::CBinaryWriter& writer, const T& value)
{
    if constexpr (std::is_same_v<T, Orvane3D::CVector3D>)
        writer.WriteVector3D(value);
    else if constexpr (std::is_same_v<T, float>)
        writer.WriteSingle(value);
    else
    {
        static_assert(std::is_integral_v<T>);
        writer.Write(&value, sizeof(value));
    }
}

// False when the payload ends before the last field.
template <typename... Fields> bool ReadAll(Orvane3D::CBinaryReader& reader, Fields&... fields)
{
    return (Read(reader, fields) && ...);
}

template <typename... Fields> Orvane3D::Strong<Orvane3D::Packet> Make(uint32_t uiId, const Fields&... fields)
{
    Orvane3D::Strong<Orvane3D::Packet> pPacket = Orvane3D::Strong<Orvane3D::Packet>::Adopt(new Orvane3D::Packet(uiId));
    Orvane3D::CBinaryWriter writer(pPacket);
    (Write(writer, fields), ...);
    return pPacket;
}
} // namespace GamePacketFields
