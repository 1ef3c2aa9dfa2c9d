#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvane3D
{

// Token ids. Single characters stand for themselves; 0 marks the end of the text.
enum eToken
{
    TK_EOF = 0,
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL = 259,
    TK_INTEGER = 260,
    TK_FLOAT = 261,
    TK_BASE = 262,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LET,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_3WAYSCMP,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_UNNAMED,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK___LINE__,
    TK___FILE__,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
    TK_RAWCALL,
    TK_END,
};

// A C-like tokenizer over a text held in memory. It never reads past the text's end; the first error stops it:
// Lex then returns TK_EOF and HasError reports the text.
class CLexer
{
public:
    // Longest identifier and string literal accepted, in bytes.
    static constexpr size_t MAX_IDENTIFIER_LENGTH = 255;
    static constexpr size_t MAX_STRING_LENGTH = 65535;

    // The caller keeps the text alive while the lexer runs.
    explicit CLexer(std::string_view text);

    // The next token id.
    int Lex();
    // Records an error with the formatted text (the first one stays) and ends the token stream.
    void Error(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    bool HasError() const { return m_bHasError; }
    const std::string& GetError() const { return m_strError; }
    int GetLine() const { return m_iLine; }
    int GetToken() const { return m_iToken; }
    // Text of the last identifier or string literal.
    const std::string& GetString() const { return m_strValue; }
    // Value of the last integer or character constant, 0 to 0xFFFFFFFF.
    uint32_t GetInteger() const { return m_uiInteger; }
    double GetFloat() const { return m_fFloat; }

    // The token's name as error messages show it: the name table above 257, the character itself below.
    static std::string GetTokenName(int iToken);

private:
    bool AtEnd() const { return m_uiPosition >= m_Text.size(); }
    char Peek(size_t uiAhead = 0) const;
    char Next();
    bool Accept(char c);
    // iPair when cNext follows, else the single character.
    int Either(char cNext, int iPair, char cSingle);

    int Scan();
    void SkipLineComment();
    bool SkipBlockComment();
    int ScanOperator(char c);
    int ScanIdentifier();
    int ScanNumber();
    int ScanHexNumber();
    int ScanFloat(size_t uiStart);
    int ScanDecimalOrOctal(size_t uiStart);
    int ScanString(char cDelimiter);
    bool ScanEscape(std::string& strOut);
    bool ScanHexEscape(std::string& strOut);
    int Fail(const char* szText);

    std::string_view m_Text;
    size_t m_uiPosition = 0;
    int m_iLine = 1;
    int m_iToken = TK_EOF;
    bool m_bHasError = false;
    std::string m_strError;
    std::string m_strValue;
    uint32_t m_uiInteger = 0;
    double m_fFloat = 0.0;
};

} // namespace Orvane3D
