#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"
#include "Engine/Vector2D.h"
#include "Engine/Vector3D.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane3D
{

// Little-endian values and base-128 length-prefixed strings. Every call returns true only when the whole value was
// read; lengths are checked against what the stream still holds before anything is allocated.
class CBinaryReader
{
public:
    // At most five bytes of base-128 prefix.
    static constexpr int MAX_7BIT_BYTES = 5;

    explicit CBinaryReader(Stream* pStream);

    Stream* GetStream() const { return m_pStream; }

    bool ReadInt8(int8_t* pValues, size_t count = 1);
    bool ReadUInt8(uint8_t* pValues, size_t count = 1);
    // Non-zero is true.
    bool ReadBoolean(bool* pValues, size_t count = 1);
    bool ReadInt16(int16_t* pValues, size_t count = 1);
    bool ReadUInt16(uint16_t* pValues, size_t count = 1);
    bool ReadInt32(int32_t* pValues, size_t count = 1);
    bool ReadUInt32(uint32_t* pValues, size_t count = 1);
    bool ReadInt64(int64_t* pValues, size_t count = 1);
    bool ReadUInt64(uint64_t* pValues, size_t count = 1);
    bool ReadSingle(float* pValues, size_t count = 1);
    bool ReadDouble(double* pValues, size_t count = 1);
    bool ReadVector2D(CVector2D* pValues, size_t count = 1);
    bool ReadVector3D(CVector3D* pValues, size_t count = 1);

    // Exactly n raw bytes.
    bool Read(void* pDst, size_t n);
    // Reads and drops n bytes.
    bool Skip(size_t n);

    // A base-128 value of at most five bytes that fits in 32 bits.
    bool Read7BitEncodedInt(uint32_t& uiValue);
    // A base-128 length that the stream can still deliver (checked when its length is known).
    bool ReadLength(uint64_t& uiLength);

    // A length-prefixed string as a new NUL-terminated buffer; null on a bad prefix or a short body.
    std::unique_ptr<char[]> ReadString(size_t* pLength = nullptr);
    bool ReadString(std::string& strValue);

private:
    template <typename T> bool ReadValues(T* pValues, size_t count);

    Strong<Stream> m_pStream;
};

} // namespace Orvane3D
