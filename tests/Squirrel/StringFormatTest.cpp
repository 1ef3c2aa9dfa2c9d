/*
 * Checks CStringFormat::Format, a printf-style formatter that reads its arguments through
 * IFormatArgs. CFakeArgs serves a vector of variants and refuses any request whose type differs
 * from the value held, which lets the error table provoke type mismatches. The conversion table
 * compares exact output, and the error table compares exact messages while requiring the output
 * string to stay as it was. A last test checks the largest allowed width and precision on the
 * widest doubles.
 */
#include "StringFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using Sq::CStringFormat;
using Sq::IFormatArgs;

namespace
{

using Value = std::variant<int64_t, double, std::string, bool>;

// Each argument holds exactly one of integer, double, string or bool, and a getter succeeds only
// for its own alternative.
class CFakeArgs : public IFormatArgs
{
public:
    explicit CFakeArgs(std::vector<Value> values) : m_Values(std::move(values)) {}

    size_t Count() const override { return m_Values.size(); }

    // GetFloat refuses integers and GetInteger refuses doubles. The table still expects "%f" of 2
    // and "%d" of 3.9 to print, so Format has to try the other getter for those conversions.
    bool GetInteger(size_t index, int64_t& value) const override { return Get(index, value); }
    bool GetFloat(size_t index, double& value) const override { return Get(index, value); }
    bool GetString(size_t index, std::string_view& value) const override
    {
        // at() throws for an index at or past Count(), so Format must check the count before
        // asking.
        const std::string* text = std::get_if<std::string>(&m_Values.at(index));
        if (text == nullptr)
        {
            return false;
        }
        // The view points into m_Values, so it is valid only while this object lives.
        value = *text;
        return true;
    }

private:
    template <typename T> bool Get(size_t index, T& value) const
    {
        const T* held = std::get_if<T>(&m_Values.at(index));
        if (held == nullptr)
        {
            return false;
        }
        value = *held;
        return true;
    }

    std::vector<Value> m_Values;
};

struct SFormatCase
{
    std::string m_Format;
    std::vector<Value> m_Args;
    std::string m_Expected;
};

} // namespace

