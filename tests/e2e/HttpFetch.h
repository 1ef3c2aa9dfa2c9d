#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One request made with the curl command-line tool against a server on the loopback address.
struct HttpReply
{
    // 0 when no HTTP reply arrived.
    int m_iStatus = 0;
    std::string m_strHeaders;
    std::string m_strBody;
};

// The path goes out exactly as given (no dot segments removed, no encoding added); the extra arguments go to curl.
HttpReply HttpFetch(uint16_t usPort, const std::string& strPath, const std::vector<std::string>& extraArguments = {});
