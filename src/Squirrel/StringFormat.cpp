/*
 * Implements CStringFormat::Format as one left-to-right scan: CFormatter copies literal bytes and,
 * at each '%', parses flags, width, precision and a conversion letter into an SSpec, then converts
 * the next argument according to that letter. Arguments are consumed strictly in order through
 * m_uNextArg. Numeric output goes through snprintf with a directive rebuilt from the SSpec, while
 * %s and %c are padded by hand. The first error stops the scan, and Format hands over the output
 * only when the whole format succeeded.
 */
#include "StringFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

namespace Sq
{
namespace
{

// One parsed directive: width 0 means no width, and m_uPrecision counts only when m_bHasPrecision
// is set, so "%.s" (precision 0, empty output) differs from "%s".
struct SSpec
{
    bool m_bLeft = false;
    bool m_bPlus = false;
    bool m_bSpace = false;
    bool m_bAlternate = false;
    bool m_bZero = false;
    uint32_t m_uWidth = 0;
    bool m_bHasPrecision = false;
    uint32_t m_uPrecision = 0;
    char m_cConversion = 0;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIntegerConversion(char c)
{
    // Includes 'c', which ConvertInteger handles without snprintf. A view built from a C string
    // excludes its terminator, so '\0' is never found here, and a directive cut off at the end of
    // the format fails.
    return std::string_view("diouxXc").find(c) != std::string_view::npos;
}

bool IsFloatConversion(char c)
{
    return std::string_view("feEgG").find(c) != std::string_view::npos;
}

class CFormatter
{
public:
    CFormatter(std::string_view format, const IFormatArgs& args, std::string& out, std::string& error)
        : m_Format(format), m_Args(args), m_Out(out), m_Error(error)
    {
    }

    // Returns false at the first bad directive, with m_Error set; arguments left over after the
    // last directive are not checked.
    bool Run()
    {
        while (m_uPos < m_Format.size())
        {
            char c = m_Format[m_uPos++];
            if (c != '%')
            {
                m_Out.push_back(c);
                continue;
            }
            // "%%" emits one '%' and consumes no argument.
            if (m_uPos < m_Format.size() && m_Format[m_uPos] == '%')
            {
                m_Out.push_back('%');
                ++m_uPos;
                continue;
            }
            SSpec spec;
            if (!ParseSpec(spec) || !Convert(spec))
            {
                return false;
            }
        }
        return true;
    }

private:
    bool Fail(const std::string& message)
    {
        m_Error = "format: " + message;
        return false;
    }

    // Reads digits only, so no digits leaves value 0. The limit is checked after every digit, so
    // value never exceeds limit*10+9: with limit 256, "%1000d" fails at its fourth digit and
    // "%257d" at its third.
    bool ParseNumber(uint32_t limit, uint32_t& value, const char* what)
    {
        value = 0;
        while (m_uPos < m_Format.size() && IsDigit(m_Format[m_uPos]))
        {
            value = value * 10 + static_cast<uint32_t>(m_Format[m_uPos++] - '0');
            if (value > limit)
            {
                return Fail(std::string(what) + " too large (at most " + std::to_string(limit) + ")");
            }
        }
        return true;
    }

    // Flags may repeat and come in any order; the loop stops at the first non-flag character, so
    // in "%05d" the '0' is a flag, while in "%10d" the '1' begins the width.
    void ParseFlags(SSpec& spec)
    {
        for (; m_uPos < m_Format.size(); ++m_uPos)
        {
            switch (m_Format[m_uPos])
            {
            case '-':
                spec.m_bLeft = true;
                break;
            case '+':
                spec.m_bPlus = true;
                break;
            case ' ':
                spec.m_bSpace = true;
                break;
            case '#':
                spec.m_bAlternate = true;
                break;
            case '0':
                spec.m_bZero = true;
                break;
            default:
                return;
            }
        }
    }

    bool ParseSpec(SSpec& spec)
    {
        // The offset of the '%' itself, used in the error message: for "ab%q" it is 2.
        size_t start = m_uPos - 1;
        ParseFlags(spec);
        if (!ParseNumber(CStringFormat::kMaxWidth, spec.m_uWidth, "width"))
        {
            return false;
        }
        if (m_uPos < m_Format.size() && m_Format[m_uPos] == '.')
        {
            ++m_uPos;
            spec.m_bHasPrecision = true;
            if (!ParseNumber(CStringFormat::kMaxPrecision, spec.m_uPrecision, "precision"))
            {
                return false;
            }
        }
        // '\0' stands for a directive cut off at the end of the format, which then fails as
        // invalid.
        char conversion = m_uPos < m_Format.size() ? m_Format[m_uPos] : '\0';
        if (conversion != 's' && !IsIntegerConversion(conversion) && !IsFloatConversion(conversion))
        {
            return Fail("invalid format at offset " + std::to_string(start));
        }
        ++m_uPos;
        spec.m_cConversion = conversion;
        // Checked before Convert takes the index, so Convert never reads at or past Count().
        if (m_uNextArg >= m_Args.Count())
        {
            return Fail("not enough parameters for the given format string");
        }
        return true;
    }

    bool Convert(const SSpec& spec)
    {
        size_t index = m_uNextArg++;
        if (spec.m_cConversion == 's')
        {
            return ConvertString(spec, index);
        }
        if (IsFloatConversion(spec.m_cConversion))
        {
            return ConvertFloat(spec, index);
        }
        return ConvertInteger(spec, index);
    }

    bool TypeError(const char* expected, const SSpec& spec, size_t index)
    {
        return Fail(std::string(expected) + " expected for %" + spec.m_cConversion + " (argument " +
                    std::to_string(index + 1) + ")");
    }

