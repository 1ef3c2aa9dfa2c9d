/*
 * Tests the header parser CDefineHandlers, which reads enum declarations from a stream and records
 * each enumerator as a named 32-bit constant, and the CLexer tokeniser beneath it. ParseHeader
 * runs one Process call with standard output captured, because parse errors are printed there as
 * file(line) messages, and returns only the constants that call added. LexAll drives the lexer to
 * its end-of-file token; the lexer tests pin token ids, names, literal values, line counting and
 * error texts. A parameterised suite then parses the builtin headers from the source tree and
 * checks that they load cleanly with unique names.
 */
#include "Engine/DefineHandlers.h"
#include "Engine/Lexer.h"
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Orvane3D;

namespace
{

using Values = std::vector<std::pair<std::string, int>>;

// The outcome of one Process call: its return value, the constants it added in order, and whatever
// it printed.
struct SParseResult
{
    bool bSuccess = false;
    Values values;
    std::string strLog;
};

SParseResult ParseHeader(CDefineHandlers& defines, const std::string& strText, const char* szName = "test.h")
{
    // Defines accumulate across calls on one CDefineHandlers, so only entries from this index on
    // belong to this parse.
    size_t uiBefore = defines.GetCount();
    Strong<CMemoryStream> pStream(new CMemoryStream(strText.data(), strText.size()));
    SParseResult result;
    // Errors are written to standard output, so it is captured to compare the exact message; a
    // successful parse prints nothing.
    testing::internal::CaptureStdout();
    result.bSuccess = defines.Process(pStream, szName);
    result.strLog = testing::internal::GetCapturedStdout();
    for (size_t i = uiBefore; i < defines.GetCount(); ++i)
        result.values.emplace_back(defines.GetDefines()[i].strName, defines.GetDefines()[i].GetSigned());
    return result;
}

// Parses into a fresh CDefineHandlers, so no constants from earlier cases are visible.
SParseResult ParseHeader(const std::string& strText)
{
    CDefineHandlers defines;
    return ParseHeader(defines, strText);
}

// Lexes a copy held in a buffer of exactly the text's size, so that a read past the end shows under ASan.
struct SLexResult
{
    std::vector<int> tokens;
    std::string strError;
    int iErrorLine = 0;
};

SLexResult LexAll(const std::string& strText)
{
    // The copy is exactly the text's size with no terminator after it, so the lexer has only the
    // view's length to stop on.
    auto pBuffer = std::make_unique<char[]>(strText.size());
    std::copy(strText.begin(), strText.end(), pBuffer.get());
    CLexer lexer(std::string_view(pBuffer.get(), strText.size()));
    SLexResult result;
    // A cap of 1000 tokens keeps a lexer that never reports TK_EOF from looping forever; the
    // result then lacks a final TK_EOF, which the error tests check.
    for (int i = 0; i < 1000; ++i)
    {
        int iToken = lexer.Lex();
        result.tokens.push_back(iToken);
        if (iToken == TK_EOF)
            break;
    }
    result.strError = lexer.GetError();
    result.iErrorLine = lexer.GetLine();
    return result;
}

} // namespace

TEST(DefineHandlersTest, EnumeratorsCountOnFromThePreviousValue)
{
    struct SCase
    {
        const char* szText;
        Values expected;
    };
    // Enumerators without a value take the previous one plus one: in the first case A is 0, B is
    // 5, C is 6, D = A resets to 0, and the trailing comma is accepted. Values are kept in 32
    // bits, so 0xFFFFFFFF and 4294967295 read back as -1 and an enumerator after them wraps to 0.
    // Octal 010 is 8, character constants give their codes, a forward declaration adds nothing, a
    // repeated name is stored twice, comments and preprocessor lines are skipped and empty text
    // parses.
    const SCase cases[] = {
        {"enum E : uint8_t { A, B = 5, C, D = A, };", {{"A", 0}, {"B", 5}, {"C", 6}, {"D", 0}}},
        {"enum E { X, Y };", {{"X", 0}, {"Y", 1}}},
        {"enum E; enum F { Z };", {{"Z", 0}}},
        {"enum E {};", {}},
        {"enum E : unsigned int { A = 0x8000, B };", {{"A", 32768}, {"B", 32769}}},
        {"enum E : signed char { A = 0xFFFFFFFF, B };", {{"A", -1}, {"B", 0}}},
        {"enum E : uint64_t { A = 4294967295, B = 010, C = 'a', D = '\\n' };",
         {{"A", -1}, {"B", 8}, {"C", 97}, {"D", 10}}},
        {"enum E { A = -2, B };", {{"A", -2}, {"B", -1}}},
        {"enum E { A = 3 }; enum F : Sint16 { B = A, C };", {{"A", 3}, {"B", 3}, {"C", 4}}},
        {"enum E { A = 7, A };", {{"A", 7}, {"A", 8}}},
        {"// c\n#pragma once\n#include <inttypes.h>\n/* multi\nline */ enum E { A = 1 }; // tail", {{"A", 1}}},
        {"", {}},
    };
    for (const SCase& testCase : cases)
    {
        SParseResult result = ParseHeader(testCase.szText);
        EXPECT_TRUE(result.bSuccess) << testCase.szText << "\n" << result.strLog;
        EXPECT_EQ(result.values, testCase.expected) << testCase.szText;
        EXPECT_EQ(result.strLog, "") << testCase.szText;
    }
}

