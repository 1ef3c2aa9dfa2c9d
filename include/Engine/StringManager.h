#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvane3D
{

// Small string helpers.
class StringManager
{
public:
    // "true"/"1" and "false"/"0", exactly; anything else returns false and leaves *pbOut unchanged.
    static bool ToBoolean(const char* szText, bool* pbOut);
    static bool ToBoolean(const char* szText, bool bDefault);

    // Whole text as a decimal (optionally signed) 32-bit integer; false on anything else or overflow.
    static bool ToInt32(const char* szText, int32_t* piOut);
    static int32_t ToInt32(const char* szText, int32_t iDefault);

    // Spaces, tabs, CR and LF.
    static std::string_view LTrim(std::string_view text);
    static std::string_view RTrim(std::string_view text);
    static std::string_view Trim(std::string_view text);

    // Whether the text holds a control character (below 0x20, or 0x7F).
    static bool HasControlCharacters(std::string_view text);
    // The text with each control character written out ("\n", "\r", "\t", else "\xHH"), for writing text that
    // came from outside into the console and the log: a line break or a terminal sequence in it cannot forge a
    // line or garble the operator's screen.
    static std::string EscapeControlCharacters(std::string_view text);

    // "host", "host:port", "[v6]" or "[v6]:port"; the port stays uiDefaultPort when absent. False on a bad port.
    static bool ParseHostAndPort(std::string_view text, std::string& strHost, uint16_t& uiPort, uint16_t uiDefaultPort);
};

// Copies at most size - 1 bytes, always terminates when size > 0, returns strlen(src).
size_t _strlcpy(char* dst, const char* src, size_t size);

} // namespace Orvane3D
