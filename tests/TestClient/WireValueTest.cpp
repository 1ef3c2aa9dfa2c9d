/*
 * Pins the byte layout of CWireValue arrays and maps and checks that they read back. WriteArray
 * collects what the writer puts into a growing stream. ReadArray parses a fixed buffer and
 * succeeds only when every byte has been used, so trailing bytes count as a failure. The last test
 * feeds in bad kinds, impossible entry counts and deep nesting, which must all be refused.
 */
#include "TestClient/WireValue.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
// An EXPECT failure here marks the calling test as failed, but the bytes are still returned.
std::vector<uint8_t> WriteArray(const std::vector<CWireValue>& values)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    CBinaryWriter writer(pStream);
    EXPECT_TRUE(CWireValue::WriteArray(writer, values));
    return std::vector<uint8_t>(pStream->GetData(), pStream->GetData() + pStream->GetLength());
}

// True only when parsing succeeds and no bytes are left over.
bool ReadArray(const std::vector<uint8_t>& bytes, std::vector<CWireValue>& values)
{
    Strong<CMemoryStream> pStream(new CMemoryStream(bytes.data(), bytes.size()));
    CBinaryReader reader(pStream);
    return CWireValue::ReadArray(reader, values) && pStream->GetRemaining() == 0;
}
} // namespace

TEST(WireValue, ArraysEncodeAsTheProtocolSays)
{
    std::vector<CWireValue> values = {CWireValue::Integer(1), CWireValue::String("ab"), CWireValue::Boolean(true)};
    std::vector<uint8_t> bytes = WriteArray(values);
    // The count byte 3 comes first. Each value then starts with its kind byte: the integer 1 as
    // four little-endian bytes, the string as length 2 then "ab", and the boolean as one byte.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x03, 0x04, 0x01, 0x00, 0x00, 0x00, 0x02, 0x02, 0x61, 0x62, 0x01, 0x01}));
    std::vector<CWireValue> read;
    ASSERT_TRUE(ReadArray(bytes, read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].m_iValue, 1);
    EXPECT_EQ(read[1].m_strValue, "ab");
    EXPECT_TRUE(read[2].m_bValue);
    // An empty array is just its count, zero.
    EXPECT_EQ(WriteArray({}), std::vector<uint8_t>{0x00});
}

TEST(WireValue, MapsEncodeTypeThenKeyThenPayload)
{
    CWireValue map;
    map.m_ucKind = CWireValue::KIND_MAP;
    map.m_Entries.emplace_back("x", CWireValue::Float(1.0f));
    std::vector<uint8_t> bytes = WriteArray({map});
    // Array count 1, map kind 0x12, one entry, the value's kind 0x05, the key as length 1 and 'x',
    // then 1.0f as four little-endian bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x12, 0x01, 0x05, 0x01, 0x78, 0x00, 0x00, 0x80, 0x3F}));
    std::vector<CWireValue> read;
    ASSERT_TRUE(ReadArray(bytes, read));
    ASSERT_EQ(read[0].m_Entries.size(), 1u);
    EXPECT_EQ(read[0].m_Entries[0].first, "x");
    EXPECT_EQ(read[0].m_Entries[0].second.m_Floats, std::vector<float>{1.0f});
}

TEST(WireValue, RejectsUnreadableKindsHugeCountsAndDeepNesting)
{
    std::vector<CWireValue> values;
    // Each of these kinds is refused as the single element of a one-element array.
    for (uint8_t ucKind : {3, 7, 10, 22, 200})
        EXPECT_FALSE(ReadArray({0x01, ucKind, 0, 0, 0, 0}, values)) << int(ucKind);
    // A map announcing more entries than the bytes can hold.
    EXPECT_FALSE(ReadArray({0x01, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, values));
    // 100 nested one-element arrays around an empty one. Reading must be refused, while two levels
    // pass below.
    std::vector<uint8_t> nested;
    for (int i = 0; i < 100; ++i)
    {
        nested.push_back(0x01);
        nested.push_back(CWireValue::KIND_ARRAY);
    }
    nested.push_back(0x00);
    EXPECT_FALSE(ReadArray(nested, values));
    // Shallow nesting is fine.
    EXPECT_TRUE(ReadArray({0x01, CWireValue::KIND_ARRAY, 0x01, CWireValue::KIND_ARRAY, 0x00}, values));
}
