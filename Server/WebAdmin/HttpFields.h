#pragma once

#include <cstdint>
#include <string>

// The parts of a request's texts that the panel reads: one cookie of a Cookie header, one parameter of a query.
class CHttpFields
{
public:
    // The value of one cookie in a Cookie header; empty when it is not there.
    static std::string CookieValue(const std::string& strHeader, const std::string& strName);
    // The value of one parameter of a query string, "%XX" and "+" decoded; empty when it is not there.
    static std::string QueryValue(const std::string& strQuery, const std::string& strName);
    // A parameter that is a number of at most 18 digits; 0 when it is missing or anything else.
    static uint64_t QueryNumber(const std::string& strQuery, const std::string& strName);
};
