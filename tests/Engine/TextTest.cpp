/*
 * Tests text input and output over in-memory streams. CTextReader chooses an encoding from a byte
 * order mark, falling back to UTF-8 when there is none, and decodes the text to UTF-8. It serves
 * the result through LoadText, ReadLine, ReadCharacter and stream-like Seek, Read, Tell and
 * GetLength. CTextWriter writes a mark only at the start of its stream and re-encodes its UTF-8
 * input. The remaining tests cover StringManager parsing, trimming and escaping helpers, _strlcpy
 * and UTF8String ownership. StreamOf builds reader input, and Contents returns everything a writer
 * produced.
 */
#include "Engine/OrvaneStream.h"
#include "Engine/OrvaneString.h"
#include "Engine/StringManager.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

Strong<CUnlimitedStream> StreamOf(const std::string& strBytes)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    pStream->Write(strBytes.data(), strBytes.size());
    // Rewinds after writing so a reader starts at the first byte;
    // WithoutMarkReadsFromTheStreamPosition moves the position on purpose.
    pStream->Seek(0, SEEK_ORIGIN_BEGIN);
    return pStream;
}

std::string Contents(CUnlimitedStream& stream)
{
    // Takes the whole buffer through GetData and GetLength whatever the current position, so any
    // mark a writer put first is included.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetLength());
}

} // namespace

TEST(TextReader, DetectsByteOrderMarks)
{
    struct SCase
    {
        std::string strBytes;
        eEncoding encoding;
        bool bBigEndian;
        std::string strText;
    };
    // An odd trailing byte of UTF-16 text is dropped. FF FE 00 00 are the bytes the UTF-32
    // little-endian writer emits as its mark (see EncodesUtf16AndUtf32), yet the reader takes them
    // as a UTF-16 mark followed by one NUL unit. EF BB alone is only part of the UTF-8 mark, so it
    // stays in the text. No mark and empty input both report UTF-8.
    const SCase rgCases[] = {
        {"\xEF\xBB\xBFhi", ENCODING_UTF8, false, "hi"},
        {std::string("\xFF\xFEh\0i\0", 6), ENCODING_UTF16, false, "hi"},
        {std::string("\xFF\xFEh\0i", 5), ENCODING_UTF16, false, "h"}, // odd last byte dropped
        {std::string("\xFE\xFF\0h\0i", 6), ENCODING_UTF16, true, "hi"},
        {std::string("\0\0\xFE\xFF\0\0\0h", 8), ENCODING_UTF32, true, "h"},
        {std::string("\xFF\xFE\0\0", 4), ENCODING_UTF16, false, std::string("\0", 1)},
        {"hi", ENCODING_UTF8, false, "hi"},
        {"\xEF\xBB", ENCODING_UTF8, false, "\xEF\xBB"},
        {"", ENCODING_UTF8, false, ""},
    };
    for (const SCase& testCase : rgCases)
    {
        CTextReader reader(StreamOf(testCase.strBytes));
        size_t uiLength = 0;
        const char* pText = reader.LoadText(&uiLength);
        // Even empty input yields a non-null text pointer.
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(reader.GetEncoding(), testCase.encoding);
        EXPECT_EQ(reader.IsBigEndian(), testCase.bBigEndian);
        EXPECT_EQ(std::string(pText, uiLength), testCase.strText);
    }
}

TEST(TextReader, WithoutMarkReadsFromTheStreamPosition)
{
    Strong<CUnlimitedStream> pStream = StreamOf("xxabc");
    pStream->Seek(2, SEEK_ORIGIN_BEGIN);
    CTextReader reader(pStream);
    // DetermineEncoding looks for a mark and, finding none, leaves the stream at 2 rather than 0,
    // so LoadText starts where the caller left off.
    reader.DetermineEncoding();
    EXPECT_EQ(pStream->Tell(), 2);
    EXPECT_STREQ(reader.LoadText(), "abc");
}

TEST(TextReader, UnseekableStreamsLoseNoText)
{
    // Like a pipe: no position, no length, no way back.
    class CPipe : public CUnlimitedStream
    {
    public:
        // Every query of position or length fails, so the reader must keep the bytes it inspected
        // for a mark instead of seeking back to them.
        bool Seek(long, int) override { return false; }
        int64_t Tell() override { return -1; }
        int64_t GetLength() override { return -1; }
    };
    struct SCase
    {
        std::string strBytes;
        std::string strText;
    };
    // The cases cover text without a mark, text after a UTF-8 mark that must be dropped, and a
    // single byte, shorter than any mark.
    const SCase rgCases[] = {{"ab\ncd", "ab\ncd"}, {"\xEF\xBB\xBFxy", "xy"}, {"z", "z"}};
    for (const SCase& testCase : rgCases)
    {
        Strong<CPipe> pPipe(new CPipe());
        pPipe->Write(testCase.strBytes.data(), testCase.strBytes.size());
        // Calls the base Seek directly to rewind after filling, since the override refuses.
        pPipe->CUnlimitedStream::Seek(0, SEEK_ORIGIN_BEGIN);
        CTextReader reader(pPipe);
        size_t uiLength = 0;
        const char* pText = reader.LoadText(&uiLength);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(std::string(pText, uiLength), testCase.strText);
    }
}

