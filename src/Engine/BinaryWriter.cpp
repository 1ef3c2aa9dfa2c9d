/*
 * Writes little-endian values and length-prefixed strings in the same format that CBinaryReader
 * reads. Single values and arrays go through WriteValues and Write, which succeed only if the
 * stream accepts every byte. The static size helpers predict the encoded size of a string, so
 * callers can write a record's length before its contents.
 */
#include "Engine/BinaryWriter.h"

#include <bit>
#include <cstring>
#include <limits>

namespace Orvane3D
{

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

CBinaryWriter::CBinaryWriter(Stream* pStream) : m_pStream(Strong<Stream>::Share(pStream)) {}

template <typename T> bool CBinaryWriter::WriteValues(const T* pValues, size_t count)
{
    if (count > std::numeric_limits<size_t>::max() / sizeof(T))
        return false;
    return Write(pValues, count * sizeof(T));
}

bool CBinaryWriter::WriteInt8(int8_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteUInt8(uint8_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteBoolean(bool bValue)
{
    return WriteUInt8(bValue ? 1 : 0);
}

bool CBinaryWriter::WriteInt16(int16_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteUInt16(uint16_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteInt32(int32_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteUInt32(uint32_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteInt64(int64_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteUInt64(uint64_t value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteSingle(float value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteDouble(double value)
{
    return WriteValues(&value, 1);
}

bool CBinaryWriter::WriteVector2D(const CVector2D& value)
{
    const float rgfValue[2] = {value.x, value.y};
    return WriteSingle(rgfValue, 2);
}

bool CBinaryWriter::WriteVector3D(const CVector3D& value)
{
    const float rgfValue[3] = {value.x, value.y, value.z};
    return WriteSingle(rgfValue, 3);
}

bool CBinaryWriter::WriteUInt8(const uint8_t* pValues, size_t count)
{
    return WriteValues(pValues, count);
}

bool CBinaryWriter::WriteUInt16(const uint16_t* pValues, size_t count)
{
    return WriteValues(pValues, count);
}

bool CBinaryWriter::WriteInt32(const int32_t* pValues, size_t count)
{
    return WriteValues(pValues, count);
}

bool CBinaryWriter::WriteUInt32(const uint32_t* pValues, size_t count)
{
    return WriteValues(pValues, count);
}

bool CBinaryWriter::WriteSingle(const float* pValues, size_t count)
{
    return WriteValues(pValues, count);
}

bool CBinaryWriter::WriteVector3D(const CVector3D* pValues, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!WriteVector3D(pValues[i]))
            return false;
    }
    return true;
}

bool CBinaryWriter::Write(const void* pData, size_t n)
{
    if (n == 0)
        return true;
    // A null source fails only when bytes are actually requested.
    if (m_pStream == nullptr || pData == nullptr)
        return false;
    return m_pStream->Write(pData, n) == n;
}

// Emits 7 bits per byte, lowest first, with the high bit set on all but the last byte, so 300
// becomes 0xAC 0x02. A uint32_t needs at most 5 bytes.
bool CBinaryWriter::Write7BitEncodedInt(uint32_t value)
{
    uint8_t rgBytes[5];
    size_t uiCount = 0;
    while (value > 0x7F)
    {
        rgBytes[uiCount++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    rgBytes[uiCount++] = static_cast<uint8_t>(value);
    return Write(rgBytes, uiCount);
}

bool CBinaryWriter::WriteString(const char* szValue)
{
    return WriteString(szValue, szValue == nullptr ? 0 : std::strlen(szValue));
}

bool CBinaryWriter::WriteString(const char* pValue, size_t length)
{
    // A null pointer is written as an empty string: a single zero length byte.
    if (pValue == nullptr)
        length = 0;
    // Lengths that do not fit the uint32_t prefix are refused, and nothing is written.
    if (length > std::numeric_limits<uint32_t>::max())
        return false;
    return Write7BitEncodedInt(static_cast<uint32_t>(length)) && Write(pValue, length);
}

// Counts one byte per 7-bit group: 127 takes 1 byte, 128 takes 2 and 16384 takes 3.
size_t CBinaryWriter::Get7BitEncodedIntSize(uint32_t value)
{
    size_t uiSize = 1;
    for (; value > 0x7F; value >>= 7)
        ++uiSize;
    return uiSize;
}

size_t CBinaryWriter::GetStringSize(size_t length)
{
    // The length is clamped to UINT32_MAX before sizing, so any longer length counts a 5-byte
    // prefix.
    return length + Get7BitEncodedIntSize(static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
}

} // namespace Orvane3D
