/*
 * Tests CElementChunk loading from XML text and from the binary chunk format, and the chunk tree
 * that holds the result. The binary cases build files byte by byte: CBytes writes little-endian
 * integers and seven-bit length prefixes, Body and Child lay out one chunk, and PlainFile or
 * CompressedFile wrap a top chunk in a file header. LoadBytes runs CElementChunk::Load on a memory
 * stream and SaveBytes writes a tree back through CChunkFile::Write, so round trips can be
 * compared with ExpectSameTree. Most binary tests check that damaged, truncated, oversized or
 * deeply nested input is refused with a null result.
 */
#include "Engine/ElementChunk.h"
#include "Engine/Argument.h"
#include "Engine/ChunkFile.h"
#include "Engine/ChunkTypes.h"
#include "Engine/DataChunk.h"
#include "Engine/HistoryChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/StandardStream.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

// Little-endian bytes in the layouts chunk files use.
class CBytes
{
public:
    CBytes& U8(uint8_t value)
    {
        m_strData.push_back(static_cast<char>(value));
        return *this;
    }
    // U16 and U32 reduce to U8 calls, lowest byte first.
    CBytes& U16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
    CBytes& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
    CBytes& Raw(std::string_view bytes)
    {
        m_strData.append(bytes);
        return *this;
    }
    // Seven bits per byte, lowest group first, high bit set on all but the last byte: 200 becomes
    // 0xC8 0x01, and values up to 127 take one byte.
    CBytes& Length(uint32_t value)
    {
        for (; value > 0x7F; value >>= 7)
            U8(static_cast<uint8_t>((value & 0x7F) | 0x80));
        return U8(static_cast<uint8_t>(value));
    }
    // A length-prefixed string, the form names and texts take.
    CBytes& Str(std::string_view text) { return Length(static_cast<uint32_t>(text.size())).Raw(text); }
    const std::string& Get() const { return m_strData; }

private:
    std::string m_strData;
};

// Kind bytes written before each attribute: a string payload is a length-prefixed text, an integer
// four bytes, an array a count followed by kind-tagged values; the object kind is refused by the
// loader.
constexpr uint8_t KIND_STRING = 2;
constexpr uint8_t KIND_INTEGER = 4;
constexpr uint8_t KIND_OBJECT = 7;
constexpr uint8_t KIND_ARRAY = 17;

// One attribute as written: kind byte, then name, then payload bytes exactly as given.
struct SAttr
{
    uint8_t ucKind;
    std::string strName;
    std::string strPayload;
};

// The data section of an element chunk: its text, then its attributes as a map.
std::string ElementData(std::string_view text, const std::vector<SAttr>& attributes = {})
{
    CBytes bytes;
    bytes.Str(text).Length(static_cast<uint32_t>(attributes.size()));
    for (const SAttr& attribute : attributes)
        bytes.U8(attribute.ucKind).Str(attribute.strName).Raw(attribute.strPayload);
    return bytes.Get();
}

std::string StringPayload(std::string_view text)
{
    return CBytes().Str(text).Get();
}

// A version 7 or 8 chunk body; children are already prefixed with their type.
std::string Body(std::string_view name, std::string_view data, const std::vector<std::string>& children = {})
{
    CBytes bytes;
    // The data size is a fixed 32-bit field, unlike the seven-bit prefixes of strings, and so is
    // the child count.
    bytes.Str(name).U32(static_cast<uint32_t>(data.size())).Raw(data).U32(static_cast<uint32_t>(children.size()));
    for (const std::string& child : children)
        bytes.Raw(child);
    return bytes.Get();
}

// Children in a body are prefixed with their 32-bit type, which decides the class the loader
// creates.
std::string Child(uint32_t uiType, const std::string& body)
{
    return CBytes().U32(uiType).Raw(body).Get();
}

std::string Element(std::string_view name, std::string_view text, const std::vector<SAttr>& attributes = {},
                    const std::vector<std::string>& children = {})
{
    return Child(CElementChunk::TYPE, Body(name, ElementData(text, attributes), children));
}

std::string PlainFile(const std::string& topChild, uint32_t uiVersion = 7)
{
    CBytes bytes;
    // The marker byte after HBF is 0xFF for an uncompressed file; the version follows.
    bytes.Raw("HBF").U8(0xFF).U32(uiVersion);
    // Version 8 files have one more 32-bit field before the root.
    if (uiVersion == 8)
        bytes.U32(0xDEADBEEF);
    // A zero 32-bit field, then an unnamed root chunk with no data whose only child is the given
    // one.
    return bytes.U32(0).Raw(Body("", "", {topChild})).Get();
}

