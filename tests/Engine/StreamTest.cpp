/*
 * Tests the stream classes and the binary reader and writer built on them. CMemoryStream views a
 * fixed buffer with read and write switches, and CUnlimitedStream grows from an inline buffer.
 * CStandardStream wraps a C FILE, and CStreamRangeStream limits another stream to a window.
 * CBinaryWriter and CBinaryReader move little-endian values and strings with a 7-bit length
 * prefix. Contents copies an unlimited stream's bytes for comparison, and CPipeStream reports no
 * length, so the reader must cope without knowing where the data ends.
 */
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneStream.h"
#include "Engine/StandardStream.h"
#include "Engine/StreamRangeStream.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Contents(CUnlimitedStream& stream)
{
    // Copies exactly GetLength bytes from the start of the data, whatever the current position.
    return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
}

// A stream that cannot tell its length, like a pipe.
class CPipeStream : public CMemoryStream
{
public:
    using CMemoryStream::CMemoryStream;
    // Seeking fails and the length is -1, so GetRemaining also reports -1.
    bool Seek(long, int) override { return false; }
    int64_t GetLength() override { return -1; }
};

} // namespace

TEST(MemoryStream, ModeBitsGateReadsAndWrites)
{
    uint8_t rgData[4] = {1, 2, 3, 4};
    uint8_t rgOut[4] = {};
    // The last two arguments are the read and write switches; a read-only stream writes nothing.
    CMemoryStream readOnly(rgData, sizeof(rgData), true, false);
    EXPECT_EQ(readOnly.Write("x", 1), 0u);
    // Asking for 8 bytes from a 4-byte buffer returns 4, and a second read at the end returns 0.
    EXPECT_EQ(readOnly.Read(rgOut, 8), 4u);
    EXPECT_EQ(readOnly.Read(rgOut, 1), 0u);

    CMemoryStream writeOnly(rgData, sizeof(rgData), false, true);
    EXPECT_EQ(writeOnly.Read(rgOut, 1), 0u);
    EXPECT_EQ(writeOnly.Write("ab", 2), 2u);
    // No partial write past the end.
    EXPECT_EQ(writeOnly.Write("cde", 3), 0u);
    // After the refused write the position stays at 2, and bytes 3 and 4 keep their values.
    EXPECT_EQ(writeOnly.Tell(), 2);
    EXPECT_EQ(Bytes(rgData, rgData + 4), (Bytes{'a', 'b', 3, 4}));
    EXPECT_EQ(writeOnly.Write("cd", 2), 2u);
    EXPECT_EQ(writeOnly.Write("e", 1), 0u);
}

TEST(MemoryStream, SeekOriginsAndRefusals)
{
    uint8_t rgData[8] = {};
    CMemoryStream stream(rgData, sizeof(rgData), true, true);
    // From the start to 3, then +2 to 5; later, -1 from the end of 8 bytes gives 7.
    EXPECT_TRUE(stream.Seek(3, SEEK_ORIGIN_BEGIN));
    EXPECT_TRUE(stream.Seek(2, SEEK_ORIGIN_CURRENT));
    EXPECT_EQ(stream.Tell(), 5);
    EXPECT_TRUE(stream.Seek(-1, SEEK_ORIGIN_END));
    EXPECT_EQ(stream.Tell(), 7);
    // Origin 3 is none of the known origins, and -8 from 7 would give -1, so both are refused and
    // the position stays at 7.
    EXPECT_FALSE(stream.Seek(0, 3));
    EXPECT_FALSE(stream.Seek(-8, SEEK_ORIGIN_CURRENT));
    EXPECT_EQ(stream.Tell(), 7);
    // Beyond the end is allowed, but nothing can be read or written there.
    EXPECT_TRUE(stream.Seek(100, SEEK_ORIGIN_BEGIN));
    uint8_t uiByte = 0;
    EXPECT_EQ(stream.Read(&uiByte, 1), 0u);
    EXPECT_EQ(stream.Write(&uiByte, 1), 0u);
}

