/*
 * A CBinaryWriter wraps one Stream, holding a strong reference to it for its whole life, and turns
 * typed values into bytes. The single-value overloads write one value, and the pointer overloads
 * write count values in order. Strings go out as a length prefix followed by their bytes. The
 * static size helpers give the byte count of a prefix or a prefixed string without writing
 * anything, so a caller can compute a record's length before writing it.
 */
#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"
#include "Engine/Vector2D.h"
#include "Engine/Vector3D.h"

#include <cstdint>
#include <string_view>

namespace Orvane3D
{

// Little-endian values and base-128 length-prefixed strings. Every call returns true when every byte was written.
class CBinaryWriter
{
public:
    explicit CBinaryWriter(Stream* pStream);

    Stream* GetStream() const { return m_pStream; }

    bool WriteInt8(int8_t value);
    bool WriteUInt8(uint8_t value);
    bool WriteBoolean(bool bValue);
    bool WriteInt16(int16_t value);
    bool WriteUInt16(uint16_t value);
    bool WriteInt32(int32_t value);
    bool WriteUInt32(uint32_t value);
    bool WriteInt64(int64_t value);
    bool WriteUInt64(uint64_t value);
    bool WriteSingle(float value);
    bool WriteDouble(double value);
    bool WriteVector2D(const CVector2D& value);
    bool WriteVector3D(const CVector3D& value);

    // The array overloads write count values back to back, with no count prefix, so the reader
    // must already know how many to expect.
    bool WriteUInt8(const uint8_t* pValues, size_t count);
    bool WriteUInt16(const uint16_t* pValues, size_t count);
    bool WriteInt32(const int32_t* pValues, size_t count);
    bool WriteUInt32(const uint32_t* pValues, size_t count);
    bool WriteSingle(const float* pValues, size_t count);
    bool WriteVector3D(const CVector3D* pValues, size_t count);

    bool Write(const void* pData, size_t n);
    bool Write7BitEncodedInt(uint32_t value);
    // A null or empty string is the single byte 0. Strings longer than 32 bits can express are refused.
    bool WriteString(const char* szValue);
    bool WriteString(const char* pValue, size_t length);
    bool WriteString(std::string_view value) { return WriteString(value.data(), value.size()); }

    // One byte for each started group of 7 bits, for example 127 takes 1 byte, 128 takes 2 and the
    // largest 32-bit value takes 5.
    static size_t Get7BitEncodedIntSize(uint32_t value);
    // The size of a prefixed string of length bytes, that is, the length prefix plus the bytes
    // themselves.
    static size_t GetStringSize(size_t length);

private:
    template <typename T> bool WriteValues(const T* pValues, size_t count);

    Strong<Stream> m_pStream;
};

} // namespace Orvane3D
