/*
 * Splits script source text into tokens, one token per call. Lex calls Scan, which skips blanks,
 * newlines and comments, then dispatches on the first character to the identifier, number, string
 * or operator scanner. Each scanner returns a token code and leaves any value in m_strValue,
 * m_uiInteger or m_fFloat. Single-character tokens come back as their own byte value and longer
 * ones as TK_ codes. The first error is recorded with its message, and from then on every Lex call
 * returns TK_EOF.
 */
#include "Engine/Lexer.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace Orvane3D
{

namespace
{

// GetTokenName indexes this table by code minus TK_BASE, so its order must follow the TK_ codes
// from TK_BASE through TK_END.
constexpr std::array<const char*, TK_END - TK_BASE + 1> TOKEN_NAMES = {
    "base",          "delete",       "TK_EQ",           "TK_NE",         "TK_LE",      "TK_GE",      "TK_SWITCH",
    "TK_ARROW",      "TK_AND",       "TK_OR",           "TK_IF",         "TK_ELSE",    "TK_WHILE",   "TK_BREAK",
    "TK_FOR",        "TK_DO",        "TK_NULL",         "TK_FOREACH",    "TK_IN",      "TK_NEWSLOT", "TK_MODULO",
    "let",           "TK_CLONE",     "TK_FUNCTION",     "TK_RETURN",     "TK_TYPEOF",  "TK_UMINUS",  "TK_PLUSEQ",
    "TK_MINUSEQ",    "TK_CONTINUE",  "yield",           "TK_TRY",        "TK_CATCH",   "TK_THROW",   "TK_SHIFTL",
    "TK_SHIFTR",     "TK_RESUME",    "TK_DOUBLE_COLON", "TK_CASE",       "TK_DEFAULT", "TK_THIS",    "TK_PLUSPLUS",
    "TK_MINUSMINUS", "TK_3WAYSCMP",  "TK_USHIFTR",      "TK_CLASS",      "TK_EXTENDS", "",           "TK_CONSTRUCTOR",
    "TK_INSTANCEOF", "TK_VARPARAMS", "TK___LINE__",     "TK___FILE__",   "TK_TRUE",    "TK_FALSE",   "TK_MULEQ",
    "TK_DIVEQ",      "TK_MODEQ",     "TK_ATTR_OPEN",    "TK_ATTR_CLOSE", "TK_STATIC",  "TK_ENUM",    "TK_CONST",
    "TK_RAWCALL",    "end",
};

const std::unordered_map<std::string_view, int>& Keywords()
{
    // Keys are views of string literals, so a view into the source text can be looked up without
    // copying; the map is built once, on first use.
    static const std::unordered_map<std::string_view, int> keywords = {
        {"while", TK_WHILE},
        {"do", TK_DO},
        {"if", TK_IF},
        {"else", TK_ELSE},
        {"break", TK_BREAK},
        {"continue", TK_CONTINUE},
        {"return", TK_RETURN},
        {"null", TK_NULL},
        {"function", TK_FUNCTION},
        {"let", TK_LET},
        {"for", TK_FOR},
        {"foreach", TK_FOREACH},
        {"in", TK_IN},
        {"typeof", TK_TYPEOF},
        {"base", TK_BASE},
        {"delete", TK_DELETE},
        {"try", TK_TRY},
        {"catch", TK_CATCH},
        {"throw", TK_THROW},
        {"clone", TK_CLONE},
        {"yield", TK_YIELD},
        {"resume", TK_RESUME},
        {"switch", TK_SWITCH},
        {"case", TK_CASE},
        {"default", TK_DEFAULT},
        {"this", TK_THIS},
        {"class", TK_CLASS},
        {"extends", TK_EXTENDS},
        {"constructor", TK_CONSTRUCTOR},
        {"instanceof", TK_INSTANCEOF},
        {"true", TK_TRUE},
        {"false", TK_FALSE},
        {"static", TK_STATIC},
        {"enum", TK_ENUM},
        {"const", TK_CONST},
        {"__LINE__", TK___LINE__},
        {"__FILE__", TK___FILE__},
        {"rawcall", TK_RAWCALL},
        {"end", TK_END},
    };
    return keywords;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    // OR-ing with 0x20 folds 'A'-'F' to lower case, so 'C' (0x43) becomes 'c' and gives 12. This
    // is valid only for characters already checked as hex digits.
    return (c | 0x20) - 'a' + 10;
}

bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierChar(char c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

bool IsControl(char c)
{
    auto uc = static_cast<unsigned char>(c);
    // The unsigned cast keeps bytes above 0x7F, negative as a signed char, from counting as
    // control characters; they fall through to the operator scanner.
    return uc < 0x20 || uc == 0x7F;
}

// The one-character C escapes.
bool TranslateEscape(char c, char& cOut)
{
    // Each character in FROM maps to the character at the same index in TO.
    static constexpr std::string_view FROM = "tabnrvf0\\\"'";
    // Spelled with its length: the table holds a NUL.
    static constexpr std::string_view TO("\t\a\b\n\r\v\f\0\\\"'", 11);
    size_t uiIndex = FROM.find(c);
    if (uiIndex == std::string_view::npos)
        return false;
    cOut = TO[uiIndex];
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

CLexer::CLexer(std::string_view text) : m_Text(text) {}

std::string CLexer::GetTokenName(int iToken)
{
    switch (iToken)
    {
    case TK_EOF:
        return "end of file";
    case TK_IDENTIFIER:
        return "identifier";
    case TK_STRING_LITERAL:
        return "string";
    case TK_INTEGER:
        return "integer";
    case TK_FLOAT:
        return "float";
    default:
        break;
    }
    // Codes 1 to 127 that are not named tokens print as the character itself.
    if (iToken >= TK_BASE && iToken <= TK_END)
        return TOKEN_NAMES[static_cast<size_t>(iToken - TK_BASE)];
    if (iToken > 0 && iToken < 128)
        return std::string(1, static_cast<char>(iToken));
    if (iToken >= 128 && iToken < 256)
    {
        // A stray byte of a multi-byte character: shown by value so the log line stays valid text.
        char szByte[8];
        snprintf(szByte, sizeof(szByte), "\\x%02X", static_cast<unsigned>(iToken));
        return szByte;
    }
    return "?";
}

void CLexer::Error(const char* szFormat, ...)
{
    // Only the first error is kept, so the message describes the original problem rather than its
    // follow-on effects.
    if (m_bHasError)
        return;
    char szBuffer[512];
    va_list args;
    va_start(args, szFormat);
    // Messages longer than 511 characters are truncated.
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    m_strError = szBuffer;
    m_bHasError = true;
}

int CLexer::Fail(const char* szText)
{
    // Passing the text through "%s" keeps any '%' in it from being read as a format directive.
    Error("%s", szText);
    // Returning TK_EOF lets every scanner fail in one step with return Fail(...).
    return TK_EOF;
}

char CLexer::Peek(size_t uiAhead) const
{
    size_t uiIndex = m_uiPosition + uiAhead;
    // Reading past the end yields '\0', which no scanner accepts as part of a token, so scanning
    // loops stop at the end.
    return uiIndex < m_Text.size() ? m_Text[uiIndex] : '\0';
}

char CLexer::Next()
{
    if (AtEnd())
        return '\0';
    char c = m_Text[m_uiPosition++];
    if (c == '\n')
        ++m_iLine;
    return c;
}

int CLexer::Either(char cNext, int iPair, char cSingle)
{
    // The single character is returned as its unsigned byte value, matching ScanOperator's default
    // branch and the byte ranges in GetTokenName.
    return Accept(cNext) ? iPair : static_cast<unsigned char>(cSingle);
}

bool CLexer::Accept(char c)
{
    if (AtEnd() || m_Text[m_uiPosition] != c)
        return false;
    Next();
    return true;
}

int CLexer::Lex()
{
    m_iToken = m_bHasError ? TK_EOF : Scan();
    // Whatever Scan returned, a token produced after an error is reported as TK_EOF.
    if (m_bHasError)
        m_iToken = TK_EOF;
    return m_iToken;
}

int CLexer::Scan()
{
    for (;;)
    {
        if (AtEnd())
            return TK_EOF;
        char c = Peek();
        // Newlines are plain whitespace; no token is produced for them.
        if (IsBlank(c) || c == '\n')
        {
            Next();
            continue;
        }
        // '#' starts a line comment just as "//" does.
        if (c == '#' || (c == '/' && Peek(1) == '/'))
        {
            SkipLineComment();
            continue;
        }
        if (c == '/' && Peek(1) == '*')
        {
            // An unterminated block comment ends scanning with an error.
            if (!SkipBlockComment())
                return TK_EOF;
            continue;
        }
        if (IsIdentifierStart(c))
            return ScanIdentifier();
        if (IsDigit(c))
            return ScanNumber();
        // Next consumes the opening quote and passes it on as the delimiter, so either quote kind
        // closes only itself.
        if (c == '"' || c == '\'')
            return ScanString(Next());
        // Control characters other than blanks and newline, such as NUL, are an error.
        if (IsControl(c))
            return Fail("unexpected character(control)");
        return ScanOperator(Next());
    }
}

void CLexer::SkipLineComment()
{
    // Stops before the newline, leaving it to Scan's whitespace skipping.
    while (!AtEnd() && Peek() != '\n')
        Next();
}

bool CLexer::SkipBlockComment()
{
    m_uiPosition += 2;
    while (!AtEnd())
    {
        if (Peek() == '*' && Peek(1) == '/')
        {
            m_uiPosition += 2;
            return true;
        }
        Next();
    }
    Fail("missing \"*/\" in comment");
    return false;
}

int CLexer::ScanOperator(char c)
{
    switch (c)
    {
    case '=':
        return Either('=', TK_EQ, '=');
    case '!':
        return Either('=', TK_NE, '!');
    case '<':
        // "<=>" is tested inside the "<=" branch, so it gives TK_3WAYSCMP and "<=" alone gives
        // TK_LE. "<-" gives TK_NEWSLOT and "</" gives TK_ATTR_OPEN.
        if (Accept('='))
            return Accept('>') ? TK_3WAYSCMP : TK_LE;
        if (Accept('-'))
            return TK_NEWSLOT;
        if (Accept('<'))
            return TK_SHIFTL;
        if (Accept('/'))
            return TK_ATTR_OPEN;
        return '<';
    case '>':
        if (Accept('='))
            return TK_GE;
        // ">>>" gives TK_USHIFTR and ">>" gives TK_SHIFTR.
        if (Accept('>'))
            return Accept('>') ? TK_USHIFTR : TK_SHIFTR;
        return '>';
    case '&':
        return Either('&', TK_AND, '&');
    case '|':
        return Either('|', TK_OR, '|');
    case ':':
        return Either(':', TK_DOUBLE_COLON, ':');
    case '*':
        return Either('=', TK_MULEQ, '*');
    case '/':
        if (Accept('='))
            return TK_DIVEQ;
        return Either('>', TK_ATTR_CLOSE, '/');
    case '%':
        return Either('=', TK_MODEQ, '%');
    case '+':
        if (Accept('='))
            return TK_PLUSEQ;
        return Either('+', TK_PLUSPLUS, '+');
    case '-':
        if (Accept('='))
            return TK_MINUSEQ;
        if (Accept('-'))
            return TK_MINUSMINUS;
        return Either('>', TK_ARROW, '-');
    case '.':
        // One dot is '.', three make TK_VARPARAMS, and exactly two is an error.
        if (!Accept('.'))
            return '.';
        if (!Accept('.'))
            return Fail("invalid token '..'");
        return TK_VARPARAMS;
    default:
        return static_cast<unsigned char>(c);
    }
}

int CLexer::ScanIdentifier()
{
    size_t uiStart = m_uiPosition;
    while (!AtEnd() && IsIdentifierChar(Peek()))
        Next();
    std::string_view word = m_Text.substr(uiStart, m_uiPosition - uiStart);
    // The whole word is consumed before the length check, so an overlong identifier fails past its
    // end.
    if (word.size() > MAX_IDENTIFIER_LENGTH)
        return Fail("identifier too long");
    // Keywords match case-sensitively and return their code without setting m_strValue.
    auto it = Keywords().find(word);
    if (it != Keywords().end())
        return it->second;
    m_strValue.assign(word);
    return TK_IDENTIFIER;
}

int CLexer::ScanNumber()
{
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X'))
        return ScanHexNumber();
    size_t uiStart = m_uiPosition;
    while (IsDigit(Peek()))
        Next();
    // A dot or an exponent letter after the digits makes a float, so "1." and "1e5" go to
    // ScanFloat.
    if (Peek() == '.' || Peek() == 'e' || Peek() == 'E')
        return ScanFloat(uiStart);
    return ScanDecimalOrOctal(uiStart);
}

int CLexer::ScanHexNumber()
{
    // Skips the "0x" or "0X" prefix that ScanNumber matched.
    m_uiPosition += 2;
    uint32_t uiValue = 0;
    size_t uiDigits = 0;
    while (IsHexDigit(Peek()))
    {
        // A ninth digit would overflow 32 bits, so "0xFFFFFFFF" is the largest accepted value.
        if (++uiDigits > 8)
            return Fail("too many digits for an Hex number");
        uiValue = (uiValue << 4) | static_cast<uint32_t>(HexValue(Next()));
    }
    // "0x" with no digits after it is an error.
    if (uiDigits == 0)
        return Fail("hexadecimal number expected");
    m_uiInteger = uiValue;
    return TK_INTEGER;
}

int CLexer::ScanFloat(size_t uiStart)
{
    if (Accept('.'))
    {
        while (IsDigit(Peek()))
            Next();
    }
    if (Accept('e') || Accept('E'))
    {
        if (Peek() == '+' || Peek() == '-')
            Next();
        // The exponent sign is optional, but at least one digit must follow, so "1e+" fails.
        if (!IsDigit(Peek()))
            return Fail("exponent expected");
        while (IsDigit(Peek()))
            Next();
    }
    if (m_uiPosition - uiStart > MAX_IDENTIFIER_LENGTH)
        return Fail("constant too long");
    std::string strNumber(m_Text.substr(uiStart, m_uiPosition - uiStart));
    // The copy gives strtod the NUL-terminated text that the string view does not guarantee.
    m_fFloat = strtod(strNumber.c_str(), nullptr);
    return TK_FLOAT;
}

int CLexer::ScanDecimalOrOctal(size_t uiStart)
{
    std::string_view digits = m_Text.substr(uiStart, m_uiPosition - uiStart);
    // A leading 0 followed by more digits means octal: "017" is 15 and "08" fails, while "0" alone
    // is decimal zero.
    bool bOctal = digits.size() > 1 && digits[0] == '0';
    uint64_t uiBase = bOctal ? 8 : 10;
    uint64_t uiValue = 0;
    for (char c : digits)
    {
        auto uiDigit = static_cast<uint64_t>(c - '0');
        if (uiDigit >= uiBase)
            return Fail("invalid octal number");
        uiValue = uiValue * uiBase + uiDigit;
        // The check after each digit keeps the value at most UINT32_MAX before the next multiply,
        // so the 64-bit arithmetic cannot overflow. "4294967296" fails on its last digit.
        if (uiValue > UINT32_MAX)
            return Fail("integer constant too large");
    }
    m_uiInteger = static_cast<uint32_t>(uiValue);
    return TK_INTEGER;
}

int CLexer::ScanString(char cDelimiter)
{
    m_strValue.clear();
    for (;;)
    {
        if (AtEnd())
            return Fail("unfinished string");
        char c = Peek();
        if (c == cDelimiter)
        {
            Next();
            break;
        }
        // A raw newline is rejected inside either kind of quote.
        if (c == '\n')
            return Fail("newline in a constant");
        if (c == '\\')
        {
            Next();
            if (!ScanEscape(m_strValue))
                return TK_EOF;
        }
        else
            m_strValue.push_back(Next());
        // The limit is checked after each character or escape is added.
        if (m_strValue.size() > MAX_STRING_LENGTH)
            return Fail("error parsing the string");
    }
    // Double quotes give a string. Single quotes give a one-character constant as TK_INTEGER
    // holding the byte value: 'A' gives 65, and an escape counts as one character, so '\n' gives
    // 10.
    if (cDelimiter == '"')
        return TK_STRING_LITERAL;
    if (m_strValue.empty())
        return Fail("empty constant");
    if (m_strValue.size() > 1)
        return Fail("constant too long");
    m_uiInteger = static_cast<unsigned char>(m_strValue[0]);
    return TK_INTEGER;
}

bool CLexer::ScanHexEscape(std::string& strOut)
{
    if (!IsHexDigit(Peek()))
    {
        Fail("hexadecimal number expected");
        return false;
    }
    int iValue = 0;
    // Reads one or two hex digits, so "\x41" gives 'A' and "\x123" gives 0x12 followed by a
    // literal '3'.
    for (int i = 0; i < 2 && IsHexDigit(Peek()); ++i)
        iValue = iValue * 16 + HexValue(Next());
    strOut.push_back(static_cast<char>(iValue));
    return true;
}

bool CLexer::ScanEscape(std::string& strOut)
{
    // A backslash as the last character of the text leaves the string unfinished.
    if (AtEnd())
    {
        Fail("unfinished string");
        return false;
    }
    char c = Next();
    if (c == 'x')
        return ScanHexEscape(strOut);
    char cEscaped = 0;
    if (!TranslateEscape(c, cEscaped))
    {
        Fail("unrecognised escaper char");
        return false;
    }
    strOut.push_back(cEscaped);
    return true;
}

} // namespace Orvane3D
