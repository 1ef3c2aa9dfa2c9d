/*
 * Parses a request body, which must be one flat JSON object, into a map from key to value text.
 * CReader is a cursor that skips blanks before each token and reads strings (escapes decoded to
 * UTF-8), numbers by the JSON grammar, and the literal words. Parse drives it field by field and
 * refuses the whole body at the first deviation. Values are stored as text and interpreted on
 * demand by GetString and GetInteger; null is stored as an empty string but still counts for Has.
 */
#include "WebAdmin/JsonBody.h"

#include <cerrno>
#include <cstdlib>

namespace
{
// The only state is m_uiAt, which no read moves past the end of m_Text; a failed read leaves it
// where it stopped, since Parse then gives up.
class CReader
{
public:
    explicit CReader(std::string_view text) : m_Text(text) {}

    void SkipBlanks()
    {
        while (m_uiAt < m_Text.size() &&
               (m_Text[m_uiAt] == ' ' || m_Text[m_uiAt] == '\t' || m_Text[m_uiAt] == '\n' || m_Text[m_uiAt] == '\r'))
            m_uiAt++;
    }
    bool Take(char c)
    {
        SkipBlanks();
        if (m_uiAt >= m_Text.size() || m_Text[m_uiAt] != c)
            return false;
        m_uiAt++;
        return true;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return m_uiAt == m_Text.size();
    }
    char Peek()
    {
        SkipBlanks();
        return m_uiAt < m_Text.size() ? m_Text[m_uiAt] : '\0';
    }

