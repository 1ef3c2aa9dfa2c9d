#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Builds JSON text front to back. Strings are escaped so that the text can also sit inside HTML without closing a
// tag ("<", ">" and "&" are written as \u escapes); bytes that are not UTF-8 become U+FFFD.
class CJsonWriter
{
public:
    CJsonWriter& BeginObject() { return Open('{'); }
    CJsonWriter& EndObject() { return Close('}'); }
    CJsonWriter& BeginArray() { return Open('['); }
    CJsonWriter& EndArray() { return Close(']'); }
    CJsonWriter& Key(std::string_view key);
    CJsonWriter& String(std::string_view value);
    CJsonWriter& Number(double dValue);
    CJsonWriter& Integer(int64_t llValue);
    CJsonWriter& Bool(bool bValue);
    CJsonWriter& Null();

    const std::string& GetText() const { return m_strText; }
    std::string Take() { return std::move(m_strText); }

    static void AppendEscaped(std::string& strOut, std::string_view value);

private:
    CJsonWriter& Open(char cBracket);
    CJsonWriter& Close(char cBracket);
    // Writes the comma that separates a value from the one before it.
    void BeforeValue();

    std::string m_strText;
    // One entry for each open object or array: whether it has a value yet.
    std::vector<bool> m_HasValue;
    bool m_bAfterKey = false;
};