// The announced size is passed in separately so tests can claim a size other than the body's real
// length.
std::string CompressedFile(const std::string& body, uint32_t uiAnnouncedSize)
{
    std::vector<uint8_t> compressed(compressBound(body.size()));
    // compress2 reads the buffer's capacity from uiSize and writes back the length actually
    // produced.
    uLongf uiSize = compressed.size();
    compress2(compressed.data(), &uiSize, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
    // The marker 'Z' denotes a compressed file: version, announced inflated size, compressed size,
    // a zero field, then the deflate stream.
    return CBytes()
        .Raw("HBF")
        .U8('Z')
        .U32(7)
        .U32(uiAnnouncedSize)
        .U32(static_cast<uint32_t>(uiSize))
        .U32(0)
        .Raw(std::string_view(reinterpret_cast<const char*>(compressed.data()), uiSize))
        .Get();
}

// The same bytes PlainFile puts after its header, used as input to CompressedFile.
std::string PlainBody(const std::string& topChild)
{
    return CBytes().U32(0).Raw(Body("", "", {topChild})).Get();
}

// A null result means the input was refused; pError, when given, receives the reason.
std::unique_ptr<CElementChunk> LoadBytes(std::string_view bytes, std::string* pError = nullptr)
{
    Strong<CMemoryStream> pStream(new CMemoryStream(static_cast<const void*>(bytes.data()), bytes.size()));
    return CElementChunk::Load(pStream, pError);
}

std::string SaveBytes(const CElementChunk& element, bool bCompressed)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    EXPECT_TRUE(CChunkFile::Write(pStream, element, bCompressed));
    return std::string(reinterpret_cast<const char*>(pStream->GetData()), static_cast<size_t>(pStream->GetLength()));
}

std::string Nested(std::string_view open, std::string_view close, unsigned uiDepth)
{
    std::string text;
    for (unsigned i = 0; i < uiDepth; ++i)
        text += open;
    for (unsigned i = 0; i < uiDepth; ++i)
        text += close;
    return text;
}

// Element trees compare by name, text, attributes (kind and value) and children, recursively.
void ExpectSameTree(const CElementChunk& expected, const CElementChunk& actual)
{
    EXPECT_EQ(expected.GetName(), actual.GetName());
    EXPECT_EQ(expected.GetText(), actual.GetText());
    ASSERT_EQ(expected.GetAttributes().size(), actual.GetAttributes().size()) << expected.GetName();
    for (const auto& [strName, attribute] : expected.GetAttributes())
    {
        auto it = actual.GetAttributes().find(strName);
        ASSERT_NE(it, actual.GetAttributes().end()) << strName;
        EXPECT_EQ(attribute.ucType, it->second.ucType);
        EXPECT_EQ(attribute.strValue, it->second.strValue);
    }
    ASSERT_EQ(expected.GetChildCount(), actual.GetChildCount()) << expected.GetName();
    for (size_t i = 0; i < expected.GetChildCount(); ++i)
    {
        auto* pExpected = dynamic_cast<CElementChunk*>(expected.GetChild(i));
        auto* pActual = dynamic_cast<CElementChunk*>(actual.GetChild(i));
        ASSERT_NE(pExpected, nullptr);
        ASSERT_NE(pActual, nullptr);
        // Index and parent links are checked too, not just content.
        EXPECT_EQ(pActual->GetIndex(), i);
        EXPECT_EQ(pActual->GetParent(), &actual);
        ExpectSameTree(*pExpected, *pActual);
    }
}

// XML with a declaration, comments, runs of whitespace, names differing only in case, and text
// mixed with elements.
const char* const META_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a resource -->
<meta>
    <info author="someone"   version="1.0" />
    <script src="main.lua" type="server"/>
    <Script src="client.lua" type="client">
        <!-- note -->
    </Script>
    <description>   A   resource
        that   spans lines   </description>
    <mixed><inner/>tail text</mixed>
</meta>)";

