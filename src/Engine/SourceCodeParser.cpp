/*
 * Parses text made only of enum declarations and defines each enumerator through CDefineHandlers.
 * Assemble drives a CLexer over the text and calls ParseDeclaration for each top-level token.
 * ParseUnderlyingType, ParseBody, ParseEntry and ParseValue descend in turn, each leaving the
 * lexer on a known token for its caller. m_Types holds the known type words with their sizes, and
 * m_Known holds the enumerators seen so far in this text. The first error is logged with its line
 * under the given name.
 */
#include "Engine/SourceCodeParser.h"

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"

#include <array>
#include <utility>

namespace Orvane3D
{

namespace
{
// Words of size 0 may only lead up to a sized word; ParseUnderlyingType stops at the first word
// whose size is not 0. Beyond that, the sizes are only tested against 0.
constexpr std::array<std::pair<const char*, size_t>, 22> STANDARD_TYPES = {{
    {"signed", 0},  {"unsigned", 0}, {"char", 1},     {"int8_t", 1},   {"uint8_t", 1}, {"Sint8", 1},
    {"Uint8", 1},   {"short", 2},    {"int16_t", 2},  {"uint16_t", 2}, {"Sint16", 2},  {"Uint16", 2},
    {"int", 4},     {"int32_t", 4},  {"uint32_t", 4}, {"Sint32", 4},   {"Uint32", 4},  {"long", 8},
    {"int64_t", 8}, {"uint64_t", 8}, {"Sint64", 8},   {"Uint64", 8},
}};
} // namespace

CSourceCodeParser::CSourceCodeParser(CDefineHandlers& defines) : m_Defines(defines) {}

void CSourceCodeParser::RegisterType(const std::string& strName, size_t uiSize)
{
    // Registering a name again overwrites its size.
    m_Types[strName] = uiSize;
}

void CSourceCodeParser::RegisterStandardTypes()
{
    for (const auto& [szName, uiSize] : STANDARD_TYPES)
        RegisterType(szName, uiSize);
}

bool CSourceCodeParser::Assemble(std::string_view text, const char* szName)
{
    CLexer lexer(text);
    // m_pLexer points at this local, and it is cleared again before returning so no other call
    // sees a stale lexer.
    m_pLexer = &lexer;
    m_Known.clear();
    m_strError.clear();
    m_iErrorLine = 0;
    bool bSuccess = true;
    // Parsing stops at the first failed declaration.
    while (bSuccess && Advance() != TK_EOF)
        bSuccess = ParseDeclaration();
    // Catches a lexer error that no parse step has already reported.
    if (bSuccess && lexer.HasError())
        bSuccess = Fail(lexer.GetError());
    m_pLexer = nullptr;
    if (!bSuccess)
        LogError("%s(%d): %s", szName != nullptr ? szName : "", m_iErrorLine, m_strError.c_str());
    return bSuccess;
}

int CSourceCodeParser::Advance()
{
    return m_pLexer->Lex();
}

bool CSourceCodeParser::Fail(const std::string& strText)
{
    // A lexer error ends the token stream, so whatever the parser says next is only its echo.
    m_strError = m_pLexer->HasError() ? m_pLexer->GetError() : strText;
    m_iErrorLine = m_pLexer->GetLine();
    return false;
}

bool CSourceCodeParser::Unexpected()
{
    if (m_pLexer->GetToken() == TK_IDENTIFIER)
        return Fail("unexpected identifier '" + m_pLexer->GetString() + "'");
    return Fail("unexpected '" + CLexer::GetTokenName(m_pLexer->GetToken()) + "'");
}

bool CSourceCodeParser::Expect(int iToken)
{
    if (m_pLexer->GetToken() == iToken)
        return true;
    return Fail("got '" + CLexer::GetTokenName(m_pLexer->GetToken()) + "' expected '" + CLexer::GetTokenName(iToken) +
                "'");
}

// enum Name ;  |  enum Name [: type words] { entries } ;
bool CSourceCodeParser::ParseDeclaration()
{
    if (m_pLexer->GetToken() != TK_ENUM)
        return Unexpected();
    Advance();
    if (!Expect(TK_IDENTIFIER))
        return false;
    // "enum Name;" is accepted and defines nothing.
    switch (Advance())
    {
    case ';':
        return true;
    case ':':
        if (!ParseUnderlyingType())
            return false;
        break;
    case '{':
        break;
    default:
        return Unexpected();
    }
    if (!ParseBody())
        return false;
    // ParseBody leaves '}' current, so one more token must be ';'.
    Advance();
    return Expect(';');
}

// Type words up to the first one with a size, then the opening brace.
bool CSourceCodeParser::ParseUnderlyingType()
{
    // "unsigned int" reads unsigned (size 0, keep going) and then int (size 4, stop). The next
    // token must then be '{'.
    for (;;)
    {
        if (Advance() != TK_IDENTIFIER)
            return Unexpected();
        auto it = m_Types.find(m_pLexer->GetString());
        if (it == m_Types.end())
            return Unexpected();
        if (it->second != 0)
            break;
    }
    Advance();
    return Expect('{');
}

// Entries up to the closing brace; a comma before it is allowed.
bool CSourceCodeParser::ParseBody()
{
    // Numbering starts again at 0 for each enum.
    int64_t iNextValue = 0;
    for (;;)
    {
        int iToken = Advance();
        if (iToken == '}')
            return true;
        if (iToken != TK_IDENTIFIER)
            return Unexpected();
        if (!ParseEntry(iNextValue))
            return false;
        // ParseEntry leaves the token after the entry current. A trailing "A, }" passes because
        // the next loop iteration reads '}'.
        if (m_pLexer->GetToken() == '}')
            return true;
        if (m_pLexer->GetToken() != ',')
            return Unexpected();
    }
}

// NAME [= value], leaving the token after it current.
bool CSourceCodeParser::ParseEntry(int64_t& iNextValue)
{
    std::string strName = m_pLexer->GetString();
    if (Advance() == '=')
    {
        Advance();
        if (!ParseValue(iNextValue))
            return false;
        Advance();
    }
    // Values are kept as 32 bits. "A = -1, B" stores A as 0xFFFFFFFF (defined as int -1), and then
    // 4294967296 truncates so B becomes 0. "A = 5, B" gives B 6.
    auto uiValue = static_cast<uint32_t>(iNextValue);
    m_Defines.Define(strName, static_cast<int>(uiValue));
    m_Known[strName] = uiValue;
    iNextValue = static_cast<int64_t>(uiValue) + 1;
    return true;
}

// An integer, a negated integer or an enumerator defined earlier in this header.
bool CSourceCodeParser::ParseValue(int64_t& iValue)
{
    bool bNegative = m_pLexer->GetToken() == '-';
    if (bNegative)
        Advance();
    if (m_pLexer->GetToken() == TK_INTEGER)
    {
        iValue = static_cast<int64_t>(m_pLexer->GetInteger());
        if (bNegative)
            iValue = -iValue;
        return true;
    }
    // Only integer literals may be negated, so "-NAME" is rejected.
    if (bNegative || m_pLexer->GetToken() != TK_IDENTIFIER)
        return Unexpected();
    auto it = m_Known.find(m_pLexer->GetString());
    if (it == m_Known.end())
        return Unexpected();
    // m_Known is cleared by Assemble, so only enumerators from the same text can be referenced.
    iValue = it->second;
    return true;
}

} // namespace Orvane3D