    // Bytes from 0x80 up are copied unchanged, an unescaped control byte below 0x20 is refused,
    // and a string with no closing quote is refused.
    bool ReadString(std::string& strOut)
    {
        if (!Take('"'))
            return false;
        while (m_uiAt < m_Text.size())
        {
            unsigned char c = static_cast<unsigned char>(m_Text[m_uiAt++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
            {
                strOut += static_cast<char>(c);
                continue;
            }
            if (m_uiAt >= m_Text.size())
                return false;
            char e = m_Text[m_uiAt++];
            switch (e)
            {
            case '"':
            case '\\':
            case '/':
                strOut += e;
                break;
            case 'b':
                strOut += '\b';
                break;
            case 'f':
                strOut += '\f';
                break;
            case 'n':
                strOut += '\n';
                break;
            case 'r':
                strOut += '\r';
                break;
            case 't':
                strOut += '\t';
                break;
            case 'u':
                // Any escape letter not listed here, such as "\x", is refused.
                if (!ReadEscapedCodePoint(strOut))
                    return false;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    // A number as JSON writes it, kept as its text.
    bool ReadNumber(std::string& strOut)
    {
        SkipBlanks();
        size_t uiStart = m_uiAt;
        if (m_uiAt < m_Text.size() && m_Text[m_uiAt] == '-')
            m_uiAt++;
        // The integer part comes first: "0", "-7" and "120" pass, but "01" and a bare "-" do not;
        // a fraction or exponent needs at least one digit, so "1." and "1e" fail.
        if (!Digits(true))
            return false;
        if (m_uiAt < m_Text.size() && m_Text[m_uiAt] == '.')
        {
            m_uiAt++;
            if (!Digits(false))
                return false;
        }
        if (m_uiAt < m_Text.size() && (m_Text[m_uiAt] == 'e' || m_Text[m_uiAt] == 'E'))
        {
            m_uiAt++;
            if (m_uiAt < m_Text.size() && (m_Text[m_uiAt] == '+' || m_Text[m_uiAt] == '-'))
                m_uiAt++;
            if (!Digits(false))
                return false;
        }
        // The text is kept exactly as written, for example "-0.5e+3", so that GetInteger can later
        // refuse a fraction or exponent.
        strOut = std::string(m_Text.substr(uiStart, m_uiAt - uiStart));
        return true;
    }

    bool ReadWord(std::string_view word)
    {
        SkipBlanks();
        // substr clamps at the end of the text, so a word cut short, such as "tru" at the end,
        // compares unequal instead of reading past it.
        if (m_Text.substr(m_uiAt, word.size()) != word)
            return false;
        m_uiAt += word.size();
        return true;
    }

private:
    bool Digits(bool bLeading)
    {
        size_t uiStart = m_uiAt;
        while (m_uiAt < m_Text.size() && m_Text[m_uiAt] >= '0' && m_Text[m_uiAt] <= '9')
            m_uiAt++;
        size_t uiCount = m_uiAt - uiStart;
        // A leading zero stands alone.
        return uiCount > 0 && (!bLeading || m_Text[uiStart] != '0' || uiCount == 1);
    }

    bool ReadHex4(uint32_t& uiOut)
    {
        // m_uiAt never exceeds the size, so the subtraction cannot wrap; fewer than four bytes
        // left means a truncated escape.
        if (m_Text.size() - m_uiAt < 4)
            return false;
        uiOut = 0;
        for (int i = 0; i < 4; i++)
        {
            char c = m_Text[m_uiAt++];
            uint32_t uiDigit = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                                      : 16u;
            if (uiDigit == 16)
                return false;
            uiOut = uiOut * 16 + uiDigit;
        }
        return true;
    }

    // After "\u": one code point, a surrogate pair as a whole; a lone surrogate is refused.
    bool ReadEscapedCodePoint(std::string& strOut)
    {
        uint32_t uiCode = 0;
        if (!ReadHex4(uiCode) || (uiCode >= 0xDC00 && uiCode <= 0xDFFF))
            return false;
        if (uiCode >= 0xD800 && uiCode <= 0xDBFF)
        {
            uint32_t uiLow = 0;
            if (m_Text.substr(m_uiAt, 2) != "\\u")
                return false;
            m_uiAt += 2;
            if (!ReadHex4(uiLow) || uiLow < 0xDC00 || uiLow > 0xDFFF)
                return false;
            uiCode = 0x10000 + ((uiCode - 0xD800) << 10) + (uiLow - 0xDC00);
        }
        if (uiCode < 0x80)
            strOut += static_cast<char>(uiCode);
        else if (uiCode < 0x800)
        {
            strOut += static_cast<char>(0xC0 | (uiCode >> 6));
            strOut += static_cast<char>(0x80 | (uiCode & 0x3F));
        }
        else if (uiCode < 0x10000)
        {
            strOut += static_cast<char>(0xE0 | (uiCode >> 12));
            strOut += static_cast<char>(0x80 | ((uiCode >> 6) & 0x3F));
            strOut += static_cast<char>(0x80 | (uiCode & 0x3F));
        }
        else
        {
            strOut += static_cast<char>(0xF0 | (uiCode >> 18));
            strOut += static_cast<char>(0x80 | ((uiCode >> 12) & 0x3F));
            strOut += static_cast<char>(0x80 | ((uiCode >> 6) & 0x3F));
            strOut += static_cast<char>(0x80 | (uiCode & 0x3F));
        }
        return true;
    }

    std::string_view m_Text;
    size_t m_uiAt = 0;
};
} // namespace

std::optional<CJsonBody> CJsonBody::Parse(std::string_view text)
{
    CReader reader(text);
    CJsonBody body;
    if (!reader.Take('{'))
        return std::nullopt;
    if (reader.Take('}'))
        return reader.AtEnd() ? std::optional<CJsonBody>(std::move(body)) : std::nullopt;
    do
    {
        std::string strKey;
        // Checked before each key: the field count (a 33rd key refuses the body), the key's
        // length, and duplicates, which are refused instead of overwritten.
        if (body.m_Fields.size() >= MAX_FIELDS || !reader.ReadString(strKey) || strKey.size() > MAX_KEY_LENGTH ||
            body.m_Fields.count(strKey) != 0 || !reader.Take(':'))
            return std::nullopt;
        std::string strValue;
        // The value kind is chosen by its first character. '{', '[' or the end of the text (where
        // Peek gives '\0') match no branch, so bRead stays false and nesting is refused.
        char c = reader.Peek();
        bool bRead = false;
        if (c == '"')
            bRead = reader.ReadString(strValue);
        else if (c == '-' || (c >= '0' && c <= '9'))
            bRead = reader.ReadNumber(strValue);
        else if (c == 't')
            bRead = reader.ReadWord("true") && (strValue = "true", true);
        else if (c == 'f')
            bRead = reader.ReadWord("false") && (strValue = "false", true);
        else if (c == 'n')
            bRead = reader.ReadWord("null");
        if (!bRead)
            return std::nullopt;
        body.m_Fields.emplace(std::move(strKey), std::move(strValue));
    } while (reader.Take(','));
    if (!reader.Take('}') || !reader.AtEnd())
        return std::nullopt;
    return body;
}

std::string CJsonBody::GetString(const std::string& strKey) const
{
    auto it = m_Fields.find(strKey);
    return it != m_Fields.end() ? it->second : std::string();
}

std::optional<int64_t> CJsonBody::GetInteger(const std::string& strKey, int64_t llMin, int64_t llMax) const
{
    auto it = m_Fields.find(strKey);
    // At most 18 characters, minus sign included, keeps the value inside long long, so strtoll
    // cannot overflow.
    if (it == m_Fields.end() || it->second.empty() || it->second.size() > 18)
        return std::nullopt;
    const std::string& strText = it->second;
    size_t uiDigits = strText[0] == '-' ? 1 : 0;
    // Only an optional '-' and digits pass, so "1.0", "1e3" and "-" are refused. A JSON string
    // "42" is stored the same as the number 42 and passes too, leading zeros included ("007" gives
    // 7).
    if (uiDigits == strText.size() || strText.find_first_not_of("0123456789", uiDigits) != std::string::npos)
        return std::nullopt;
    errno = 0;
    long long llValue = strtoll(strText.c_str(), nullptr, 10);
    if (errno != 0 || llValue < llMin || llValue > llMax)
        return std::nullopt;
    return llValue;
}