TEST(DefineHandlersTest, FirstErrorIsLoggedWithLineAndEarlierConstantsStay)
{
    struct SCase
    {
        const char* szText;
        const char* szLog;
        Values kept;
    };
    // Each case stops at its first error, reported as file(line): message, with the line where the
    // offending token starts or, for an open comment, where input ends. float is not accepted as
    // an underlying type and a bare unsigned fails at the '{' after it. A reference must name a
    // constant already seen, a byte outside ASCII is shown in hexadecimal, and constants parsed
    // before the error remain.
    const SCase cases[] = {
        {"enum A { X };\nenum E : float { B };", "test.h(2): unexpected identifier 'float'", {{"X", 0}}},
        {"enum E : unsigned { A };", "test.h(1): unexpected '{'", {}},
        {"enum E : 5 { A };", "test.h(1): unexpected 'integer'", {}},
        {"enum E { X, Y }", "test.h(1): got 'end of file' expected ';'", {{"X", 0}, {"Y", 1}}},
        {"enum E { X }\n\nenum F { Y };", "test.h(3): got 'TK_ENUM' expected ';'", {{"X", 0}}},
        {"struct S { int a; };", "test.h(1): unexpected identifier 'struct'", {}},
        {"/* a\nb */ ;", "test.h(2): unexpected ';'", {}},
        {"enum 5 { A };", "test.h(1): got 'integer' expected 'identifier'", {}},
        {"enum E = 1;", "test.h(1): unexpected '='", {}},
        {"enum E { A = B };", "test.h(1): unexpected identifier 'B'", {}},
        {"enum E { A = 1 B };", "test.h(1): unexpected identifier 'B'", {{"A", 1}}},
        {"enum E { A, , B };", "test.h(1): unexpected ','", {{"A", 0}}},
        {"enum E { A = 1.5 };", "test.h(1): unexpected 'float'", {}},
        {"enum E { A = \"s\" };", "test.h(1): unexpected 'string'", {}},
        {"enum E { while };", "test.h(1): unexpected 'TK_WHILE'", {}},
        {"enum \xC3\xA9;", "test.h(1): got '\\xC3' expected 'identifier'", {}},
        {"enum E { A = -B };", "test.h(1): unexpected identifier 'B'", {}},
        {"enum E { A = 1, B = 09 };", "test.h(1): invalid octal number", {{"A", 1}}},
        {"enum E { A }; /* open\n\n", "test.h(3): missing \"*/\" in comment", {{"A", 0}}},
    };
    for (const SCase& testCase : cases)
    {
        SParseResult result = ParseHeader(testCase.szText);
        EXPECT_FALSE(result.bSuccess) << testCase.szText;
        // The message only has to appear somewhere in the captured output.
        EXPECT_NE(result.strLog.find(testCase.szLog), std::string::npos) << testCase.szText << "\n" << result.strLog;
        EXPECT_EQ(result.values, testCase.kept) << testCase.szText;
    }
}