TEST(ElementChunkXml, BuildsTreeWithCollapsedTextAttributesAndChildren)
{
    auto pMeta = LoadBytes(META_XML);
    ASSERT_NE(pMeta, nullptr);
    EXPECT_EQ(pMeta->GetName(), "meta");
    EXPECT_EQ(pMeta->GetParent(), nullptr);
    ASSERT_EQ(pMeta->GetChildCount(), 5u);

    CElementChunk* pInfo = pMeta->FindChunk(0, "info");
    ASSERT_NE(pInfo, nullptr);
    size_t uiLength = 0;
    // The optional length out-parameter receives the value's byte count.
    EXPECT_STREQ(pInfo->Attribute("author", &uiLength), "someone");
    EXPECT_EQ(uiLength, 7u);
    EXPECT_STREQ(pInfo->Attribute("version"), "1.0");
    EXPECT_EQ(pInfo->GetAttributes().size(), 2u);

    CElementChunk* pDescription = pMeta->FindChunk(0, "description");
    ASSERT_NE(pDescription, nullptr);
    // Whitespace runs, including the line break, collapse to single spaces and the ends are
    // trimmed.
    EXPECT_EQ(pDescription->GetText(), "A resource that spans lines");

    // The text is only taken from a first child that is text.
    CElementChunk* pMixed = pMeta->FindChunk(0, "mixed");
    ASSERT_NE(pMixed, nullptr);
    EXPECT_EQ(pMixed->GetText(), "");
    // The text after <inner/> is not kept as a child either.
    EXPECT_EQ(pMixed->GetChildCount(), 1u);
}

TEST(ElementChunkXml, FindChunkIgnoresCaseAndAttributeDoesNot)
{
    auto pMeta = LoadBytes(META_XML);
    ASSERT_NE(pMeta, nullptr);
    std::vector<std::string> sources;
    // Resuming one past the last match's index walks all matches; the case-insensitive search
    // finds both script and Script.
    for (CElementChunk* pScript = pMeta->FindChunk(0, "script"); pScript != nullptr;
         pScript = pMeta->FindChunk(pScript->GetIndex() + 1, "script"))
        sources.emplace_back(pScript->Attribute("src"));
    EXPECT_EQ(sources, (std::vector<std::string>{"main.lua", "client.lua"}));
    // Attribute names match exactly, so Src finds nothing.
    EXPECT_EQ(pMeta->FindChunk(0, "script")->Attribute("Src"), nullptr);
    EXPECT_EQ(pMeta->FindChunk(0, "nothing"), nullptr);
    // A start index past the last child, a null name or a null attribute name gives null.
    EXPECT_EQ(pMeta->FindChunk(99, "info"), nullptr);
    EXPECT_EQ(pMeta->FindChunk(0, nullptr), nullptr);
    EXPECT_EQ(pMeta->FindChunk(0, "info")->Attribute(nullptr), nullptr);
}

TEST(ElementChunkXml, BareRootAndByteOrderMarks)
{
    auto pBare = LoadBytes("<config/>");
    ASSERT_NE(pBare, nullptr);
    EXPECT_EQ(pBare->GetName(), "config");
    EXPECT_TRUE(pBare->GetAttributes().empty());
    EXPECT_EQ(pBare->GetChildCount(), 0u);

    auto pUtf8 = LoadBytes("\xEF\xBB\xBF<a x=\"1\">t</a>");
    ASSERT_NE(pUtf8, nullptr);
    EXPECT_STREQ(pUtf8->Attribute("x"), "1");

    // Little-endian UTF-16 for <b>z</b>, each ASCII byte followed by a zero, after the FF FE mark.
    const std::string utf16 = CBytes().U8(0xFF).U8(0xFE).Raw(std::string("<\0b\0>\0z\0<\0/\0b\0>\0", 16)).Get();
    auto pUtf16 = LoadBytes(utf16);
    ASSERT_NE(pUtf16, nullptr);
    EXPECT_EQ(pUtf16->GetName(), "b");
    EXPECT_EQ(pUtf16->GetText(), "z");
}

TEST(ElementChunkXml, MalformedInputGivesNull)
{
    // Empty or blank text, plain words, a lone comment, an unclosed or mismatched element and a
    // zero marker byte all give null.
    const std::vector<std::string> inputs = {
        "",
        "   ",
        "not xml at all",
        "<!-- only a comment -->",
        "<a>",
        "<a></b>",
        "<a x=\"1\" x=\"2\"/>",              // the parser refuses a repeated attribute
        std::string("HBF\xFF\x05\0\0\0", 8), // unknown versions are read as XML
        std::string("HBF\xFF\x09\0\0\0", 8),
        std::string("HBF\x00\x07\0\0\0", 8),
        std::string("HBF\xFF\x08\0\0\0", 8), // version 8 without its extra field
    };
    for (const std::string& input : inputs)
        EXPECT_EQ(LoadBytes(input), nullptr) << input;

    // The reason is handed to the caller, who reports it.
    std::string error;
    EXPECT_EQ(LoadBytes("<a>\n<b>\n</c></a>", &error), nullptr);
    // The reason carries the line number reported by the XML parser.
    EXPECT_NE(error.find("Line number=2"), std::string::npos) << error;
    EXPECT_EQ(LoadBytes("<?xml version=\"1.0\"?>", &error), nullptr);
    // Well-formed XML without an element has its own message.
    EXPECT_EQ(error, "no element");
}

