/*
 * Turns Squirrel source text into a stream of tokens, one per call to CLexer::Next. Next skips
 * whitespace and comments, records where the token starts, then sends the first character to
 * ReadIdentifier, ReadNumber, ReadString or the operator switch. Results go into the lexer's
 * public fields: the token code in m_iToken, the identifier or string text in m_sText, and literal
 * values in m_iValue or m_fValue. All reading goes through Peek and Advance; Advance alone moves
 * the position and keeps the line, column and newline flag current. Errors are thrown as LexError
 * through Fail.
 */
#include "SqLexer.h"

#include <cstdlib>
#include <unordered_map>

namespace Sq
{

namespace
{
// Keyword spellings mapped to their token codes, built once on first use. Both ReadIdentifier
// (lookup by text) and TokenText (reverse scan by code) use it. The keys are string literals, so
// the views stay valid for the whole program.
const std::unordered_map<std::string_view, int>& Keywords()
{
    static const std::unordered_map<std::string_view, int> s_map = {
        {"base", eTokBase},
        {"break", eTokBreak},
        {"case", eTokCase},
        {"catch", eTokCatch},
        {"class", eTokClass},
        {"clone", eTokClone},
        {"continue", eTokContinue},
        {"const", eTokConst},
        {"default", eTokDefault},
        {"delete", eTokDelete},
        {"else", eTokElse},
        {"enum", eTokEnum},
        {"extends", eTokExtends},
        {"for", eTokFor},
        {"foreach", eTokForeach},
        {"function", eTokFunction},
        {"if", eTokIf},
        {"in", eTokIn},
        {"local", eTokLocal},
        {"null", eTokNull},
        {"resume", eTokResume},
        {"return", eTokReturn},
        {"switch", eTokSwitch},
        {"this", eTokThis},
        {"throw", eTokThrow},
        {"try", eTokTry},
        {"typeof", eTokTypeof},
        {"while", eTokWhile},
        {"yield", eTokYield},
        {"constructor", eTokConstructor},
        {"instanceof", eTokInstanceof},
        {"true", eTokTrue},
        {"false", eTokFalse},
        {"static", eTokStatic},
        {"__LINE__", eTokLine},
        {"__FILE__", eTokFile},
        {"rawcall", eTokRawcall},
        {"do", eTokDo},
    };
    return s_map;
}

// Only ASCII letters and underscore can start an identifier; ReadIdentifier also accepts digits
// after the first character.
bool IsIdStart(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Returns the digit's value 0 to 15, or -1 for anything else, including the -1 that Peek returns
// at end of input.
int HexValue(int c)
{
    if (IsDigit(c))
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}
} // namespace

// Builds readable text for a token code, for use in messages. Codes below 256 are the character
// itself, and keywords are found by scanning the keyword map. Any other code not named in the
// switch falls back to "operator"; for example eTokPlusEq and eTokShl both give "operator".
std::string CLexer::TokenText(int iToken)
{
    if (iToken == eTokEOF)
    {
        return "end of script";
    }
    if (iToken < 256)
    {
        return std::string(1, static_cast<char>(iToken));
    }
    for (const auto& [name, tok] : Keywords())
    {
        if (tok == iToken)
        {
            return std::string(name);
        }
    }
    switch (iToken)
    {
    case eTokIdentifier:
        return "identifier";
    case eTokString:
        return "string";
    case eTokInteger:
        return "integer";
    case eTokFloat:
        return "float";
    case eTokEq:
        return "==";
    case eTokNe:
        return "!=";
    case eTokLe:
        return "<=";
    case eTokGe:
        return ">=";
    case eTokCmp3:
        return "<=>";
    case eTokAnd:
        return "&&";
    case eTokOr:
        return "||";
    case eTokInc:
        return "++";
    case eTokDec:
        return "--";
    case eTokNewSlot:
        return "<-";
    case eTokDoubleColon:
        return "::";
    case eTokVarargs:
        return "...";
    case eTokAttrOpen:
        return "</";
    case eTokAttrClose:
        return "/>";
    default:
        return "operator";
    }
}

// At end of input returns -1 and leaves the position unchanged, so callers may call it there
// without moving past the end. A newline resets the column to 1 and sets m_bNewLineBefore.
int CLexer::Advance()
{
    int c = Peek();
    if (c < 0)
    {
        return c;
    }
    ++m_uPos;
    if (c == '\n')
    {
        ++m_iLine;
        m_iColumn = 1;
        m_bNewLineBefore = true;
    }
    else
    {
        ++m_iColumn;
    }
    return c;
}

// Reports the current reading position, not the start of the token being read.
void CLexer::Fail(const std::string& message) const
{
    throw LexError{message, m_iLine, m_iColumn};
}

void CLexer::SkipSpaceAndComments()
{
    for (;;)
    {
        int c = Peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
        {
            Advance();
            continue;
        }
        // Line comments start with '#' or "//" and stop before the newline, which the next pass of
        // the loop consumes as whitespace, so m_bNewLineBefore still gets set.
        if (c == '#' || (c == '/' && Peek(1) == '/'))
        {
            while (Peek() >= 0 && Peek() != '\n')
            {
                Advance();
            }
            continue;
        }
        if (c == '/' && Peek(1) == '*')
        {
            Advance();
            Advance();
            while (!(Peek() == '*' && Peek(1) == '/'))
            {
                if (Peek() < 0)
                {
                    Fail("missing \"*/\" in comment");
                }
                Advance();
            }
            Advance();
            Advance();
            continue;
        }
        return;
    }
}

// Clearing m_bNewLineBefore first means that, after the call, it is true only when a newline came
// between the previous token and this one, whether in whitespace or in a comment.
int CLexer::Next()
{
    m_bNewLineBefore = false;
    SkipSpaceAndComments();
    // The token position is taken after skipping, so it points at the token's first character.
    m_iTokLine = m_iLine;
    m_iTokColumn = m_iColumn;
    int c = Peek();
    if (c < 0)
    {
        return m_iToken = eTokEOF;
    }
    if (IsIdStart(c))
    {
        return m_iToken = ReadIdentifier();
    }
    if (IsDigit(c))
    {
        return m_iToken = ReadNumber();
    }
    if (c == '"')
    {
        Advance();
        return m_iToken = ReadString('"', false);
    }
    if (c == '@' && Peek(1) == '"')
    {
        Advance();
        Advance();
        return m_iToken = ReadString('"', true);
    }
    if (c == '\'')
    {
        Advance();
        int ch = Peek();
        if (ch < 0 || ch == '\n' || ch == '\'')
        {
            Fail("invalid character constant");
        }
        // A character constant becomes an integer token. For example 'a' gives 97, and '\n' goes
        // through ReadEscape and gives 10.
        m_iValue = ch == '\\' ? (Advance(), ReadEscape()) : Advance();
        if (Peek() != '\'')
        {
            Fail("invalid character constant");
        }
        Advance();
        return m_iToken = eTokInteger;
    }
    // The first operator character is consumed here. n is the one after it, and take consumes n as
    // well when a two-character token matches.
    Advance();
    int n = Peek();
    auto take = [this](int iTok)
    {
        Advance();
        return m_iToken = iTok;
    };
    switch (c)
    {
    case '=':
        return n == '=' ? take(eTokEq) : (m_iToken = '=');
    case '!':
        return n == '=' ? take(eTokNe) : (m_iToken = '!');
    case '<':
        if (n == '=')
        {
            // After "<=", a following '>' makes the three-character "<=>"; otherwise the result is
            // "<=" with only '=' consumed.
            Advance();
            if (Peek() == '>')
            {
                return take(eTokCmp3);
            }
            return m_iToken = eTokLe;
        }
        if (n == '-')
        {
            return take(eTokNewSlot);
        }
        if (n == '<')
        {
            return take(eTokShl);
        }
        if (n == '/')
        {
            return take(eTokAttrOpen);
        }
        return m_iToken = '<';
    case '>':
        if (n == '=')
        {
            return take(eTokGe);
        }
        // ">>" and ">>>" are checked in the same way as "<=" and "<=>": the second '>' is consumed
        // before looking at the third.
        if (n == '>')
        {
            Advance();
            if (Peek() == '>')
            {
                return take(eTokUShr);
            }
            return m_iToken = eTokShr;
        }
        return m_iToken = '>';
    case '&':
        return n == '&' ? take(eTokAnd) : (m_iToken = '&');
    case '|':
        return n == '|' ? take(eTokOr) : (m_iToken = '|');
    case '+':
        if (n == '+')
        {
            return take(eTokInc);
        }
        return n == '=' ? take(eTokPlusEq) : (m_iToken = '+');
    case '-':
        if (n == '-')
        {
            return take(eTokDec);
        }
        return n == '=' ? take(eTokMinusEq) : (m_iToken = '-');
    case '*':
        return n == '=' ? take(eTokMulEq) : (m_iToken = '*');
    case '/':
        if (n == '>')
        {
            return take(eTokAttrClose);
        }
        return n == '=' ? take(eTokDivEq) : (m_iToken = '/');
    case '%':
        return n == '=' ? take(eTokModEq) : (m_iToken = '%');
    case ':':
        return n == ':' ? take(eTokDoubleColon) : (m_iToken = ':');
    // ".." without a third dot gives a single '.' token, and the second dot is lexed on the next
    // call.
    case '.':
        if (n == '.' && Peek(1) == '.')
        {
            Advance();
            return take(eTokVarargs);
        }
        return m_iToken = '.';
    case '{':
    case '}':
    case '(':
    case ')':
    case '[':
    case ']':
    case ';':
    case ',':
    case '?':
    case '^':
    case '~':
    case '@':
        return m_iToken = c;
    // Any other byte fails, including a NUL byte and any byte of 128 or above outside strings and
    // comments.
    default:
        Fail("unexpected character");
    }
}

int CLexer::ReadIdentifier()
{
    size_t uStart = m_uPos;
    while (IsIdStart(Peek()) || IsDigit(Peek()))
    {
        Advance();
    }
    // The view points into the source; it is copied into m_sText only for real identifiers, so a
    // keyword token leaves m_sText holding its earlier contents.
    std::string_view id = m_Source.substr(uStart, m_uPos - uStart);
    auto it = Keywords().find(id);
    if (it != Keywords().end())
    {
        return it->second;
    }
    m_sText.assign(id);
    return eTokIdentifier;
}

// Reads a hex, decimal, octal or floating literal starting at the current digit. Integers are
// stored in m_iValue and floats in m_fValue. Integer digits are gathered in unsigned 64-bit
// arithmetic, so values too large for it keep only their low 64 bits.
int CLexer::ReadNumber()
{
    uint64_t u = 0;
    // "0x" must be followed by at least one hex digit. Hex literals never take a fraction or
    // exponent, and the check for a trailing letter at the end of the decimal path does not apply
    // to them.
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X'))
    {
        Advance();
        Advance();
        if (HexValue(Peek()) < 0)
        {
            Fail("expected hex digits");
        }
        while (HexValue(Peek()) >= 0)
        {
            u = (u << 4) | static_cast<uint64_t>(HexValue(Advance()));
        }
        m_iValue = static_cast<Int>(u);
        return eTokInteger;
    }
    size_t uStart = m_uPos;
    bool bFloat = false;
    while (IsDigit(Peek()))
    {
        Advance();
    }
    // "5." and "1.e2" are floats; "5.name" stays a member access on the integer.
    auto exponentAt = [this](size_t uAt)
    {
        int iE = Peek(uAt);
        int iSign = Peek(uAt + 1);
        return (iE == 'e' || iE == 'E') &&
               (IsDigit(iSign) || ((iSign == '+' || iSign == '-') && IsDigit(Peek(uAt + 2))));
    };
    // Worked cases: in "1.5" a digit follows the dot; in "1.e2" exponentAt(1) sees 'e' then '2';
    // in "5)" the dot is followed by a non-letter. All three are floats. In "1.each", 'e' is
    // followed by 'a', and in "5.name" by 'n', so the number stays the integer and the dot is left
    // for the next token.
    if (Peek() == '.' && (IsDigit(Peek(1)) || exponentAt(1) || !IsIdStart(Peek(1))))
    {
        bFloat = true;
        Advance();
        while (IsDigit(Peek()))
        {
            Advance();
        }
    }
    if (exponentAt(0))
    {
        bFloat = true;
        Advance();
        // After 'e', a non-digit can only be the sign, because exponentAt already checked that a
        // digit comes next.
        if (!IsDigit(Peek()))
        {
            Advance();
        }
        while (IsDigit(Peek()))
        {
            Advance();
        }
    }
    std::string text(m_Source.substr(uStart, m_uPos - uStart));
    // A letter or underscore directly after the number is rejected; for example "12abc" and "1.5f"
    // both fail here.
    if (IsIdStart(Peek()))
    {
        Fail("invalid numeric literal");
    }
    if (bFloat)
    {
        m_fValue = std::strtof(text.c_str(), nullptr);
        return eTokFloat;
    }
    // A leading zero with more digits means octal: "017" gives 15 and "09" fails. A lone "0" is
    // decimal.
    bool bOctal = text.size() > 1 && text[0] == '0';
    for (char ch : text)
    {
        if (bOctal && ch > '7')
        {
            Fail("invalid octal number");
        }
        u = u * (bOctal ? 8 : 10) + static_cast<uint64_t>(ch - '0');
    }
    m_iValue = static_cast<Int>(u);
    return eTokInteger;
}

// Called after the backslash has been consumed. Returns the escaped character's value; at end of
// input Advance gives -1, which falls to the failure case.
int CLexer::ReadEscape()
{
    int c = Advance();
    switch (c)
    {
    case 't':
        return '\t';
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 'v':
        return '\v';
    case 'f':
        return '\f';
    case '0':
        return 0;
    case '\\':
        return '\\';
    case '"':
        return '"';
    case '\'':
        return '\'';
    case 'x':
    case 'u':
    case 'U':
    {
        if (HexValue(Peek()) < 0)
        {
            Fail("hexadecimal number expected");
        }
        int iDigits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        uint32_t v = 0;
        for (int i = 0; i < iDigits && HexValue(Peek()) >= 0; ++i)
        {
            v = v * 16 + static_cast<uint32_t>(HexValue(Advance()));
        }
        if (c != 'x')
        {
            m_bCodePoint = true;
        }
        return static_cast<int>(v & 0x7FFFFFFF);
    }
    default:
        Fail("unrecognised escape char");
    }
}

// Appends the code point to m_sText as one to four UTF-8 bytes. Worked example: U+00E9 is below
// 0x800, so there is one extra byte; the lead is 0xC0 | (0xE9 >> 6) = 0xC3 and the continuation is
// 0x80 | (0xE9 & 0x3F) = 0xA9.
void CLexer::AppendUtf8(uint32_t uCode)
{
    if (uCode < 0x80)
    {
        m_sText.push_back(static_cast<char>(uCode));
        return;
    }
    if (uCode > 0x10FFFF)
    {
        Fail("invalid unicode escape");
    }
    // The number of continuation bytes: 1 below 0x800, 2 below 0x10000, otherwise 3. kLead holds
    // the matching lead-byte prefix for each count.
    int iExtra = uCode < 0x800 ? 1 : uCode < 0x10000 ? 2 : 3;
    static const unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    m_sText.push_back(static_cast<char>(kLead[iExtra] | (uCode >> (6 * iExtra))));
    for (int i = iExtra - 1; i >= 0; --i)
    {
        m_sText.push_back(static_cast<char>(0x80 | ((uCode >> (6 * i)) & 0x3F)));
    }
}

// Called with the opening quote already consumed; reads up to and including the closing quote into
// m_sText. Verbatim strings (@"...") keep backslashes as they are and may span lines, while normal
// strings fail on a newline or at end of input.
int CLexer::ReadString(int iQuote, bool bVerbatim)
{
    m_sText.clear();
    for (;;)
    {
        int c = Peek();
        if (c < 0)
        {
            Fail("unfinished string");
        }
        if (c == '\n' && !bVerbatim)
        {
            Fail("newline in a constant");
        }
        Advance();
        if (c == iQuote)
        {
            // Inside a verbatim string, two quotes in a row stand for one quote character; for
            // example @"a""b" gives a"b.
            if (bVerbatim && Peek() == iQuote)
            {
                Advance();
                m_sText.push_back(static_cast<char>(iQuote));
                continue;
            }
            return eTokString;
        }
        // m_bCodePoint is reset before each escape, so only that escape's kind decides whether the
        // value is written as UTF-8 or as a raw byte.
        if (c == '\\' && !bVerbatim)
        {
            m_bCodePoint = false;
            int iChar = ReadEscape();
            if (m_bCodePoint)
            {
                AppendUtf8(static_cast<uint32_t>(iChar));
            }
            else
            {
                m_sText.push_back(static_cast<char>(iChar));
            }
            continue;
        }
        m_sText.push_back(static_cast<char>(c));
    }
}

} // namespace Sq
