/*
 * Writes JSON into one growing string. Each value method first calls BeforeValue, which uses a
 * stack of per-container flags and an after-key flag to decide whether a comma is due, then
 * appends its text. Strings pass through AppendEscaped, which copies valid UTF-8 sequences whole
 * and escapes or replaces the rest byte by byte. Close pops without checking which bracket it
 * writes, so the caller must pair Begin and End calls.
 */
#include "WebAdmin/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace
{
// The length of the UTF-8 sequence that starts the text, or 0 when it is not a whole, shortest-form one.
size_t SequenceLength(std::string_view text)
{
    unsigned char c = static_cast<unsigned char>(text[0]);
    // The lead byte gives the length: 1 for 0xxxxxxx, 2 for 110xxxxx, 3 for 1110xxxx, 4 for
    // 11110xxx, and 0 for a continuation byte or 0xF8 and up. 0xC0 and 0xC1 could only start
    // overlong forms, and bytes above 0xF4 lie past U+10FFFF.
    size_t uiLength = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (uiLength == 0 || uiLength > text.size() || (uiLength == 2 && c < 0xC2) || (c > 0xF4))
        return 0;
    for (size_t i = 1; i < uiLength; i++)
    {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    }
    unsigned char c1 = static_cast<unsigned char>(uiLength > 1 ? text[1] : 0);
    // The second byte rules out the remaining bad forms: below 0xA0 after 0xE0 and below 0x90
    // after 0xF0 are overlong, 0xA0 and up after 0xED is a surrogate, and 0x90 and up after 0xF4
    // is past U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
        return 0;
    return uiLength;
}
} // namespace

void CJsonWriter::AppendEscaped(std::string& strOut, std::string_view value)
{
    strOut += '"';
    size_t i = 0;
    while (i < value.size())
    {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80)
        {
            size_t uiLength = SequenceLength(value.substr(i));
            if (uiLength == 0)
            {
                // Only the offending byte is replaced, so two stray bytes become two U+FFFD
                // escapes, and valid text after them is copied again.
                strOut += "\\ufffd";
                i++;
                continue;
            }
            strOut.append(value.substr(i, uiLength));
            i += uiLength;
            continue;
        }
        i++;
        if (c == '"' || c == '\\')
        {
            strOut += '\\';
            strOut += static_cast<char>(c);
        }
        else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F)
        {
            char szEscape[8];
            snprintf(szEscape, sizeof(szEscape), "\\u%04x", c);
            strOut += szEscape;
        }
        else
            strOut += static_cast<char>(c);
    }
    strOut += '"';
}

void CJsonWriter::BeforeValue()
{
    // A value right after a key takes no comma, and clearing the flag makes the next key take one.
    // BeginObject, Key("a"), Integer(1), Key("b") writes {"a":1,"b": with the comma coming from
    // the second key.
    if (m_bAfterKey)
    {
        m_bAfterKey = false;
        return;
    }
    // At top level the stack is empty and no comma is ever written.
    if (!m_HasValue.empty())
    {
        if (m_HasValue.back())
            m_strText += ',';
        m_HasValue.back() = true;
    }
}

CJsonWriter& CJsonWriter::Open(char cBracket)
{
    BeforeValue();
    m_strText += cBracket;
    m_HasValue.push_back(false);
    return *this;
}

CJsonWriter& CJsonWriter::Close(char cBracket)
{
    m_strText += cBracket;
    if (!m_HasValue.empty())
        m_HasValue.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::Key(std::string_view key)
{
    BeforeValue();
    AppendEscaped(m_strText, key);
    m_strText += ':';
    m_bAfterKey = true;
    return *this;
}

CJsonWriter& CJsonWriter::String(std::string_view value)
{
    BeforeValue();
    AppendEscaped(m_strText, value);
    return *this;
}

CJsonWriter& CJsonWriter::Number(double dValue)
{
    BeforeValue();
    // JSON has no form for NaN or infinity, so they are written as null.
    if (!std::isfinite(dValue))
    {
        m_strText += "null";
        return *this;
    }
    char szNumber[32];
    // Six significant digits are kept: 0.1234567 is written 0.123457 and 1234567 as 1.23457e+06.
    snprintf(szNumber, sizeof(szNumber), "%.6g", dValue);
    m_strText += szNumber;
    return *this;
}

CJsonWriter& CJsonWriter::Integer(int64_t llValue)
{
    BeforeValue();
    m_strText += std::to_string(llValue);
    return *this;
}

CJsonWriter& CJsonWriter::Bool(bool bValue)
{
    BeforeValue();
    m_strText += bValue ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null()
{
    BeforeValue();
    m_strText += "null";
    return *this;
}