TEST(MemoryStream, KeepsItsOwnerAlive)
{
    auto* pOwner = new CUnlimitedStream();
    pOwner->Write("abc", 3);
    {
        // The view takes a reference on its owner, raising the count to 2; once the view is gone,
        // Release returns 0.
        CMemoryStream view(pOwner, pOwner->GetData(), 3, true, false);
        EXPECT_EQ(pOwner->GetRefCount(), 2);
    }
    EXPECT_EQ(pOwner->Release(), 0);
}

TEST(UnlimitedStream, GrowsFromInlineBufferByDoubling)
{
    CUnlimitedStream stream;
    Bytes rgData(4097);
    for (size_t i = 0; i < rgData.size(); ++i)
        rgData[i] = static_cast<uint8_t>(i * 7);
    // The first 4096 bytes fit the inline buffer; one more byte moves the data to the heap with
    // capacity doubled to 8192.
    EXPECT_EQ(stream.Write(rgData.data(), 4096), 4096u);
    EXPECT_TRUE(stream.IsInline());
    EXPECT_EQ(stream.Write(rgData.data() + 4096, 1), 1u);
    EXPECT_FALSE(stream.IsInline());
    EXPECT_EQ(stream.GetCapacity(), 8192u);
    EXPECT_EQ(Contents(stream), rgData);
    Bytes rgLarge(20000, 0x5A);
    EXPECT_EQ(stream.Write(rgLarge.data(), rgLarge.size()), rgLarge.size());
    // 4097 + 20000 = 24097 bytes need more than 16384, so the capacity doubles twice: 8192 to
    // 16384 to 32768.
    EXPECT_EQ(stream.GetCapacity(), 32768u);
    EXPECT_EQ(stream.GetLength(), 24097);
}