TEST(TextReader, DecodesUtf16SurrogatesToUtf8)
{
    // U+00E9 and U+1F600 (a surrogate pair), little-endian.
    CTextReader reader(StreamOf(std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE", 8)));
    // The surrogate pair is joined into one code point, which becomes four UTF-8 bytes; the first
    // character becomes two.
    EXPECT_STREQ(reader.LoadText(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(TextReader, ReadLineDropsCarriageReturnBeforeLineFeed)
{
    CTextReader reader(StreamOf("a\r\nb"));
    char szLine[16];
    // Starts at 99 so the test sees ReadLine overwrite it.
    size_t uiLength = 99;
    // The CR before the LF is removed and not counted in the length.
    ASSERT_TRUE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
    EXPECT_STREQ(szLine, "a");
    EXPECT_EQ(uiLength, 1u);
    ASSERT_TRUE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
    // The last line ends without a line feed and is still returned.
    EXPECT_STREQ(szLine, "b");
    EXPECT_EQ(uiLength, 1u);
    // At the end of input, ReadLine returns false.
    EXPECT_FALSE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
}

TEST(TextReader, ReadLineCutsLongLinesAndKeepsTheNext)
{
    CTextReader reader(StreamOf("abcdef\n\nxy\r\n"));
    // Four bytes hold three characters plus the terminator.
    char szLine[4];
    size_t uiLength = 0;
    // abcdef is cut to abc, and the rest of that line up to its LF is discarded: the next call
    // returns the empty line, not def.
    ASSERT_TRUE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
    EXPECT_STREQ(szLine, "abc");
    EXPECT_EQ(uiLength, 3u);
    ASSERT_TRUE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
    EXPECT_STREQ(szLine, "");
    ASSERT_TRUE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
    EXPECT_STREQ(szLine, "xy");
    EXPECT_FALSE(reader.ReadLine(szLine, sizeof(szLine), &uiLength));
    EXPECT_FALSE(reader.ReadLine(szLine, 0, &uiLength));
}

TEST(TextReader, ReadCharacterDecodesAndReportsBrokenSequences)
{
    // The input is A, then two-, three- and four-byte sequences, a stray continuation byte 0x80,
    // C3 followed by B instead of a continuation byte, then C, and finally a three-byte sequence
    // cut after two bytes.
    CTextReader reader(StreamOf("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xC3"
                                "BC\xE2\x82"));
    // The stray 0x80 comes back as 0xFFFD with a true result, unlike the two broken sequences
    // after it, which give false.
    const char32_t rgExpected[] = {U'A', 0xE9, 0x20AC, 0x1F600, 0xFFFD};
    for (char32_t expected : rgExpected)
    {
        char32_t character = 0;
        ASSERT_TRUE(reader.ReadCharacter(character));
        EXPECT_EQ(character, expected);
    }
    char32_t character = 0;
    EXPECT_FALSE(reader.ReadCharacter(character)); // C3 then 'B': the 'B' is consumed
    ASSERT_TRUE(reader.ReadCharacter(character));
    EXPECT_EQ(character, U'C');
    EXPECT_FALSE(reader.ReadCharacter(character)); // cut at the end
    // Once the cut sequence has been consumed the input is exhausted, and ReadCharacter keeps
    // returning false.
    EXPECT_FALSE(reader.ReadCharacter(character));
}

TEST(TextReader, SeekAndReadOnDecodedText)
{
    CTextReader reader(StreamOf("\xEF\xBB\xBFhello"));
    // Length and positions count the decoded text, so the three mark bytes are not included and
    // hello gives 5.
    EXPECT_EQ(reader.GetLength(), 5);
    // Seeking 3 back from the end lands at 2, just before llo.
    EXPECT_TRUE(reader.Seek(-3, SEEK_ORIGIN_END));
    char szOut[8] = {};
    EXPECT_EQ(reader.Read(szOut, sizeof(szOut) - 1), 3u);
    EXPECT_STREQ(szOut, "llo");
    // Seeking to 6 of 5 fails and leaves the position at 5, where the previous read stopped.
    EXPECT_FALSE(reader.Seek(6, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(reader.Tell(), 5);
}

TEST(TextWriter, WritesMarkOnlyAtTheStart)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    CTextWriter writer(pStream);
    // The first write on an empty stream puts the UTF-8 mark in front; later writes, including
    // Print, add none.
    EXPECT_TRUE(writer.Write("ab", 2));
    EXPECT_TRUE(writer.Print("%d-%s", 7, "x"));
    EXPECT_EQ(Contents(*pStream), "\xEF\xBB\xBF"
                                  "ab7-x");
}

TEST(TextWriter, EncodesUtf16AndUtf32)
{
    struct SCase
    {
        eEncoding encoding;
        bool bBigEndian;
        std::string strExpected;
    };
    // The input is a followed by the four-byte character from DecodesUtf16SurrogatesToUtf8. UTF-16
    // writes that character as the pair D83D DE00 and UTF-32 as 0001F600, each in the chosen byte
    // order and after its own mark.
    const SCase rgCases[] = {
        {ENCODING_UTF16, false,
         std::string("\xFF\xFE"
                     "a\0\x3D\xD8\x00\xDE",
                     8)},
        {ENCODING_UTF16, true, std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8)},
        {ENCODING_UTF32, true, std::string("\0\0\xFE\xFF\0\0\0a\0\x01\xF6\0", 12)},
        {ENCODING_UTF32, false, std::string("\xFF\xFE\0\0a\0\0\0\0\xF6\x01\0", 12)},
    };
    for (const SCase& testCase : rgCases)
    {
        Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
        CTextWriter writer(pStream, testCase.encoding, testCase.bBigEndian);
        EXPECT_TRUE(writer.Write("a\xF0\x9F\x98\x80", 5));
        EXPECT_EQ(Contents(*pStream), testCase.strExpected);
    }
}

TEST(TextWriter, PrintCutsAt4095Characters)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    pStream->Write("x", 1); // past the start: no mark
    CTextWriter writer(pStream);
    std::string strLong(5000, 'z');
    EXPECT_TRUE(writer.Print("%s", strLong.c_str()));
    // Print formats at most 4095 characters, so 5000 z's leave 1 + 4095 bytes in the stream, and
    // Print still reports success.
    EXPECT_EQ(pStream->GetLength(), 1 + 4095);
}

TEST(TextRoundTrip, Utf16WriterFeedsReader)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    CTextWriter writer(pStream, ENCODING_UTF16, false);
    writer.Write("caf\xC3\xA9\nline 2", 12);
    pStream->Seek(0, SEEK_ORIGIN_BEGIN);
    // The reader finds the writer's UTF-16 mark and decodes the text back to the original UTF-8.
    CTextReader reader(pStream);
    std::string strLine;
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "caf\xC3\xA9");
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "line 2");
}

TEST(StringManager, ToBooleanAcceptsExactWordsOnly)
{
    struct SCase
    {
        const char* szText;
        bool bRecognised;
        bool bValue;
    };
    // Only the exact words true, false, 1 and 0 are recognised, with no case folding, no
    // surrounding whitespace and no trailing text.
    const SCase rgCases[] = {
        {"true", true, true}, {"false", true, false}, {"1", true, true},
        {"0", true, false},   {"TRUE", false, false}, {"yes", false, false},
        {" 1", false, false}, {"", false, false},     {"truex", false, false},
    };
    for (const SCase& testCase : rgCases)
    {
        // The output starts as the opposite of the expected value, so a recognised word must
        // change it and an unrecognised one must leave it alone.
        bool bOut = !testCase.bValue;
        bool bUntouched = bOut;
        EXPECT_EQ(StringManager::ToBoolean(testCase.szText, &bOut), testCase.bRecognised) << testCase.szText;
        EXPECT_EQ(bOut, testCase.bRecognised ? testCase.bValue : bUntouched) << testCase.szText;
    }
    // The overload taking a default returns that default for unrecognised text and the parsed
    // value otherwise.
    EXPECT_TRUE(StringManager::ToBoolean("maybe", true));
    EXPECT_FALSE(StringManager::ToBoolean("0", true));
}

TEST(StringManager, ToInt32ParsesWholeTextWithinRange)
{
    int32_t iValue = 0;
    // The full range down to INT32_MIN is accepted, and so is an explicit plus sign.
    EXPECT_TRUE(StringManager::ToInt32("-2147483648", &iValue));
    EXPECT_EQ(iValue, INT32_MIN);
    EXPECT_TRUE(StringManager::ToInt32("+42", &iValue));
    EXPECT_EQ(iValue, 42);
    // Rejected inputs: one past INT32_MAX, trailing junk, empty text, a lone sign, hex notation
    // and a leading space.
    for (const char* szBad : {"2147483648", "12a", "", "-", "0x10", " 5"})
        EXPECT_FALSE(StringManager::ToInt32(szBad, &iValue)) << szBad;
    // The overload taking a default returns 9 when parsing fails.
    EXPECT_EQ(StringManager::ToInt32("nope", 9), 9);
}

TEST(StringManager, TrimAndHostPort)
{
    // Trim removes spaces, tabs, CR and LF from both ends but keeps inner spaces, and all-blank
    // text becomes empty.
    EXPECT_EQ(StringManager::Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(StringManager::LTrim("  x "), "x ");
    EXPECT_EQ(StringManager::RTrim("  x "), "  x");
    EXPECT_EQ(StringManager::Trim("   "), "");

    struct SCase
    {
        const char* szText;
        bool bOk;
        const char* szHost;
        uint16_t uiPort;
    };
    // The last argument, 80, is the port used when none is given. A bare host with several colons
    // is taken whole as the host, and brackets are needed to attach a port to it. Parsing fails
    // for an empty or out-of-range port, an empty host, an unclosed bracket, or text after the
    // closing bracket.
    const SCase rgCases[] = {
        {"example.org", true, "example.org", 80},
        {"127.0.0.1:22000", true, "127.0.0.1", 22000},
        {"[::1]:8080", true, "::1", 8080},
        {"::1", true, "::1", 80},
        {"host:", false, "", 0},
        {"host:70000", false, "", 0},
        {":99", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const SCase& testCase : rgCases)
    {
        std::string strHost;
        uint16_t uiPort = 0;
        EXPECT_EQ(StringManager::ParseHostAndPort(testCase.szText, strHost, uiPort, 80), testCase.bOk)
            << testCase.szText;
        if (testCase.bOk)
        {
            EXPECT_EQ(strHost, testCase.szHost);
            EXPECT_EQ(uiPort, testCase.uiPort);
        }
    }
}

TEST(StringManager, StrlcpyTruncatesAndTerminates)
{
    char szBuffer[4] = {'x', 'x', 'x', 'x'};
    // Returns the source length, 6, which lets callers detect truncation; three characters and the
    // terminator fill the buffer.
    EXPECT_EQ(_strlcpy(szBuffer, "abcdef", sizeof(szBuffer)), 6u);
    EXPECT_STREQ(szBuffer, "abc");
    EXPECT_EQ(_strlcpy(szBuffer, "ab", sizeof(szBuffer)), 2u);
    EXPECT_STREQ(szBuffer, "ab");
    // With size 0 nothing is written and the previous contents stay, but the source length is
    // still returned.
    EXPECT_EQ(_strlcpy(szBuffer, "zz", 0), 2u);
    EXPECT_STREQ(szBuffer, "ab");
}

TEST(UTF8String, OwnsOnlyCopies)
{
    const char* szText = "borrowed";
    // Building from a pointer and a length borrows: GetData returns that same pointer.
    UTF8String borrowed(szText, 8);
    EXPECT_FALSE(borrowed.IsOwned());
    EXPECT_EQ(borrowed.GetData(), szText);
    // Copy takes only the first 2 bytes and terminates them, which EXPECT_STREQ depends on.
    UTF8String owned = UTF8String::Copy("abc", 2);
    EXPECT_TRUE(owned.IsOwned());
    EXPECT_STREQ(owned.GetData(), "ab");
    // Moving passes ownership on, and the moved-from string no longer owns anything.
    UTF8String moved = std::move(owned);
    EXPECT_FALSE(owned.IsOwned());
    EXPECT_EQ(moved.GetView(), "ab");
}

TEST(StringManager, ControlCharactersAreFoundAndWrittenOut)
{
    struct SCase
    {
        std::string strText;
        bool bControl;
        std::string strEscaped;
    };
    // The cases count LF, CR, TAB, 0x1B, NUL and 0x7F as control characters. LF, CR and TAB are
    // written as \n, \r and \t, and the others as \x with two uppercase hex digits. Multi-byte
    // UTF-8 and backslashes are left as they are.
    const SCase rgCases[] = {
        {"plain text", false, "plain text"},
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},
        {"a\nCONNECT: x [BANNED]", true, "a\\nCONNECT: x [BANNED]"},
        {"\r\t", true, "\\r\\t"},
        {"\x1b[2J", true, "\\x1B[2J"},
        {std::string("nul\0end", 7), true, "nul\\x00end"},
        {"del\x7F", true, "del\\x7F"},
        {"back\\slash", false, "back\\slash"},
    };
    for (const SCase& testCase : rgCases)
    {
        // The escaped form serves as the failure message, so raw control bytes never reach the
        // test log.
        EXPECT_EQ(StringManager::HasControlCharacters(testCase.strText), testCase.bControl) << testCase.strEscaped;
        EXPECT_EQ(StringManager::EscapeControlCharacters(testCase.strText), testCase.strEscaped);
    }
}
