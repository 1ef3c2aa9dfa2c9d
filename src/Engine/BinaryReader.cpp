/*
 * Reads little-endian values and length-prefixed strings from a shared stream. Fixed-size reads go
 * through ReadValues, which rejects counts whose byte size would overflow, and then through Read,
 * which succeeds only if the stream returns exactly the bytes asked for. A string's length is a
 * 7-bit encoded integer that is checked against the stream's remaining bytes when that is known,
 * and the body is read in bounded chunks. Every failure returns false, or null from the char-array
 * ReadString.
 */
#include "Engine/BinaryReader.h"

#include <bit>
#include <cstring>
#include <limits>

namespace Orvane3D
{

// Values are copied as raw memory, which matches the wire format only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

namespace
{
// Bodies of streams that cannot tell their length arrive in chunks, so a lying prefix costs no more memory than
// the bytes that really came.
constexpr size_t READ_CHUNK = 64 * 1024;
} // namespace

CBinaryReader::CBinaryReader(Stream* pStream) : m_pStream(Strong<Stream>::Share(pStream)) {}

template <typename T> bool CBinaryReader::ReadValues(T* pValues, size_t count)
{
    // For an 8-byte type, any count above SIZE_MAX / 8 fails here instead of wrapping to a small
    // byte count.
    if (count > std::numeric_limits<size_t>::max() / sizeof(T))
        return false;
    return Read(pValues, count * sizeof(T));
}

bool CBinaryReader::ReadInt8(int8_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadUInt8(uint8_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadBoolean(bool* pValues, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t uiByte = 0;
        if (!ReadUInt8(&uiByte))
            return false;
        // Any nonzero byte reads as true.
        pValues[i] = uiByte != 0;
    }
    return true;
}

bool CBinaryReader::ReadInt16(int16_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadUInt16(uint16_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadInt32(int32_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadUInt32(uint32_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadInt64(int64_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadUInt64(uint64_t* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadSingle(float* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadDouble(double* pValues, size_t count)
{
    return ReadValues(pValues, count);
}

bool CBinaryReader::ReadVector2D(CVector2D* pValues, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        float rgfValue[2];
        if (!ReadSingle(rgfValue, 2))
            return false;
        pValues[i] = {rgfValue[0], rgfValue[1]};
    }
    return true;
}

bool CBinaryReader::ReadVector3D(CVector3D* pValues, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        float rgfValue[3];
        if (!ReadSingle(rgfValue, 3))
            return false;
        pValues[i] = {rgfValue[0], rgfValue[1], rgfValue[2]};
    }
    return true;
}

bool CBinaryReader::Read(void* pDst, size_t n)
{
    // An empty read succeeds even without a stream.
    if (n == 0)
        return true;
    if (m_pStream == nullptr)
        return false;
    return m_pStream->Read(pDst, n) == n;
}

bool CBinaryReader::Skip(size_t n)
{
    // Skipping reads and discards in pieces of up to 256 bytes, so skipping 600 bytes takes reads
    // of 256, 256 and 88.
    uint8_t rgBuffer[256];
    while (n > 0)
    {
        size_t uiChunk = std::min(n, sizeof(rgBuffer));
        if (!Read(rgBuffer, uiChunk))
            return false;
        n -= uiChunk;
    }
    return true;
}

// Each byte gives 7 bits, lowest group first, and a set high bit means another byte follows. For
// example, the bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300. Too many continuation bytes, or a
// result above UINT32_MAX, fail.
bool CBinaryReader::Read7BitEncodedInt(uint32_t& uiValue)
{
    uint64_t uiResult = 0;
    for (int i = 0; i < MAX_7BIT_BYTES; ++i)
    {
        uint8_t uiByte = 0;
        if (!ReadUInt8(&uiByte))
            return false;
        uiResult |= static_cast<uint64_t>(uiByte & 0x7F) << (7 * i);
        if ((uiByte & 0x80) == 0)
        {
            if (uiResult > std::numeric_limits<uint32_t>::max())
                return false;
            uiValue = static_cast<uint32_t>(uiResult);
            return true;
        }
    }
    return false;
}

bool CBinaryReader::ReadLength(uint64_t& uiLength)
{
    uint32_t uiValue = 0;
    if (!Read7BitEncodedInt(uiValue))
        return false;
    // A negative remaining count means the length is unknown, and then the bound check is skipped.
    int64_t iRemaining = m_pStream->GetRemaining();
    if (iRemaining >= 0 && uiValue > static_cast<uint64_t>(iRemaining))
        return false;
    uiLength = uiValue;
    return true;
}

bool CBinaryReader::ReadString(std::string& strValue)
{
    uint64_t uiLength = 0;
    if (!ReadLength(uiLength))
        return false;
    std::string strResult;
    // The string grows by at most 64 KiB per step, so a length of 150000 is read as 65536, 65536
    // and 18928 bytes.
    while (strResult.size() < uiLength)
    {
        size_t uiChunk = static_cast<size_t>(std::min<uint64_t>(uiLength - strResult.size(), READ_CHUNK));
        size_t uiOld = strResult.size();
        strResult.resize(uiOld + uiChunk);
        if (!Read(strResult.data() + uiOld, uiChunk))
            return false;
    }
    strValue = std::move(strResult);
    return true;
}

std::unique_ptr<char[]> CBinaryReader::ReadString(size_t* pLength)
{
    std::string strValue;
    if (!ReadString(strValue))
        return nullptr;
    // The copy includes the terminating null; the length, excluding it, is stored only when
    // pLength is given.
    std::unique_ptr<char[]> pResult(new char[strValue.size() + 1]);
    std::memcpy(pResult.get(), strValue.c_str(), strValue.size() + 1);
    if (pLength != nullptr)
        *pLength = strValue.size();
    return pResult;
}

} // namespace Orvane3D