TEST(ElementChunkXml, NestingIsBounded)
{
    // Exactly MAX_DEPTH nested elements load; one more is refused, as is a depth of 100000.
    auto pDeepest = LoadBytes(Nested("<a>", "</a>", CChunk::MAX_DEPTH));
    ASSERT_NE(pDeepest, nullptr);
    EXPECT_EQ(LoadBytes(Nested("<a>", "</a>", CChunk::MAX_DEPTH + 1)), nullptr);
    EXPECT_EQ(LoadBytes(Nested("<a>", "</a>", 100000)), nullptr);
}

TEST(ElementChunkBinary, ReadsHandBuiltFile)
{
    // A root element with text, a string, an integer and a two-entry array attribute, and four
    // children: an element, a chunk of unregistered type 500 holding an element, a history chunk
    // and a second element spelled Script.
    const std::string file = PlainFile(
        Element("meta", "hello",
                {{KIND_STRING, "src", StringPayload("main.lua")},
                 {KIND_INTEGER, "count", CBytes().U32(5).Get()},
                 {KIND_ARRAY, "list", CBytes().U8(2).U8(KIND_INTEGER).U32(1).U8(KIND_STRING).Str("ab").Get()}},
                {Element("script", "", {{KIND_STRING, "src", StringPayload("a.lua")}}),
                 Child(500, Body("raw", "\x01\x02\x03", {Element("inner", "x")})),
                 Child(CHistoryChunk::TYPE, Body("history", "made by hand")), Element("Script", "")}));
    auto pMeta = LoadBytes(file);
    ASSERT_NE(pMeta, nullptr);
    EXPECT_EQ(pMeta->GetParent(), nullptr);
    EXPECT_EQ(pMeta->GetName(), "meta");
    EXPECT_EQ(pMeta->GetText(), "hello");
    EXPECT_EQ(pMeta->GetVersion(), 7u);
    EXPECT_STREQ(pMeta->Attribute("src"), "main.lua");
    // Values that are not strings are kept but are not attribute texts.
    EXPECT_EQ(pMeta->Attribute("count"), nullptr);
    // The integer keeps its four payload bytes as stored.
    EXPECT_EQ(pMeta->GetAttributes().at("count").strValue, CBytes().U32(5).Get());
    // Array payload: 1 count byte, 5 for the integer (kind plus four bytes) and 4 for the string
    // (kind, length, 'a', 'b').
    EXPECT_EQ(pMeta->GetAttributes().at("list").strValue.size(), 1u + 5u + 4u);
    ASSERT_EQ(pMeta->GetChildCount(), 4u);

    // An unregistered type is kept as raw data, and its children are still read.
    auto* pRaw = dynamic_cast<CDataChunk*>(pMeta->GetChild(1));
    ASSERT_NE(pRaw, nullptr);
    EXPECT_EQ(pRaw->GetType(), 500u);
    EXPECT_EQ(pRaw->GetData(), "\x01\x02\x03");
    ASSERT_NE(pRaw->FindChunk(0, "INNER"), nullptr);
    EXPECT_EQ(pRaw->FindChunk(0, "inner")->GetText(), "x");

    auto* pHistory = dynamic_cast<CHistoryChunk*>(pMeta->GetChild(2));
    ASSERT_NE(pHistory, nullptr);
    EXPECT_EQ(pHistory->GetText(), "made by hand");

    // FindChunk skips chunks that are not elements.
    CElementChunk* pSecond = pMeta->FindChunk(1, "script");
    ASSERT_NE(pSecond, nullptr);
    // Starting at 1, the raw chunk and the history chunk are passed over and Script at index 3
    // matches.
    EXPECT_EQ(pSecond->GetIndex(), 3u);
}