TEST(UnlimitedStream, SeekPastEndExtendsWithZerosInsideTheBuffer)
{
    CUnlimitedStream stream;
    stream.Write("ab", 2);
    // Seeking to 10000 in a 2-byte stream extends the length to 10000 and fills the gap with
    // zeros.
    ASSERT_TRUE(stream.Seek(10000, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(stream.GetLength(), 10000);
    EXPECT_GE(stream.GetCapacity(), 10000u);
    stream.Seek(0, SEEK_ORIGIN_BEGIN);
    Bytes rgOut(20000, 0xFF);
    // Reading 20000 bytes from the start returns only the 10000 that exist.
    EXPECT_EQ(stream.Read(rgOut.data(), rgOut.size()), 10000u);
    EXPECT_EQ(rgOut[1], 'b');
    EXPECT_EQ(rgOut[2], 0);
    EXPECT_EQ(rgOut[9999], 0);
    // Hostile offsets fail instead of allocating.
    EXPECT_FALSE(stream.Seek(LONG_MAX, SEEK_ORIGIN_BEGIN));
    // Even one past MAX_CAPACITY is refused, as is LONG_MAX from the end, and the length stays at
    // 10000.
    EXPECT_FALSE(stream.Seek(static_cast<long>(CUnlimitedStream::MAX_CAPACITY) + 1, SEEK_ORIGIN_BEGIN));
    EXPECT_FALSE(stream.Seek(LONG_MAX, SEEK_ORIGIN_END));
    EXPECT_EQ(stream.GetLength(), 10000);
}

TEST(StandardStream, ReadsWritesAndMeasuresAFile)
{
    // std::tmpfile gives an unnamed file that is removed when it is closed.
    Strong<CStandardStream> pStream(new CStandardStream(std::tmpfile()));
    ASSERT_TRUE(pStream->IsOpen());
    EXPECT_EQ(pStream->Write("hello", 5), 5u);
    EXPECT_EQ(pStream->GetLength(), 5);
    EXPECT_EQ(pStream->Tell(), 5);
    ASSERT_TRUE(pStream->Seek(1, SEEK_ORIGIN_BEGIN));
    char szOut[8] = {};
    // The read asks for 8 bytes from position 1 of 5 and gets 4; szOut was zeroed, so the text
    // stays terminated.
    EXPECT_EQ(pStream->Read(szOut, sizeof(szOut)), 4u);
    EXPECT_STREQ(szOut, "ello");
    EXPECT_FALSE(pStream->Seek(0, 7));
    // Open returns a null Strong when the file cannot be opened.
    EXPECT_EQ(CStandardStream::Open("/nonexistent/dir/file", "rb").Get(), nullptr);
}

TEST(StreamRangeStream, StaysInsideItsWindow)
{
    Strong<CUnlimitedStream> pInner(new CUnlimitedStream());
    pInner->Write("0123456789", 10);
    // The window starts at offset 2 and is 5 bytes long, covering "23456" of "0123456789".
    CStreamRangeStream range(pInner, 2, 5);
    EXPECT_EQ(range.GetLength(), 5);
    char szOut[16] = {};
    EXPECT_EQ(range.Read(szOut, sizeof(szOut) - 1), 5u);
    EXPECT_STREQ(szOut, "23456");
    EXPECT_EQ(range.Read(szOut, 1), 0u);
    range.Seek(3, SEEK_ORIGIN_BEGIN);
    // Window position 3 is inner offset 5. "xyz" would end past the window's 5 bytes, so nothing
    // is written, while "xy" fills window positions 3 and 4.
    EXPECT_EQ(range.Write("xyz", 3), 0u);
    EXPECT_EQ(range.Write("xy", 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pInner->GetData()), 10), "01234xy789");
    // The range holds its own reference on the inner stream.
    EXPECT_EQ(pInner->GetRefCount(), 2);
}

TEST(BinaryWriter, WritesLittleEndianValues)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    CBinaryWriter writer(pStream);
    EXPECT_TRUE(writer.WriteInt32(0x01020304));
    EXPECT_TRUE(writer.WriteUInt16(0xBEEF));
    EXPECT_TRUE(writer.WriteBoolean(true));
    EXPECT_TRUE(writer.WriteSingle(1.0f));
    EXPECT_TRUE(writer.WriteVector3D({1.0f, 0.0f, -2.0f}));
    // In little-endian order 0x01020304 is 04 03 02 01, 0xBEEF is EF BE, and true is 01. 1.0f
    // (0x3F800000) is 00 00 80 3F, and -2.0f (0xC0000000) is 00 00 00 C0. That makes 4 + 2 + 1 + 4
    // + 12 = 23 bytes.
    EXPECT_EQ(Contents(*pStream), (Bytes{0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00,
                                         0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0}));

    uint8_t rgFixed[3];
    CMemoryStream full(rgFixed, sizeof(rgFixed), true, true);
    CBinaryWriter fullWriter(&full);
    // A 4-byte value does not fit a 3-byte stream, so the write reports false.
    EXPECT_FALSE(fullWriter.WriteInt32(1));
}

TEST(BinaryReader, RoundTripsEveryWidth)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    CBinaryWriter writer(pStream);
    writer.WriteInt8(-5);
    writer.WriteInt16(-300);
    writer.WriteUInt32(0xFFFFFFF0u);
    writer.WriteInt64(-1234567890123LL);
    writer.WriteUInt64(0xF0F0F0F0F0F0F0F0ull);
    writer.WriteDouble(2.5);
    writer.WriteVector2D({3.0f, 4.0f});
    // Rewind, then read back in the same order as written.
    pStream->Seek(0, SEEK_ORIGIN_BEGIN);

    CBinaryReader reader(pStream);
    int8_t i8 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double d = 0;
    CVector2D vec;
    EXPECT_TRUE(reader.ReadInt8(&i8) && reader.ReadInt16(&i16) && reader.ReadUInt32(&u32) && reader.ReadInt64(&i64) &&
                reader.ReadUInt64(&u64) && reader.ReadDouble(&d) && reader.ReadVector2D(&vec));
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u32, 0xFFFFFFF0u);
    EXPECT_EQ(i64, -1234567890123LL);
    EXPECT_EQ(u64, 0xF0F0F0F0F0F0F0F0ull);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(vec, (CVector2D{3.0f, 4.0f}));
    // All bytes have been consumed, so one more read fails.
    EXPECT_FALSE(reader.ReadInt8(&i8));
}