TEST(DefineHandlersTest, ReferencesReachOnlyTheSameHeaderAndDefinesAccumulate)
{
    CDefineHandlers defines;
    // Constants added through Define come first; a negative int is kept as signed and an unsigned
    // value keeps its unsigned flag, as the checks below show.
    defines.Define("FIRST", -1);
    defines.Define("MASK", 0x80000000u);
    EXPECT_TRUE(ParseHeader(defines, "enum E { A = 4 };").bSuccess);
    // An enumerator parsed from test.h is not visible to a later parse of other.h, so B = A fails
    // and B is never stored.
    SParseResult second = ParseHeader(defines, "enum F { B = A };", "other.h");
    EXPECT_FALSE(second.bSuccess);
    EXPECT_NE(second.strLog.find("other.h(1): unexpected identifier 'A'"), std::string::npos) << second.strLog;
    // FIRST, MASK and A: the failed header added nothing.
    ASSERT_EQ(defines.GetCount(), 3u);
    EXPECT_FALSE(defines.GetDefines()[0].bUnsigned);
    EXPECT_EQ(defines.GetDefines()[0].GetSigned(), -1);
    EXPECT_TRUE(defines.GetDefines()[1].bUnsigned);
    EXPECT_EQ(defines.GetDefines()[1].uiValue, 0x80000000u);
    ASSERT_NE(defines.Find("A"), nullptr);
    EXPECT_EQ(defines.Find("A")->GetSigned(), 4);
    EXPECT_EQ(defines.Find("B"), nullptr);
    // A null stream is refused outright.
    EXPECT_FALSE(defines.Process(nullptr, "none.h"));
}

TEST(DefineHandlersTest, ByteOrderMarkIsHonoured)
{
    const std::string strText = "enum E : uint16_t { A = 0x8000, B };";
    SParseResult plain = ParseHeader(strText);
    // The same text behind a UTF-8 byte order mark must give the same constants.
    SParseResult utf8 = ParseHeader("\xEF\xBB\xBF" + strText);
    EXPECT_TRUE(utf8.bSuccess) << utf8.strLog;
    EXPECT_EQ(utf8.values, plain.values);

    // Little-endian UTF-16 after the FF FE mark: each ASCII byte followed by a zero byte.
    std::string strUtf16 = "\xFF\xFE";
    for (char c : strText)
        strUtf16 += std::string{c, '\0'};
    SParseResult utf16 = ParseHeader(strUtf16);
    EXPECT_TRUE(utf16.bSuccess) << utf16.strLog;
    EXPECT_EQ(utf16.values, plain.values);
}

TEST(LexerTest, TokenIdsAndNames)
{
    // Keywords get their own ids, a character constant lexes as an integer, single-character
    // punctuation returns its character code, and the longest operator wins, so <=> is one token
    // rather than <= and >.
    SLexResult result = LexAll("enum end while base let yield rawcall __FILE__ foo 12 0x1F 1.5e3 \"s\" 'c' { ; == != "
                               "<= >= <=> <- << >> >>> </ /> :: ... -> && || ++ -- += -= *= /= %= . < > ! -");
    const std::vector<int> expected = {
        TK_ENUM,
        TK_END,
        TK_WHILE,
        TK_BASE,
        TK_LET,
        TK_YIELD,
        TK_RAWCALL,
        TK___FILE__,
        TK_IDENTIFIER,
        TK_INTEGER,
        TK_INTEGER,
        TK_FLOAT,
        TK_STRING_LITERAL,
        TK_INTEGER,
        '{',
        ';',
        TK_EQ,
        TK_NE,
        TK_LE,
        TK_GE,
        TK_3WAYSCMP,
        TK_NEWSLOT,
        TK_SHIFTL,
        TK_SHIFTR,
        TK_USHIFTR,
        TK_ATTR_OPEN,
        TK_ATTR_CLOSE,
        TK_DOUBLE_COLON,
        TK_VARPARAMS,
        TK_ARROW,
        TK_AND,
        TK_OR,
        TK_PLUSPLUS,
        TK_MINUSMINUS,
        TK_PLUSEQ,
        TK_MINUSEQ,
        TK_MULEQ,
        TK_DIVEQ,
        TK_MODEQ,
        '.',
        '<',
        '>',
        '!',
        '-',
        TK_EOF,
    };
    EXPECT_EQ(result.tokens, expected);
    EXPECT_EQ(result.strError, "");

    // Ids of named tokens sit above 255, leaving lower values for single-character tokens.
    EXPECT_EQ(TK_IDENTIFIER, 258);
    EXPECT_EQ(TK_FLOAT, 261);
    EXPECT_EQ(TK_EQ, 264);
    EXPECT_EQ(TK_ENUM, 323);
    EXPECT_EQ(TK_END, 326);
    // GetTokenName gives the keyword spelling for some tokens, a TK_ name for others and an empty
    // string for an id with no name; single characters name themselves.
    const std::pair<int, const char*> names[] = {
        {TK_BASE, "base"},
        {TK_DELETE, "delete"},
        {TK_LET, "let"},
        {TK_YIELD, "yield"},
        {TK_EXTENDS, "TK_EXTENDS"},
        {309, ""},
        {TK_CONSTRUCTOR, "TK_CONSTRUCTOR"},
        {TK_ENUM, "TK_ENUM"},
        {TK_RAWCALL, "TK_RAWCALL"},
        {TK_END, "end"},
        {TK_IDENTIFIER, "identifier"},
        {'{', "{"},
    };
    for (const auto& [iToken, szName] : names)
        EXPECT_EQ(CLexer::GetTokenName(iToken), szName) << iToken;
}

