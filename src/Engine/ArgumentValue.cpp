/*
 * Reads, writes and sizes the payload of fixed-size value arguments. Bool, the vectors and the
 * matrix go through the reader's and writer's typed calls, while every other type passes its
 * sizeof bytes to the raw Read and Write. PayloadSize gives the same byte count that each pair
 * writes. The template is instantiated at the end for eight type and kind pairs.
 */
#include "Engine/ArgumentValue.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"

#include <type_traits>

namespace Orvane3D
{

namespace
{
bool ReadPayload(CBinaryReader& reader, bool& bValue)
{
    return reader.ReadBoolean(&bValue);
}

bool ReadPayload(CBinaryReader& reader, CVector2D& value)
{
    return reader.ReadVector2D(&value);
}

bool ReadPayload(CBinaryReader& reader, CVector3D& value)
{
    return reader.ReadVector3D(&value);
}

bool ReadPayload(CBinaryReader& reader, CMatrix4x4& value)
{
    // The matrix is read as 16 floats starting at its first element.
    return reader.ReadSingle(&value.m[0][0], 16);
}

// For bool, the vectors and the matrix, the plain overloads above are exact matches and win over
// this template.
template <typename T> bool ReadPayload(CBinaryReader& reader, T& value)
{
    return reader.Read(&value, sizeof(value));
}

bool WritePayload(CBinaryWriter& writer, bool bValue)
{
    return writer.WriteBoolean(bValue);
}

bool WritePayload(CBinaryWriter& writer, const CVector2D& value)
{
    return writer.WriteVector2D(value);
}

bool WritePayload(CBinaryWriter& writer, const CVector3D& value)
{
    return writer.WriteVector3D(value);
}

bool WritePayload(CBinaryWriter& writer, const CMatrix4x4& value)
{
    return writer.WriteSingle(&value.m[0][0], 16);
}

template <typename T> bool WritePayload(CBinaryWriter& writer, const T& value)
{
    return writer.Write(&value, sizeof(value));
}

template <typename T> constexpr size_t PayloadSize()
{
    if constexpr (std::is_same_v<T, bool>)
        return 1;
    else if constexpr (std::is_same_v<T, CVector2D>)
        return 2 * sizeof(float);
    else if constexpr (std::is_same_v<T, CVector3D>)
        return 3 * sizeof(float);
    else if constexpr (std::is_same_v<T, CMatrix4x4>)
        return 16 * sizeof(float);
    else
        return sizeof(T);
}
} // namespace

template <typename T, eArgumentType Kind> bool CArgumentValue<T, Kind>::Read(Stream* pStream)
{
    CBinaryReader reader(pStream);
    // A local is filled first, so a failed read leaves m_Value unchanged.
    T value{};
    if (!ReadPayload(reader, value))
        return false;
    m_Value = value;
    return true;
}

template <typename T, eArgumentType Kind> bool CArgumentValue<T, Kind>::GetSize(size_t& size) const
{
    // The size is fixed per type and never fails; a matrix is 16 floats, which is 64 bytes with
    // 4-byte floats.
    size = PayloadSize<T>();
    return true;
}

template <typename T, eArgumentType Kind> bool CArgumentValue<T, Kind>::Write(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    return WritePayload(writer, m_Value);
}

// These explicit instantiations let other files use these members without seeing the definitions
// here.
template class CArgumentValue<bool, ARGUMENT_BOOLEAN>;
template class CArgumentValue<int32_t, ARGUMENT_INTEGER>;
template class CArgumentValue<float, ARGUMENT_FLOAT>;
template class CArgumentValue<int64_t, ARGUMENT_LONGINTEGER>;
template class CArgumentValue<double, ARGUMENT_DOUBLE>;
template class CArgumentValue<CVector2D, ARGUMENT_VECTOR2D>;
template class CArgumentValue<CVector3D, ARGUMENT_VECTOR3D>;
template class CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4>;

} // namespace Orvane3D
