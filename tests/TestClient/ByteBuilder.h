/*
 * Appends values to a byte vector in little-endian order. Each call returns the builder, so a
 * payload can be written as one chain and then converted to std::vector<uint8_t>; strings carry a
 * base-128 length before their bytes.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace TestClientTest
{
// Builds little-endian payloads by hand, independently of the engine's writers.
class CByteBuilder
{
public:
    CByteBuilder& U8(uint8_t value)
    {
        m_Bytes.push_back(value);
        return *this;
    }
    CByteBuilder& U16(uint16_t value) { return Little(value, 2); }
    CByteBuilder& U32(uint32_t value) { return Little(value, 4); }
    CByteBuilder& I32(int32_t value) { return Little(static_cast<uint32_t>(value), 4); }
    CByteBuilder& Raw(const std::string& text)
    {
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        return *this;
    }
    CByteBuilder& Raw(std::initializer_list<uint8_t> bytes)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A base-128 length, then the bytes.
    CByteBuilder& Str(const std::string& text)
    {
        Varint(static_cast<uint32_t>(text.size()));
        return Raw(text);
    }
    // Seven bits per byte, lowest first, with the top bit set on every byte but the last: 300
    // gives 0xAC then 0x02, and 0 still writes one zero byte because the loop body runs before the
    // test.
    CByteBuilder& Varint(uint32_t value)
    {
        do
        {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            m_Bytes.push_back(value != 0 ? byte | 0x80 : byte);
        } while (value != 0);
        return *this;
    }
    // Returns a copy of the bytes, so the builder stays usable after the conversion.
    operator std::vector<uint8_t>() const { return m_Bytes; }

private:
    // Writes the low count bytes of value, lowest first; I32 hands over the two's-complement bits,
    // so -1 becomes FF FF FF FF.
    CByteBuilder& Little(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            m_Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }

    std::vector<uint8_t> m_Bytes;
};
} // namespace TestClientTest
