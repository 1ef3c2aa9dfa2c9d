#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Sq
{

// The values that follow the format string, seen through whatever value type the VM uses. Index 0 is the first
// value after the format string. Each getter returns true only when the value holds that type; a string view must
// stay valid until Format returns.
class IFormatArgs
{
public:
    virtual ~IFormatArgs() = default;
    virtual size_t Count() const = 0;
    virtual bool GetInteger(size_t index, int64_t& value) const = 0;
    virtual bool GetFloat(size_t index, double& value) const = 0;
    virtual bool GetString(size_t index, std::string_view& value) const = 0;
};

// The engine of the string library's format(): printf conversions %d %i %o %u %x %X %c %s %f %e %E %g %G and %%
// with the flags - + space # 0, a width and a precision ('*' is not supported). Integers are 64-bit; integer
// conversions also take floats (truncated, clamped to the 64-bit range) and float conversions take integers.
class CStringFormat
{
public:
    // Widths and precisions above these are refused, which keeps every piece of output small.
    static constexpr uint32_t kMaxWidth = 256;
    static constexpr uint32_t kMaxPrecision = 256;

    // On success out holds the result; otherwise out is left alone and error says what is wrong.
    static bool Format(std::string_view format, const IFormatArgs& args, std::string& out, std::string& error);
};

} // namespace Sq
