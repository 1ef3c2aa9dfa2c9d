/*
 * Declares the token codes, the error thrown on bad input, and the lexer class. A parser calls
 * Next and then reads the public fields for the token's kind, text, value and position.
 */
#pragma once

#include "SqValue.h"

#include <string>
#include <string_view>

namespace Sq
{

// Codes 0 to 255 are reserved for single-character tokens, so a char such as '{' and a named code
// never overlap. TokenText depends on this split.
enum EToken : int
{
    eTokEOF = 0,
    // Single-character tokens use their character code; the rest start above the byte range.
    eTokIdentifier = 256,
    eTokString,
    eTokInteger,
    eTokFloat,
    eTokEq,
    eTokNe,
    eTokLe,
    eTokGe,
    eTokCmp3,
    eTokAnd,
    eTokOr,
    eTokInc,
    eTokDec,
    eTokPlusEq,
    eTokMinusEq,
    eTokMulEq,
    eTokDivEq,
    eTokModEq,
    eTokShl,
    eTokShr,
    eTokUShr,
    eTokNewSlot,
    eTokDoubleColon,
    eTokVarargs,
    eTokAttrOpen,
    eTokAttrClose,
    // keywords
    eTokBase,
    eTokBreak,
    eTokCase,
    eTokCatch,
    eTokClass,
    eTokClone,
    eTokContinue,
    eTokConst,
    eTokDefault,
    eTokDelete,
    eTokElse,
    eTokEnum,
    eTokExtends,
    eTokFor,
    eTokForeach,
    eTokFunction,
    eTokIf,
    eTokIn,
    eTokLocal,
    eTokNull,
    eTokResume,
    eTokReturn,
    eTokSwitch,
    eTokThis,
    eTokThrow,
    eTokTry,
    eTokTypeof,
    eTokWhile,
    eTokYield,
    eTokConstructor,
    eTokInstanceof,
    eTokTrue,
    eTokFalse,
    eTokStatic,
    eTokLine,
    eTokFile,
    eTokRawcall,
    eTokDo,
};

// Thrown by CLexer::Fail with a message and the line and column where reading stopped.
struct LexError
{
    std::string m_sMessage;
    int m_iLine;
    int m_iColumn;
};

class CLexer
{
public:
    // The lexer keeps only a view of the source, so the text must stay alive for as long as the
    // lexer is used.
    explicit CLexer(std::string_view source) : m_Source(source) {}
    int Next();
    static std::string TokenText(int iToken);

    // Set by every call to Next. m_iValue is valid for integer and character tokens, m_fValue for
    // float tokens, and m_sText for identifier and string tokens.
    int m_iToken = eTokEOF;
    std::string m_sText; // identifier or string contents
    Int m_iValue = 0;
    Float m_fValue = 0;
    // m_iLine and m_iColumn track the reading position, while m_iTokLine and m_iTokColumn hold
    // where the last token started. Lines and columns both start at 1.
    int m_iLine = 1;
    int m_iColumn = 1;
    int m_iTokLine = 1;
    int m_iTokColumn = 1;
    bool m_bNewLineBefore = false;

private:
    // Returns the byte as 0 to 255, or -1 past the end, so any negative result means end of input.
    // The cast to unsigned char keeps bytes above 127 from reading as negative.
    int Peek(size_t uAhead = 0) const
    {
        return m_uPos + uAhead < m_Source.size() ? static_cast<unsigned char>(m_Source[m_uPos + uAhead]) : -1;
    }
    int Advance();
    [[noreturn]] void Fail(const std::string& message) const;
    void SkipSpaceAndComments();
    int ReadNumber();
    int ReadString(int iQuote, bool bVerbatim);
    int ReadEscape();
    void AppendUtf8(uint32_t uCode);
    bool m_bCodePoint = false; // the last escape was a code point (written as UTF-8)
    int ReadIdentifier();

    std::string_view m_Source;
    size_t m_uPos = 0;
};

} // namespace Sq
