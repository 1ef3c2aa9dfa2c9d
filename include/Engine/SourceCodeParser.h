#pragma once

#include "Engine/Lexer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Orvane3D
{
class CDefineHandlers;

// Reads the enum declarations of a C-style header and defines every enumerator. Anything other than an enum
// declaration is an error; the first error is logged as "name(line): text" and ends the parse.
class CSourceCodeParser
{
public:
    explicit CSourceCodeParser(CDefineHandlers& defines);

    // A type word allowed after "enum Name :"; size 0 marks a modifier that another type word must follow.
    void RegisterType(const std::string& strName, size_t uiSize);
    void RegisterStandardTypes();

    // Parses the text (already decoded to UTF-8); true when it had no error.
    bool Assemble(std::string_view text, const char* szName);

    // The last error text ("" when none) and its line.
    const std::string& GetError() const { return m_strError; }
    int GetErrorLine() const { return m_iErrorLine; }

private:
    bool ParseDeclaration();
    bool ParseUnderlyingType();
    bool ParseBody();
    bool ParseEntry(int64_t& iNextValue);
    bool ParseValue(int64_t& iValue);
    bool Expect(int iToken);
    bool Unexpected();
    bool Fail(const std::string& strText);
    int Advance();

    CDefineHandlers& m_Defines;
    CLexer* m_pLexer = nullptr;
    std::unordered_map<std::string, size_t> m_Types;
    // Enumerators of the header being parsed, for "= OTHER" references.
    std::unordered_map<std::string, uint32_t> m_Known;
    std::string m_strError;
    int m_iErrorLine = 0;
};

} // namespace Orvane3D
