/*
 * Converts and tidies text for the engine: strict boolean and 32-bit integer parsing, whitespace
 * trimming over string_view, host and port splitting, and detecting and escaping control
 * characters. The parsers write their outputs only on success, so callers keep their old values on
 * failure. Each overload that takes a default pre-loads it and calls the pointer overload,
 * ignoring that overload's result.
 */
#include "Engine/StringManager.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Orvane3D
{

namespace
{
// Only space, tab, CR and LF count as whitespace for the trims.
constexpr std::string_view WHITESPACE = " \t\r\n";
} // namespace

// Accepts exactly "true", "1", "false" or "0", case-sensitive. Anything else, or null, returns
// false and leaves *pbOut untouched.
bool StringManager::ToBoolean(const char* szText, bool* pbOut)
{
    if (szText == nullptr)
        return false;
    std::string_view text(szText);
    if (text == "true" || text == "1")
    {
        *pbOut = true;
        return true;
    }
    if (text == "false" || text == "0")
    {
        *pbOut = false;
        return true;
    }
    return false;
}

bool StringManager::ToBoolean(const char* szText, bool bDefault)
{
    bool bValue = bDefault;
    ToBoolean(szText, &bValue);
    return bValue;
}

bool StringManager::ToInt32(const char* szText, int32_t* piOut)
{
    if (szText == nullptr)
        return false;
    std::string_view text(szText);
    // from_chars rejects a leading '+', so it is stripped here: "+42" gives 42.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int32_t iValue = 0;
    auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), iValue);
    // Fails on empty text, on overflow such as "3000000000", or on trailing characters such as
    // "12x", so a partial number is never accepted.
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size())
        return false;
    *piOut = iValue;
    return true;
}

int32_t StringManager::ToInt32(const char* szText, int32_t iDefault)
{
    int32_t iValue = iDefault;
    ToInt32(szText, &iValue);
    return iValue;
}

std::string_view StringManager::LTrim(std::string_view text)
{
    size_t uiStart = text.find_first_not_of(WHITESPACE);
    // Empty or all-whitespace input yields an empty view instead of slicing at npos.
    return uiStart == std::string_view::npos ? std::string_view() : text.substr(uiStart);
}

std::string_view StringManager::RTrim(std::string_view text)
{
    size_t uiEnd = text.find_last_not_of(WHITESPACE);
    return uiEnd == std::string_view::npos ? std::string_view() : text.substr(0, uiEnd + 1);
}

std::string_view StringManager::Trim(std::string_view text)
{
    return RTrim(LTrim(text));
}

// Examples: "[::1]:8080" gives host "::1" and port 8080; "server:80" gives "server" and 80; a bare
// "::1" or "[::1]" keeps the default port. strHost and uiPort are assigned only when the whole
// parse succeeds.
bool StringManager::ParseHostAndPort(std::string_view text, std::string& strHost, uint16_t& uiPort,
                                     uint16_t uiDefaultPort)
{
    text = Trim(text);
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[')
    {
        size_t uiClose = text.find(']');
        if (uiClose == std::string_view::npos)
            return false;
        host = text.substr(1, uiClose - 1);
        std::string_view rest = text.substr(uiClose + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        // A closing bracket followed by a colon must have digits after it, so "[::1]:" fails.
        port = rest.empty() ? rest : rest.substr(1);
        if (!rest.empty() && port.empty())
            return false;
    }
    else if (size_t uiColon = text.rfind(':'); uiColon != std::string_view::npos)
    {
        // More than one colon without brackets is a bare IPv6 address.
        if (text.find(':') == uiColon)
        {
            host = text.substr(0, uiColon);
            port = text.substr(uiColon + 1);
            if (port.empty())
                return false;
        }
    }
    if (host.empty())
        return false;
    uint16_t uiValue = uiDefaultPort;
    if (!port.empty())
    {
        // Values above 65535 make from_chars report out of range, so "70000" fails.
        auto [pEnd, error] = std::from_chars(port.data(), port.data() + port.size(), uiValue);
        if (error != std::errc() || pEnd != port.data() + port.size())
            return false;
    }
    strHost.assign(host);
    uiPort = uiValue;
    return true;
}

namespace
{
bool IsControlCharacter(char c)
{
    unsigned char uc = static_cast<unsigned char>(c);
    return uc < 0x20 || uc == 0x7F;
}
} // namespace

bool StringManager::HasControlCharacters(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

std::string StringManager::EscapeControlCharacters(std::string_view text)
{
    std::string strResult;
    strResult.reserve(text.size());
    for (char c : text)
    {
        if (!IsControlCharacter(c))
        {
            strResult += c;
            continue;
        }
        // Only tab, LF and CR get letter escapes. Every other byte below 0x20, and DEL, becomes
        // two hex digits, so 0x1B becomes "\x1B".
        switch (c)
        {
        case '\n':
            strResult += "\\n";
            break;
        case '\r':
            strResult += "\\r";
            break;
        case '\t':
            strResult += "\\t";
            break;
        default:
        {
            static constexpr char HEX[] = "0123456789ABCDEF";
            unsigned char uc = static_cast<unsigned char>(c);
            strResult += "\\x";
            strResult += HEX[uc >> 4];
            strResult += HEX[uc & 0x0F];
        }
        }
    }
    return strResult;
}

// Returns the full source length, not the count copied, so a result of size or more means
// truncation: "hello" with size 4 writes "hel" and returns 5. With size 0 nothing is written.
size_t _strlcpy(char* dst, const char* src, size_t size)
{
    size_t uiLength = std::strlen(src);
    if (size == 0)
        return uiLength;
    size_t uiCopy = uiLength < size - 1 ? uiLength : size - 1;
    std::memcpy(dst, src, uiCopy);
    dst[uiCopy] = '\0';
    return uiLength;
}

} // namespace Orvane3D