    // Pads text to the width with spaces, on the right for '-'.
    void AppendPadded(const SSpec& spec, std::string_view text)
    {
        // The width counts bytes; text already as wide as the width gets no padding. The '0' flag
        // is not used here, so %s and %c pad only with spaces.
        size_t padding = spec.m_uWidth > text.size() ? spec.m_uWidth - text.size() : 0;
        if (!spec.m_bLeft)
        {
            m_Out.append(padding, ' ');
        }
        m_Out.append(text);
        if (spec.m_bLeft)
        {
            m_Out.append(padding, ' ');
        }
    }

    bool ConvertString(const SSpec& spec, size_t index)
    {
        std::string_view text;
        if (!m_Args.GetString(index, text))
        {
            return TypeError("string", spec, index);
        }
        if (spec.m_bHasPrecision)
        {
            // Precision cuts by bytes: "%.3s" of "abcdef" gives "abc".
            text = text.substr(0, spec.m_uPrecision);
        }
        AppendPadded(spec, text);
        return true;
    }

    // An integer argument is taken as it is; otherwise a float is truncated toward zero after
    // clamping.
    bool GetInteger(size_t index, int64_t& value) const
    {
        if (m_Args.GetInteger(index, value))
        {
            return true;
        }
        double number = 0;
        if (!m_Args.GetFloat(index, number))
        {
            return false;
        }
        // Out-of-range float to integer conversion is undefined, so clamp first.
        if (std::isnan(number))
        {
            value = 0;
        }
        else if (number >= 9223372036854775807.0)
        {
            // 2^63 - 1 is not a double: the literal rounds to 2^63, so every number at or above it
            // clamps here, while -2^63 is exact and maps to INT64_MIN unchanged.
            value = INT64_MAX;
        }
        else if (number <= -9223372036854775808.0)
        {
            value = INT64_MIN;
        }
        else
        {
            value = static_cast<int64_t>(number);
        }
        return true;
    }

    bool GetFloat(size_t index, double& value) const
    {
        if (m_Args.GetFloat(index, value))
        {
            return true;
        }
        int64_t integer = 0;
        if (!m_Args.GetInteger(index, integer))
        {
            return false;
        }
        value = static_cast<double>(integer);
        return true;
    }

    // A printf directive rebuilt from the parsed parts only, so nothing from the script reaches snprintf unchecked.
    static std::string Directive(const SSpec& spec, const char* length)
    {
        std::string directive = "%";
        directive += spec.m_bLeft ? "-" : "";
        directive += spec.m_bPlus ? "+" : "";
        directive += spec.m_bSpace ? " " : "";
        directive += spec.m_bAlternate ? "#" : "";
        directive += spec.m_bZero ? "0" : "";
        // Width and precision are written back as decimal numbers already within their limits, so
        // no '*' can reach snprintf.
        directive += spec.m_uWidth > 0 ? std::to_string(spec.m_uWidth) : "";
        directive += spec.m_bHasPrecision ? "." + std::to_string(spec.m_uPrecision) : "";
        directive += length;
        directive += spec.m_cConversion;
        return directive;
    }

    // Measures with a null buffer first, then writes straight into the string's storage. The extra
    // byte holds snprintf's terminator and is cut off by the second resize. A zero or negative
    // length appends nothing.
    template <typename T> void AppendPrintf(const std::string& directive, T value)
    {
        int length = std::snprintf(nullptr, 0, directive.c_str(), value);
        if (length <= 0)
        {
            return;
        }
        size_t at = m_Out.size();
        m_Out.resize(at + static_cast<size_t>(length) + 1);
        std::snprintf(m_Out.data() + at, static_cast<size_t>(length) + 1, directive.c_str(), value);
        m_Out.resize(at + static_cast<size_t>(length));
    }

    bool ConvertInteger(const SSpec& spec, size_t index)
    {
        int64_t value = 0;
        if (!GetInteger(index, value))
        {
            return TypeError("integer", spec, index);
        }
        if (spec.m_cConversion == 'c')
        {
            // Only the low byte counts: 321 prints as 'A' (321 - 256 = 65).
            char byte = static_cast<char>(static_cast<uint8_t>(value));
            AppendPadded(spec, std::string_view(&byte, 1));
            return true;
        }
        // "ll" matches the long long and unsigned long long values passed below.
        std::string directive = Directive(spec, "ll");
        if (spec.m_cConversion == 'd' || spec.m_cConversion == 'i')
        {
            AppendPrintf(directive, static_cast<long long>(value));
        }
        else
        {
            // o, u, x and X read the bits as unsigned: -1 under %x prints ffffffffffffffff.
            AppendPrintf(directive, static_cast<unsigned long long>(value));
        }
        return true;
    }

    bool ConvertFloat(const SSpec& spec, size_t index)
    {
        double value = 0;
        if (!GetFloat(index, value))
        {
            return TypeError("float", spec, index);
        }
        AppendPrintf(Directive(spec, ""), value);
        return true;
    }

    std::string_view m_Format;
    const IFormatArgs& m_Args;
    std::string& m_Out;
    std::string& m_Error;
    size_t m_uPos = 0;
    size_t m_uNextArg = 0;
};

} // namespace

// Builds into a local string so that out keeps its old contents on failure; the reservation covers
// any output no longer than the format.
bool CStringFormat::Format(std::string_view format, const IFormatArgs& args, std::string& out, std::string& error)
{
    std::string result;
    result.reserve(format.size());
    CFormatter formatter(format, args, result, error);
    if (!formatter.Run())
    {
        return false;
    }
    out = std::move(result);
    return true;
}

} // namespace Sq