TEST(ElementChunkBinary, VersionEightAndCompressedBodies)
{
    const std::string element = Element("root", "t", {{KIND_STRING, "k", StringPayload("v")}});
    auto pEight = LoadBytes(PlainFile(element, 8));
    ASSERT_NE(pEight, nullptr);
    EXPECT_EQ(pEight->GetVersion(), 8u);
    EXPECT_STREQ(pEight->Attribute("k"), "v");

    const std::string body = PlainBody(element);
    auto pCompressed = LoadBytes(CompressedFile(body, static_cast<uint32_t>(body.size())));
    ASSERT_NE(pCompressed, nullptr);
    EXPECT_STREQ(pCompressed->Attribute("k"), "v");
    // An announced size larger than the body is tolerated; a smaller one is not.
    EXPECT_NE(LoadBytes(CompressedFile(body, static_cast<uint32_t>(body.size() + 100))), nullptr);
    EXPECT_EQ(LoadBytes(CompressedFile(body, static_cast<uint32_t>(body.size() - 1))), nullptr);
}

// Version 6 lays out a chunk differently: a 16-bit header size and a 32-bit body size let the
// reader skip bytes it does not use, and child counts are 16 bits.
TEST(ElementChunkBinary, VersionSixSkipsExtraHeaderAndBodyBytes)
{
    const std::string data = ElementData("six", {{KIND_STRING, "a", StringPayload("b")}});
    // Header size: name prefix, name and three extra bytes. Body size: data size field, data, two extra bytes.
    const std::string element = CBytes()
                                    .U32(CElementChunk::TYPE)
                                    .U16(1 + 4 + 3)
                                    .Str("elem")
                                    .Raw("xyz")
                                    .U32(static_cast<uint32_t>(4 + data.size() + 2))
                                    .U32(static_cast<uint32_t>(data.size()))
                                    .Raw(data)
                                    .Raw("!!")
                                    .U16(0)
                                    .Get();
    // Root in version 6 form: header size 1 covers only the empty name's prefix, body size 4
    // covers only the zero data size, then one child.
    const std::string root = CBytes().U16(1).Str("").U32(4).U32(0).U16(1).Raw(element).Get();
    auto pElement = LoadBytes(CBytes().Raw("HBF").U8(0xFF).U32(6).U32(0).Raw(root).Get());
    ASSERT_NE(pElement, nullptr);
    EXPECT_EQ(pElement->GetName(), "elem");
    EXPECT_EQ(pElement->GetText(), "six");
    EXPECT_STREQ(pElement->Attribute("a"), "b");
    EXPECT_EQ(pElement->GetVersion(), 6u);
}

TEST(ElementChunkBinary, RoundTripsThroughWriterAndMatchesXml)
{
    auto pXml = LoadBytes(META_XML);
    ASSERT_NE(pXml, nullptr);
    // Both the plain and the compressed writer output must load back to the same tree as the XML.
    for (bool bCompressed : {false, true})
    {
        auto pBinary = LoadBytes(SaveBytes(*pXml, bCompressed));
        ASSERT_NE(pBinary, nullptr) << bCompressed;
        ExpectSameTree(*pXml, *pBinary);
    }
}

TEST(ElementChunkBinary, NonStringValuesSurviveARoundTrip)
{
    // An integer and a value of kind 18 with hand-built payload bytes must come back unchanged
    // after writing.
    auto pElement = LoadBytes(PlainFile(Element(
        "e", "",
        {{KIND_INTEGER, "n", CBytes().U32(7).Get()}, {18, "m", CBytes().Length(1).U8(1).Str("b").U8(1).Get()}})));
    ASSERT_NE(pElement, nullptr);
    auto pCopy = LoadBytes(SaveBytes(*pElement, false));
    ASSERT_NE(pCopy, nullptr);
    ExpectSameTree(*pElement, *pCopy);
}

TEST(ElementChunkBinary, TopChunkWithoutElementGivesNull)
{
    // A top chunk whose child is not an element, or that has no children, yields no element.
    EXPECT_EQ(LoadBytes(PlainFile(Child(CDataChunk::TYPE, Body("data", "xyz")))), nullptr);
    EXPECT_EQ(LoadBytes(CBytes().Raw("HBF").U8(0xFF).U32(7).U32(0).Raw(Body("", "", {})).Get()), nullptr);
}

TEST(ElementChunkBinary, EveryTruncationFails)
{
    const std::string file = PlainFile(
        Element("meta", "text", {{KIND_STRING, "a", StringPayload("b")}}, {Element("child", "c"), Element("d", "")}));
    ASSERT_NE(LoadBytes(file), nullptr);
    // Every proper prefix of a valid file, including the empty one, must be refused.
    for (size_t uiLength = 0; uiLength < file.size(); ++uiLength)
        EXPECT_EQ(LoadBytes(file.substr(0, uiLength)), nullptr) << uiLength;

    const std::string body = PlainBody(Element("z", "compressed"));
    const std::string compressed = CompressedFile(body, static_cast<uint32_t>(body.size()));
    // The same holds for a compressed file cut anywhere.
    for (size_t uiLength = 0; uiLength < compressed.size(); ++uiLength)
        EXPECT_EQ(LoadBytes(compressed.substr(0, uiLength)), nullptr) << uiLength;
}