TEST(LexerTest, ValuesAndLines)
{
    CLexer lexer("a_1\n// x\n# y\n/* \n */ 0x8000 0777 0 'A' \"q\\x41\\t\\\"\" 2.5");
    EXPECT_EQ(lexer.Lex(), TK_IDENTIFIER);
    EXPECT_EQ(lexer.GetString(), "a_1");
    EXPECT_EQ(lexer.Lex(), TK_INTEGER);
    EXPECT_EQ(lexer.GetInteger(), 0x8000u);
    EXPECT_EQ(lexer.GetLine(), 5);
    EXPECT_EQ(lexer.Lex(), TK_INTEGER);
    // A leading zero makes the number octal: 0777 is 511.
    EXPECT_EQ(lexer.GetInteger(), 0777u);
    EXPECT_EQ(lexer.Lex(), TK_INTEGER);
    EXPECT_EQ(lexer.GetInteger(), 0u);
    EXPECT_EQ(lexer.Lex(), TK_INTEGER);
    // A character constant yields its code, 65 for 'A'.
    EXPECT_EQ(lexer.GetInteger(), 65u);
    EXPECT_EQ(lexer.Lex(), TK_STRING_LITERAL);
    // Escapes decode inside strings: \x41 becomes A, then a tab and a quote.
    EXPECT_EQ(lexer.GetString(), "qA\t\"");
    EXPECT_EQ(lexer.Lex(), TK_FLOAT);
    EXPECT_DOUBLE_EQ(lexer.GetFloat(), 2.5);
    EXPECT_EQ(lexer.Lex(), TK_EOF);
    EXPECT_FALSE(lexer.HasError());
}

TEST(LexerTest, ErrorsEndTheTokenStream)
{
    // After any error the lexer returns TK_EOF. Nine hex digits exceed 32 bits, 4294967296 is one
    // past the largest 32-bit value, an exponent needs digits, character constants hold exactly
    // one character, control bytes including NUL and 0x7F are refused, two dots are not a token,
    // 256 characters is one too many for an identifier and a 70000-character string is refused.
    const std::pair<std::string, const char*> cases[] = {
        {"a /* open", "missing \"*/\" in comment"},
        {"0x123456789", "too many digits for an Hex number"},
        {"0x", "hexadecimal number expected"},
        {"0xg", "hexadecimal number expected"},
        {"019", "invalid octal number"},
        {"4294967296", "integer constant too large"},
        {"99999999999999999999999", "integer constant too large"},
        {"1e", "exponent expected"},
        {"1.5e+", "exponent expected"},
        {"\"\\x\"", "hexadecimal number expected"},
        {"\"\\q\"", "unrecognised escaper char"},
        {"\"\\", "unfinished string"},
        {"\"ab\ncd\"", "newline in a constant"},
        {"\"abc", "unfinished string"},
        {"'", "unfinished string"},
        {"''", "empty constant"},
        {"'ab'", "constant too long"},
        {"a \x01", "unexpected character(control)"},
        {std::string("a \0 b", 5), "unexpected character(control)"},
        {"a \x7F", "unexpected character(control)"},
        {"a..b", "invalid token '..'"},
        {std::string(256, 'i'), "identifier too long"},
        {"\"" + std::string(70000, 's') + "\"", "error parsing the string"},
    };
    for (const auto& [strText, szError] : cases)
    {
        SLexResult result = LexAll(strText);
        EXPECT_EQ(result.strError, szError) << strText.substr(0, 40);
        EXPECT_EQ(result.tokens.back(), TK_EOF);
    }
    // Once an error is set, every further Lex call keeps returning TK_EOF.
    CLexer lexer("a ..");
    lexer.Lex();
    EXPECT_EQ(lexer.Lex(), TK_EOF);
    EXPECT_TRUE(lexer.HasError());
    EXPECT_EQ(lexer.Lex(), TK_EOF);
    // 255 characters is the longest identifier, and 0xFFFFFFFF is accepted in hex, decimal and
    // octal.
    EXPECT_EQ(LexAll(std::string(255, 'i')).strError, "");
    EXPECT_EQ(LexAll("0xFFFFFFFF 4294967295 037777777777").strError, "");
}