TEST(BinaryString, LengthPrefixes)
{
    struct SCase
    {
        size_t uiLength;
        Bytes rgPrefix;
    };
    // The prefix holds 7 bits per byte, low bits first, with 0x80 marking that more bytes follow.
    // So 300 becomes 0x2C plus the flag (0xAC), then 300 >> 7 = 2. 16384 is 2^14, so it becomes
    // two flagged zero groups and then 0x01.
    const SCase rgCases[] = {
        {0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}}, {16384, {0x80, 0x80, 0x01}},
    };
    for (const SCase& testCase : rgCases)
    {
        std::string strText(testCase.uiLength, 'q');
        Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
        CBinaryWriter writer(pStream);
        ASSERT_TRUE(writer.WriteString(strText));
        Bytes rgWritten = Contents(*pStream);
        EXPECT_EQ(Bytes(rgWritten.begin(), rgWritten.begin() + testCase.rgPrefix.size()), testCase.rgPrefix);
        // GetStringSize is the prefix size plus the text length.
        EXPECT_EQ(rgWritten.size(), CBinaryWriter::GetStringSize(testCase.uiLength));

        pStream->Seek(0, SEEK_ORIGIN_BEGIN);
        CBinaryReader reader(pStream);
        size_t uiLength = 0;
        auto pRead = reader.ReadString(&uiLength);
        ASSERT_NE(pRead, nullptr);
        EXPECT_EQ(uiLength, testCase.uiLength);
        EXPECT_EQ(std::string(pRead.get()), strText);
    }
    // 32 bits at 7 per byte need ceil(32 / 7) = 5 prefix bytes.
    EXPECT_EQ(CBinaryWriter::Get7BitEncodedIntSize(0xFFFFFFFFu), 5u);
}

TEST(BinaryString, NullStringIsTheZeroByte)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    CBinaryWriter writer(pStream);
    // A null string is written like an empty one, as a single zero length byte.
    EXPECT_TRUE(writer.WriteString(static_cast<const char*>(nullptr)));
    EXPECT_EQ(Contents(*pStream), Bytes{0x00});
}

TEST(BinaryString, HostilePrefixesAreRefused)
{
    const Bytes rgCases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},       // 4 GiB announced, nothing follows
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, // a fifth continuation byte
        {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},       // more than 32 bits
        {0x80},                               // the prefix itself is cut
        {0x05, 'a', 'b', 'c'},                // short body
        {},
    };
    // Both forms of ReadString must fail on each input: the string overload leaves its value as it
    // was, and the pointer overload returns null after seeking back to the same bytes.
    for (const Bytes& rgInput : rgCases)
    {
        Strong<CMemoryStream> pStream(new CMemoryStream(rgInput.data(), rgInput.size()));
        CBinaryReader reader(pStream);
        std::string strValue = "unchanged";
        EXPECT_FALSE(reader.ReadString(strValue));
        EXPECT_EQ(strValue, "unchanged");
        pStream->Seek(0, SEEK_ORIGIN_BEGIN);
        EXPECT_EQ(reader.ReadString(), nullptr);
    }
}

TEST(BinaryString, UnknownLengthStreamsReadOnlyWhatArrives)
{
    // The length check cannot see the end here; the body must still fail without a 4 GiB allocation.
    const Bytes rgInput = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b'};
    Strong<CPipeStream> pStream(new CPipeStream(rgInput.data(), rgInput.size()));
    // The unknown length makes GetRemaining -1, so the prefix cannot be checked against what
    // remains.
    EXPECT_EQ(pStream->GetRemaining(), -1);
    CBinaryReader reader(pStream);
    std::string strValue;
    // Four 0xFF bytes give 28 one-bits and 0x0F adds 4 more, announcing 0xFFFFFFFF bytes, but only
    // two follow.
    EXPECT_FALSE(reader.ReadString(strValue));

    const Bytes rgGood = {0x02, 'o', 'k'};
    Strong<CPipeStream> pGood(new CPipeStream(rgGood.data(), rgGood.size()));
    CBinaryReader goodReader(pGood);
    // With an honest prefix the unknown length does not matter, and "ok" is read.
    EXPECT_TRUE(goodReader.ReadString(strValue));
    EXPECT_EQ(strValue, "ok");
}