TEST(ElementChunkBinary, BadLengthsAndCountsFail)
{
    const std::string goodData = ElementData("t");
    struct SCase
    {
        const char* szWhat;
        std::string file;
    };
    // Each case breaks one size or count: a data size beyond the bytes present or of 0xFFFFFFFF, a
    // huge name length, a child count far past the input, text or attribute counts larger than the
    // data, an attribute of object or unknown kind, an array announcing 255 entries, a compressed
    // size past the end and bytes that do not inflate.
    const std::vector<SCase> cases = {
        {"data size past the end", PlainFile(CBytes().U32(93).Str("e").U32(0x7FFFFFFF).Raw(goodData).U32(0).Get())},
        {"data size of 4 GiB", PlainFile(CBytes().U32(93).Str("e").U32(0xFFFFFFFF).Raw(goodData).U32(0).Get())},
        {"name length past the end", PlainFile(CBytes().U32(93).Length(0xFFFFFFFF).Raw("e").Get())},
        {"child count past the end", PlainFile(CBytes().U32(93).Str("e").U32(1).U8(0).U32(0xFFFFFFFF).Get())},
        {"text length past the data", PlainFile(Child(93, Body("e", CBytes().Length(50).Raw("abc").Get())))},
        {"attribute count past the data", PlainFile(Child(93, Body("e", CBytes().Str("").Length(1000000).Get())))},
        {"attribute of object kind", PlainFile(Element("e", "", {{KIND_OBJECT, "o", ""}}))},
        {"attribute of unknown kind", PlainFile(Element("e", "", {{200, "o", ""}}))},
        {"array longer than the data", PlainFile(Element("e", "", {{KIND_ARRAY, "a", CBytes().U8(255).Get()}}))},
        {"compressed size past the end",
         CBytes().Raw("HBF").U8('Z').U32(7).U32(100).U32(0x7FFFFFFF).U32(0).Raw("xx").Get()},
        {"damaged compressed data", CBytes().Raw("HBF").U8('Z').U32(7).U32(100).U32(8).U32(0).Raw("garbage!").Get()},
    };
    for (const SCase& testCase : cases)
        EXPECT_EQ(LoadBytes(testCase.file), nullptr) << testCase.szWhat;
}

TEST(ElementChunkBinary, VersionSixBadSizesFail)
{
    const std::string data = ElementData("t");
    // Builds a version 6 file around one element whose header size and body size are given.
    auto file = [&](uint16_t usHeaderSize, uint32_t uiBodySize)
    {
        const std::string element = CBytes()
                                        .U32(CElementChunk::TYPE)
                                        .U16(usHeaderSize)
                                        .Str("e")
                                        .U32(uiBodySize)
                                        .U32(static_cast<uint32_t>(data.size()))
                                        .Raw(data)
                                        .U16(0)
                                        .Get();
        const std::string root = CBytes().U16(1).Str("").U32(4).U32(0).U16(1).Raw(element).Get();
        return CBytes().Raw("HBF").U8(0xFF).U32(6).U32(0).Raw(root).Get();
    };
    // Valid sizes: header 2 is the name's prefix byte plus 'e', body is the 4-byte data size field
    // plus the data.
    const uint32_t uiBodySize = static_cast<uint32_t>(4 + data.size());
    ASSERT_NE(LoadBytes(file(2, uiBodySize)), nullptr);
    EXPECT_EQ(LoadBytes(file(1, uiBodySize)), nullptr) << "header size shorter than the name";
    EXPECT_EQ(LoadBytes(file(2, 3)), nullptr) << "body size shorter than its size field";
    EXPECT_EQ(LoadBytes(file(2, uiBodySize - 1)), nullptr) << "body size shorter than the data";
    EXPECT_EQ(LoadBytes(file(2, 0xFFFFFFFF)), nullptr) << "body size past the end";
    EXPECT_EQ(LoadBytes(file(0xFFFF, uiBodySize)), nullptr) << "header size past the end";
}