namespace
{

// One builtin header: its file name, the fewest constants it must yield, and names whose values
// must match.
struct SGameHeader
{
    const char* szFile;
    size_t uiMinimum;
    Values spotChecks;
};

// gtest calls this to show the parameter, so test output names the header instead of dumping the
// struct's bytes.
void PrintTo(const SGameHeader& header, std::ostream* pStream)
{
    *pStream << header.szFile;
}

// The headers live in the source tree, three levels above the test data directory (which need not exist).
std::string ReadBuiltinFile(const char* szFile)
{
    std::filesystem::path root = std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path().parent_path();
    std::ifstream file(root / "data" / "builtin" / "DEVAdirazeve" / szFile, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string, which the test below rejects.
    text << file.rdbuf();
    return text.str();
}

} // namespace

class GameHeaderTest : public testing::TestWithParam<SGameHeader>
{
};

TEST_P(GameHeaderTest, ParsesCleanlyWithUniqueNames)
{
    const SGameHeader& header = GetParam();
    std::string strText = ReadBuiltinFile(header.szFile);
    ASSERT_FALSE(strText.empty()) << header.szFile;
    // rfind with position 0 only matches at the very start.
    EXPECT_EQ(strText.rfind("/*", 0), 0u) << "a header opens with its comment block";
    EXPECT_NE(strText.find("\n#pragma once\n#include <inttypes.h>\n"), std::string::npos);

    CDefineHandlers defines;
    SParseResult result = ParseHeader(defines, strText, header.szFile);
    EXPECT_TRUE(result.bSuccess) << result.strLog;
    // A clean parse prints nothing at all.
    EXPECT_EQ(result.strLog, "");
    EXPECT_GE(result.values.size(), header.uiMinimum);

    std::set<std::string> names;
    // The parser itself accepts repeated names, so uniqueness within each header is checked here.
    for (const auto& [strName, iValue] : result.values)
        EXPECT_TRUE(names.insert(strName).second) << "duplicate " << strName;
    for (const auto& [strName, iValue] : header.spotChecks)
    {
        const CDefineHandlers::SDefine* pDefine = defines.Find(strName);
        ASSERT_NE(pDefine, nullptr) << strName;
        EXPECT_EQ(pDefine->GetSigned(), iValue) << strName;
    }
}

// The name generator drops everything from the first dot, so each instance is named after its
// header's base name.
INSTANTIATE_TEST_SUITE_P(BuiltinHeaders, GameHeaderTest,
                         testing::Values(SGameHeader{"GTAIIIEnums.h",
                                                     250,
                                                     {{"WEAPON_UNARMED", 0},
                                                      {"WEAPON_M16", 6},
                                                      {"WEATHER_FOGGY", 3},
                                                      {"VEHICLE_MODEL_INFERNUS", 101},
                                                      {"RADAR_SPRITE_WEAPON", 20}}},
                                         SGameHeader{"GTAVCEnums.h",
                                                     250,
                                                     {{"WEAPON_MINIGUN", 33},
                                                      {"WEAPON_CAMERA", 36},
                                                      {"WEATHER_HURRICANE", 5},
                                                      {"VEHICLE_MODEL_INFERNUS", 141},
                                                      {"VEHICLE_MODEL_VICE_CHEETAH", 236}}},
                                         SGameHeader{"GTASAEnums.h",
                                                     400,
                                                     {{"WEAPON_DEAGLE", 24},
                                                      {"WEAPON_PARACHUTE", 46},
                                                      {"WEATHER_EXTRA_COLOURS_2", 22},
                                                      {"VEHICLE_MODEL_INFERNUS", 411},
                                                      {"VEHICLE_MODEL_UTILITY_TRAILER", 611}}},
                                         SGameHeader{"GTAIVEnums.h",
                                                     200,
                                                     {{"WEAPON_DEAGLE", 9},
                                                      {"WEAPON_MINIGUN", 20},
                                                      {"WEATHER_LIGHTNING", 7},
                                                      {"VEHICLE_MODEL_ADMIRAL", 0x4B5C5320},
                                                      {"VEHICLE_MODEL_INFERNUS", 0x18F25AC7}}}),
                         [](const testing::TestParamInfo<SGameHeader>& info)
                         {
                             std::string strName = info.param.szFile;
                             return strName.substr(0, strName.find('.'));
                         });
