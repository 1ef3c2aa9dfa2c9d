#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orvane3D
{
class CBinaryReader;
class CBinaryWriter;

// A script value as it travels in packets, decoded independently of the engine's own value classes so that tests
// check the server's encoding rather than agree with it by construction.
class CWireValue
{
public:
    enum eKind : uint8_t
    {
        KIND_NIL = 0,
        KIND_BOOLEAN = 1,
        KIND_STRING = 2,
        KIND_INTEGER = 4,
        KIND_FLOAT = 5,
        KIND_NETOBJECT = 6,
        KIND_VECTOR2D = 8,
        KIND_VECTOR3D = 9,
        KIND_MATRIX4X4 = 11,
        KIND_UNDEFINED = 12,
        KIND_LUAREF = 13,
        KIND_JSVALUE = 14,
        KIND_LONGINTEGER = 15,
        KIND_DOUBLE = 16,
        KIND_ARRAY = 17,
        KIND_MAP = 18,
        KIND_FUNCTION = 19,
        KIND_SQREF = 20,
        KIND_BYTES = 21,
    };
    // Nesting deeper than this is refused, so a hostile packet cannot exhaust the stack.
    static constexpr int MAX_DEPTH = 32;

    CWireValue() = default;
    static CWireValue Boolean(bool bValue);
    static CWireValue Integer(int32_t iValue);
    static CWireValue String(std::string strValue);
    static CWireValue Float(float fValue);

    // The payload of a value of the given kind (the type byte has been read).
    bool ReadPayload(CBinaryReader& reader, uint8_t ucKind, int iDepth = 0);
    // The type byte and the payload.
    bool Read(CBinaryReader& reader, int iDepth = 0);
    bool Write(CBinaryWriter& writer) const;
    bool WritePayload(CBinaryWriter& writer) const;

    // An array payload: a count byte, then typed values.
    static bool ReadArray(CBinaryReader& reader, std::vector<CWireValue>& values, int iDepth = 0);
    static bool WriteArray(CBinaryWriter& writer, const std::vector<CWireValue>& values);

    uint8_t m_ucKind = KIND_NIL;
    bool m_bValue = false;
    int64_t m_iValue = 0;
    double m_dValue = 0;
    // Vector and matrix components.
    std::vector<float> m_Floats;
    // String and byte contents.
    std::string m_strValue;
    std::vector<CWireValue> m_Items;
    std::vector<std::pair<std::string, CWireValue>> m_Entries;

private:
    bool ReadFloats(CBinaryReader& reader, size_t count);
    bool ReadMap(CBinaryReader& reader, int iDepth);
};
} // namespace Orvane3D
