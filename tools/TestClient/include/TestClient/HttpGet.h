#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orvane3D
{
// A plain HTTP GET of one address (http://HOST:PORT/PATH, IPv4), as a tool needs it to read a server's metrics: one
// request, the whole answer read until the server closes, bounded in size and time.
class CHttpGet
{
public:
    static constexpr size_t MAX_RESPONSE = size_t{8} << 20;

    struct SUrl
    {
        std::string m_strHost;
        uint16_t m_usPort = 80;
        std::string m_strPath = "/";
    };

    static std::optional<SUrl> ParseUrl(std::string_view url);
    // The body of a 200 answer; nothing otherwise, with strError saying why.
    static std::optional<std::string> Fetch(const SUrl& url, std::chrono::milliseconds timeout, std::string& strError);
    // The body of a whole answer as read from the socket: its status must be 200, and a Content-Length, when given,
    // must match. Chunked answers are not taken.
    static std::optional<std::string> ParseResponse(std::string_view response, std::string& strError);
};
} // namespace Orvane3D
