/*
 * Encodes and decodes typed values for network event arguments as a kind byte followed by a
 * payload whose shape depends on the kind. Read and Write handle the kind byte and delegate the
 * body to ReadPayload and WritePayload, which recurse for arrays (one-byte count, each element
 * with its own kind) and maps (7-bit-encoded count, each entry as kind, key, payload). Decoding
 * tracks nesting depth and fails beyond MAX_DEPTH.
 */
#include "TestClient/WireValue.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"

namespace Orvane3D
{
namespace
{
// Float-based kinds keep their components in m_Floats; 0 marks every kind that isn't float-based.
size_t FloatCount(uint8_t ucKind)
{
    switch (ucKind)
    {
    case CWireValue::KIND_FLOAT:
        return 1;
    case CWireValue::KIND_VECTOR2D:
        return 2;
    case CWireValue::KIND_VECTOR3D:
        return 3;
    case CWireValue::KIND_MATRIX4X4:
        return 16;
    default:
        return 0;
    }
}

// These kinds are carried entirely by the kind byte, with nothing following it.
bool HasNoPayload(uint8_t ucKind)
{
    switch (ucKind)
    {
    case CWireValue::KIND_NIL:
    case CWireValue::KIND_UNDEFINED:
    case CWireValue::KIND_LUAREF:
    case CWireValue::KIND_JSVALUE:
    case CWireValue::KIND_FUNCTION:
    case CWireValue::KIND_SQREF:
        return true;
    default:
        return false;
    }
}
} // namespace

CWireValue CWireValue::Boolean(bool bValue)
{
    CWireValue value;
    value.m_ucKind = KIND_BOOLEAN;
    value.m_bValue = bValue;
    return value;
}

CWireValue CWireValue::Integer(int32_t iValue)
{
    CWireValue value;
    value.m_ucKind = KIND_INTEGER;
    value.m_iValue = iValue;
    return value;
}

CWireValue CWireValue::String(std::string strValue)
{
    CWireValue value;
    value.m_ucKind = KIND_STRING;
    value.m_strValue = std::move(strValue);
    return value;
}

CWireValue CWireValue::Float(float fValue)
{
    CWireValue value;
    value.m_ucKind = KIND_FLOAT;
    value.m_Floats = {fValue};
    return value;
}

bool CWireValue::Read(CBinaryReader& reader, int iDepth)
{
    uint8_t ucKind = 0;
    return reader.ReadUInt8(&ucKind) && ReadPayload(reader, ucKind, iDepth);
}

bool CWireValue::ReadFloats(CBinaryReader& reader, size_t count)
{
    m_Floats.resize(count);
    return reader.ReadSingle(m_Floats.data(), count);
}

bool CWireValue::ReadPayload(CBinaryReader& reader, uint8_t ucKind, int iDepth)
{
    // Each array or map level adds one to iDepth, so deeply nested input fails here before any
    // further bytes are read.
    if (iDepth > MAX_DEPTH)
        return false;
    // The kind is stored even if reading the payload later fails.
    m_ucKind = ucKind;
    if (HasNoPayload(ucKind))
        return true;
    if (size_t floats = FloatCount(ucKind); floats != 0)
        return ReadFloats(reader, floats);
    switch (ucKind)
    {
    case KIND_BOOLEAN:
        return reader.ReadBoolean(&m_bValue);
    case KIND_STRING:
    case KIND_BYTES:
        return reader.ReadString(m_strValue);
    case KIND_INTEGER:
    case KIND_NETOBJECT:
    {
        int32_t iValue = 0;
        // Integer and netobject take four bytes on the wire but share the 64-bit m_iValue with
        // long integers.
        bool bRead = reader.ReadInt32(&iValue);
        m_iValue = iValue;
        return bRead;
    }
    case KIND_LONGINTEGER:
        return reader.ReadInt64(&m_iValue);
    case KIND_DOUBLE:
        return reader.ReadDouble(&m_dValue);
    case KIND_ARRAY:
        return ReadArray(reader, m_Items, iDepth + 1);
    case KIND_MAP:
        return ReadMap(reader, iDepth + 1);
    default:
        return false;
    }
}

bool CWireValue::ReadArray(CBinaryReader& reader, std::vector<CWireValue>& values, int iDepth)
{
    uint8_t ucCount = 0;
    if (!reader.ReadUInt8(&ucCount))
        return false;
    // The count is at most 255; the vector is reset first, so on failure it holds default values
    // after the last read element.
    values.assign(ucCount, CWireValue());
    for (CWireValue& value : values)
    {
        if (!value.Read(reader, iDepth))
            return false;
    }
    return true;
}

bool CWireValue::ReadMap(CBinaryReader& reader, int iDepth)
{
    uint32_t uiCount = 0;
    if (!reader.Read7BitEncodedInt(uiCount))
        return false;
    // Each entry takes at least two bytes, which bounds the count by what the packet holds.
    int64_t remaining = reader.GetStream()->GetRemaining();
    // Example: with 10 bytes left at most 5 entries fit, so a claimed count of 1000 is rejected
    // before looping; a negative remaining length skips the check.
    if (remaining >= 0 && uiCount > static_cast<uint64_t>(remaining) / 2)
        return false;
    m_Entries.clear();
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        uint8_t ucKind = 0;
        std::string strKey;
        CWireValue value;
        // Unlike array elements, a map entry places its key between the kind byte and the payload.
        if (!reader.ReadUInt8(&ucKind) || !reader.ReadString(strKey) || !value.ReadPayload(reader, ucKind, iDepth))
            return false;
        m_Entries.emplace_back(std::move(strKey), std::move(value));
    }
    return true;
}

bool CWireValue::Write(CBinaryWriter& writer) const
{
    return writer.WriteUInt8(m_ucKind) && WritePayload(writer);
}

bool CWireValue::WritePayload(CBinaryWriter& writer) const
{
    if (HasNoPayload(m_ucKind))
        return true;
    if (size_t floats = FloatCount(m_ucKind); floats != 0)
        return m_Floats.size() == floats && writer.WriteSingle(m_Floats.data(), floats);
    switch (m_ucKind)
    {
    case KIND_BOOLEAN:
        return writer.WriteBoolean(m_bValue);
    case KIND_STRING:
    case KIND_BYTES:
        return writer.WriteString(m_strValue);
    case KIND_INTEGER:
    case KIND_NETOBJECT:
        // The stored value is truncated to 32 bits to match the four-byte field that ReadPayload
        // reads.
        return writer.WriteInt32(static_cast<int32_t>(m_iValue));
    case KIND_LONGINTEGER:
        return writer.WriteInt64(m_iValue);
    case KIND_DOUBLE:
        return writer.WriteDouble(m_dValue);
    case KIND_ARRAY:
        return WriteArray(writer, m_Items);
    case KIND_MAP:
    {
        if (!writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Entries.size())))
            return false;
        for (const auto& [strKey, value] : m_Entries)
        {
            // Order matches ReadMap: kind, key, then payload.
            if (!writer.WriteUInt8(value.m_ucKind) || !writer.WriteString(strKey) || !value.WritePayload(writer))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool CWireValue::WriteArray(CBinaryWriter& writer, const std::vector<CWireValue>& values)
{
    // More than 255 values can't fit the one-byte count, so the write is refused.
    if (values.size() > 255 || !writer.WriteUInt8(static_cast<uint8_t>(values.size())))
        return false;
    for (const CWireValue& value : values)
    {
        if (!value.Write(writer))
            return false;
    }
    return true;
}
} // namespace Orvane3D