TEST(ElementChunkBinary, NestingIsBounded)
{
    // Wraps a leaf element in uiDepth - 1 parents, so there are uiDepth element levels.
    auto nested = [](unsigned uiDepth)
    {
        std::string element = Element("leaf", "");
        for (unsigned i = 1; i < uiDepth; ++i)
            element = Element("e", "", {}, {element});
        return PlainFile(element);
    };
    EXPECT_NE(LoadBytes(nested(CChunk::MAX_DEPTH)), nullptr);
    EXPECT_EQ(LoadBytes(nested(CChunk::MAX_DEPTH + 1)), nullptr);

    auto nestedArrays = [](unsigned uiDepth)
    {
        // The innermost value is an empty array (count 0); each level wraps the previous value as
        // the single entry of a new array.
        std::string value = CBytes().U8(0).Get();
        for (unsigned i = 1; i < uiDepth; ++i)
            value = CBytes().U8(1).U8(KIND_ARRAY).Raw(value).Get();
        return PlainFile(Element("e", "", {{KIND_ARRAY, "deep", value}}));
    };
    // Values inside attributes follow the nesting bound of script values.
    EXPECT_NE(LoadBytes(nestedArrays(CArgument::MAX_NESTING)), nullptr);
    EXPECT_EQ(LoadBytes(nestedArrays(CArgument::MAX_NESTING + 1)), nullptr);
}

TEST(ElementChunkBinary, NodeCountIsBounded)
{
    // Enough bytes for every announced child, but more children than one read may create.
    const std::string empty = Child(CDataChunk::TYPE, Body("", ""));
    std::string children;
    children.reserve(empty.size() * CChunk::MAX_NODES);
    for (uint32_t i = 0; i < CChunk::MAX_NODES; ++i)
        children += empty;
    const std::string element = Element("many", "");
    // The root announces MAX_NODES + 1 children: one element, then MAX_NODES empty data chunks,
    // all present in the bytes.
    const std::string file = CBytes()
                                 .Raw("HBF")
                                 .U8(0xFF)
                                 .U32(7)
                                 .U32(0)
                                 .Str("")
                                 .U32(0)
                                 .U32(CChunk::MAX_NODES + 1)
                                 .Raw(element)
                                 .Raw(children)
                                 .Get();
    EXPECT_EQ(LoadBytes(file), nullptr);

    // Attributes count as nodes too: entries of two bytes (kind nil, a name) would let a few megabytes expand into
    // millions of heap objects. Here every name is empty, which loads when the budget is ignored.
    auto attributes = [](uint32_t uiCount)
    {
        std::string entries;
        entries.reserve(uiCount * 2);
        for (uint32_t i = 0; i < uiCount; ++i)
            entries.append(std::string_view("\0\0", 2));
        const std::string data = CBytes().Str("").Length(uiCount).Raw(entries).Get();
        return PlainFile(Child(CElementChunk::TYPE, Body("e", data)));
    };
    // MAX_NODES attributes exceed the budget while one loads, so the refusal comes from the count,
    // not the format.
    EXPECT_EQ(LoadBytes(attributes(CChunk::MAX_NODES)), nullptr);
    auto pOne = LoadBytes(attributes(1));
    ASSERT_NE(pOne, nullptr);
    EXPECT_EQ(pOne->GetAttributes().size(), 1u);
}

TEST(ElementChunkBinary, ZipBombsAreRefused)
{
    // Output stops at the announced size: 4 MiB of zeros announced as 1 MiB is refused, announced truly it loads.
    const std::string bomb = PlainBody(Element("e", std::string(4u << 20, '\0')));
    EXPECT_NE(LoadBytes(CompressedFile(bomb, static_cast<uint32_t>(bomb.size()))), nullptr);
    std::string error;
    EXPECT_EQ(LoadBytes(CompressedFile(bomb, 1u << 20), &error), nullptr);
    // The inflated output outgrew its announced size, which is reported as damage.
    EXPECT_EQ(error, "damaged compressed body");

    // Sizes beyond the cap, or beyond what deflate can reach from the given bytes, are refused before inflating.
    const std::string body = PlainBody(Element("e", ""));
    // The cap itself is among the refused claims because this body's few compressed bytes could
    // not inflate that far.
    for (uint32_t uiClaim : {CChunkFile::MAX_INFLATED_SIZE + 1, UINT32_MAX, CChunkFile::MAX_INFLATED_SIZE})
    {
        EXPECT_EQ(LoadBytes(CompressedFile(body, uiClaim), &error), nullptr) << uiClaim;
        EXPECT_EQ(error, "compressed body announces too large a size");
    }
}