TEST(StringFormatTest, ConversionTable)
{
    // Worked rows: "%.3d" of 7 pads with zeros to 007; "%c" of 0x141 keeps only the low byte 0x41,
    // "A"; "%d" of 1e300 is clamped to INT64_MAX; "%u" of -1 prints as 2^64 - 1.
    const std::vector<SFormatCase> cases = {
        // The example of the string library's documentation.
        {"%s %d 0x%02X\n", {std::string("this is a test :"), int64_t(123), int64_t(10)}, "this is a test : 123 0x0A\n"},
        {"plain text", {}, "plain text"},
        {"100%%", {}, "100%"},
        {"%d|%i", {int64_t(-7), int64_t(8)}, "-7|8"},
        {"%5d|%-5d|%05d|%.3d", {int64_t(42), int64_t(42), int64_t(42), int64_t(7)}, "   42|42   |00042|007"},
        {"%+d|% d|%+d", {int64_t(5), int64_t(5), int64_t(-5)}, "+5| 5|-5"},
        {"%x|%X|%o|%#x|%#o",
         {int64_t(255), int64_t(255), int64_t(255), int64_t(255), int64_t(8)},
         "ff|FF|377|0xff|010"},
        {"%u|%x", {int64_t(-1), int64_t(-1)}, "18446744073709551615|ffffffffffffffff"},
        {"%d|%d", {int64_t(INT64_MIN), int64_t(INT64_MAX)}, "-9223372036854775808|9223372036854775807"},
        // Integer conversions truncate floats and clamp them to the 64-bit range.
        {"%d|%d|%d|%d", {3.9, -3.9, 1e300, -1e300}, "3|-3|9223372036854775807|-9223372036854775808"},
        {"%d", {std::numeric_limits<double>::quiet_NaN()}, "0"},
        {"%f|%.2f|%5.1f|%-8.3f|", {1.5, 3.14159, 3.14159, 2.0}, "1.500000|3.14|  3.1|2.000   |"},
        {"%f", {int64_t(2)}, "2.000000"},
        {"%e|%E", {12345.678, 0.5}, "1.234568e+04|5.000000E-01"},
        {"%g|%G|%g|%#g", {100000.0, 0.00001, 0.5, 1.0}, "100000|1E-05|0.5|1.00000"},
        {"%+.1f|% .0f|%010.2f", {2.25, 2.0, -3.5}, "+2.2| 2|-000003.50"},
        {"%c|%3c|%-3c|", {int64_t(65), int64_t(66), int64_t(67)}, "A|  B|C  |"},
        {"%c", {int64_t(0x141)}, "A"},
        {"%s|%6s|%-6s|%.2s|%4.1s",
         {std::string("ab"), std::string("ab"), std::string("ab"), std::string("hello"), std::string("xyz")},
         "ab|    ab|ab    |he|   x"},
        {"%s", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
        {std::string("a\0%d", 4),
         {int64_t(1)},
         std::string("a\0"
                     "1",
                     3)},
        {"%c", {int64_t(0)}, std::string(1, '\0')},
        // Values left over are ignored, as printf does.
        {"%d", {int64_t(1), int64_t(2)}, "1"},
        {"%-+ #0d", {int64_t(3)}, "+3"},
    };
    for (const SFormatCase& test : cases)
    {
        // Fresh arguments for each row; a row's values are copied in.
        CFakeArgs args(test.m_Args);
        std::string out;
        std::string error;
        ASSERT_TRUE(CStringFormat::Format(test.m_Format, args, out, error)) << test.m_Format << ": " << error;
        EXPECT_EQ(out, test.m_Expected) << test.m_Format;
    }
}

TEST(StringFormatTest, ErrorTable)
{
    // Offsets count bytes from the start of the format: in "ab%" the lone '%' sits at offset 2.
    // Width and precision must not exceed 256, even when the number overflows.
    const std::vector<std::pair<SFormatCase, std::string>> cases = {
        {{"%d", {}, ""}, "format: not enough parameters for the given format string"},
        {{"%d %s", {int64_t(1)}, ""}, "format: not enough parameters for the given format string"},
        {{"%d", {std::string("x")}, ""}, "format: integer expected for %d (argument 1)"},
        {{"%s %c", {std::string("x"), std::string("y")}, ""}, "format: integer expected for %c (argument 2)"},
        {{"%s", {int64_t(1)}, ""}, "format: string expected for %s (argument 1)"},
        {{"%f", {true}, ""}, "format: float expected for %f (argument 1)"},
        {{"%q", {int64_t(1)}, ""}, "format: invalid format at offset 0"},
        {{"ab%", {int64_t(1)}, ""}, "format: invalid format at offset 2"},
        {{"%*d", {int64_t(1), int64_t(2)}, ""}, "format: invalid format at offset 0"},
        {{"%ld", {int64_t(1)}, ""}, "format: invalid format at offset 0"},
        {{"%5", {int64_t(1)}, ""}, "format: invalid format at offset 0"},
        {{"%.", {int64_t(1)}, ""}, "format: invalid format at offset 0"},
        {{"%n", {int64_t(1)}, ""}, "format: invalid format at offset 0"},
        {{"%257d", {int64_t(1)}, ""}, "format: width too large (at most 256)"},
        {{"%99999999999999999999999d", {int64_t(1)}, ""}, "format: width too large (at most 256)"},
        {{"%.257f", {1.0}, ""}, "format: precision too large (at most 256)"},
    };
    for (const auto& [test, message] : cases)
    {
        CFakeArgs args(test.m_Args);
        // Prefilled so the test can show Format writes nothing to out when it fails.
        std::string out = "untouched";
        std::string error;
        EXPECT_FALSE(CStringFormat::Format(test.m_Format, args, out, error)) << test.m_Format;
        EXPECT_EQ(error, message) << test.m_Format;
        EXPECT_EQ(out, "untouched") << test.m_Format;
    }
}

TEST(StringFormatTest, LargestWidthAndPrecisionStayBounded)
{
    CFakeArgs args({int64_t(1), DBL_MAX, -DBL_MAX, std::string("s")});
    std::string out;
    std::string error;
    ASSERT_TRUE(CStringFormat::Format("%256d%.256f%256.256e%-256s", args, out, error)) << error;
    // Width 256; 309 digits, '.' and 256 more; "-1." with 256 digits and "e+308"; width 256.
    EXPECT_EQ(out.size(), 256u + 566u + 264u + 256u);
    // 1 right-aligned in a width of 256 gives 255 spaces and then the digit.
    EXPECT_EQ(out.substr(0, 256), std::string(255, ' ') + "1");
    // The fixed-point digits of DBL_MAX begin with 1797.
    EXPECT_EQ(out.substr(256, 4), "1797");
}