TEST(ElementChunkBinary, LoadsFromAFileAtItsPosition)
{
    // tmpfile gives an anonymous read-write file that is removed when closed.
    FILE* pFile = tmpfile();
    ASSERT_NE(pFile, nullptr);
    Strong<CStandardStream> pStream(new CStandardStream(pFile));
    const std::string file = PlainFile(Element("onfile", "yes"));
    const std::string prefix = "junk";
    ASSERT_EQ(pStream->Write(prefix.data(), prefix.size()), prefix.size());
    ASSERT_EQ(pStream->Write(file.data(), file.size()), file.size());
    // Load reads from the stream's current position, so the junk prefix is never seen.
    ASSERT_TRUE(pStream->Seek(static_cast<long>(prefix.size()), SEEK_ORIGIN_BEGIN));
    auto pElement = CElementChunk::Load(pStream);
    ASSERT_NE(pElement, nullptr);
    EXPECT_EQ(pElement->GetText(), "yes");
}

TEST(ChunkTree, OrphanAndDestructionKeepParentsConsistent)
{
    auto pRoot = std::make_unique<CElementChunk>();
    for (const char* szName : {"a", "b", "c", "d"})
    {
        auto* pChild = new CElementChunk();
        pChild->SetName(szName);
        pRoot->AddChild(pChild);
    }
    // After Orphan the chunk has no parent, so the unique_ptr takes over its deletion; later
    // siblings shift down one index.
    std::unique_ptr<CChunk> pB(pRoot->GetChild(1));
    pB->Orphan();
    EXPECT_EQ(pB->GetParent(), nullptr);
    ASSERT_EQ(pRoot->GetChildCount(), 3u);
    EXPECT_EQ(pRoot->FindChunk(0, "c")->GetIndex(), 1u);
    EXPECT_EQ(pRoot->FindChunk(0, "d")->GetIndex(), 2u);

    // Deleting a child unlinks it from its parent, which reindexes the rest.
    delete pRoot->GetChild(0);
    ASSERT_EQ(pRoot->GetChildCount(), 2u);
    EXPECT_EQ(pRoot->GetChild(0)->GetName(), "c");
    EXPECT_EQ(pRoot->GetChild(0)->GetIndex(), 0u);

    // Adding a chunk that has a parent moves it.
    pRoot->AddChild(pB.release());
    CElementChunk* pMoved = pRoot->FindChunk(0, "b");
    ASSERT_NE(pMoved, nullptr);
    auto pOther = std::make_unique<CElementChunk>();
    pOther->AddChild(pMoved);
    EXPECT_EQ(pRoot->FindChunk(0, "b"), nullptr);
    EXPECT_EQ(pMoved->GetParent(), pOther.get());

    // DetachChildren hands every child back with no parent, so the caller must delete them.
    std::vector<CChunk*> detached = pRoot->DetachChildren();
    EXPECT_EQ(pRoot->GetChildCount(), 0u);
    ASSERT_EQ(detached.size(), 2u);
    for (CChunk* pChild : detached)
    {
        EXPECT_EQ(pChild->GetParent(), nullptr);
        delete pChild;
    }
}

TEST(ChunkTree, ReadNeedsAnEmptyChunkAndRegistryFallsBackToData)
{
    const std::string body = Body("n", ElementData("t"));
    Strong<CMemoryStream> pStream(new CMemoryStream(static_cast<const void*>(body.data()), body.size()));
    CElementChunk element;
    ASSERT_TRUE(element.Read(pStream));
    EXPECT_EQ(element.GetText(), "t");
    element.AddChild(new CElementChunk());
    ASSERT_TRUE(pStream->Seek(0, SEEK_ORIGIN_BEGIN));
    // Reading into a chunk that already has children is refused.
    EXPECT_FALSE(element.Read(pStream));

    // An unregistered type number gives a CDataChunk that keeps that number, even a large one.
    std::unique_ptr<CChunk> pUnknown(CChunkTypes::_Create(77));
    EXPECT_NE(dynamic_cast<CDataChunk*>(pUnknown.get()), nullptr);
    EXPECT_EQ(pUnknown->GetType(), 77u);
    std::unique_ptr<CChunk> pLarge(CChunkTypes::_Create(123456));
    EXPECT_EQ(pLarge->GetType(), 123456u);
    std::unique_ptr<CChunk> pElement(CChunkTypes::_Create(CElementChunk::TYPE));
    // A registered type gives its own class.
    EXPECT_NE(dynamic_cast<CElementChunk*>(pElement.get()), nullptr);
}

} // namespace
