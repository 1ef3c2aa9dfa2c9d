/*
 * Pulls single values out of request texts by scanning them. CookieValue splits a Cookie header at
 * semicolons. QueryValue splits a query at ampersands and percent-decodes the value it finds.
 * QueryNumber reads a bounded decimal number through QueryValue. In every case the first matching
 * entry wins, and later duplicates are never looked at.
 */
#include "WebAdmin/HttpFields.h"

#include <charconv>
#include <string_view>

std::string CHttpFields::CookieValue(const std::string& strHeader, const std::string& strName)
{
    size_t uiAt = 0;
    while (uiAt < strHeader.size())
    {
        size_t uiEnd = strHeader.find(';', uiAt);
        if (uiEnd == std::string::npos)
            uiEnd = strHeader.size();
        // Leading blanks of each entry are skipped; an entry of only blanks puts uiStart at or
        // past uiEnd and is passed over. The name must be followed directly by '=', so asking for
        // "a" does not find "ab=1".
        size_t uiStart = strHeader.find_first_not_of(' ', uiAt);
        if (uiStart < uiEnd && strHeader.compare(uiStart, strName.size(), strName) == 0 &&
            uiStart + strName.size() < uiEnd && strHeader[uiStart + strName.size()] == '=')
            return strHeader.substr(uiStart + strName.size() + 1, uiEnd - uiStart - strName.size() - 1);
        uiAt = uiEnd + 1;
    }
    return {};
}

std::string CHttpFields::QueryValue(const std::string& strQuery, const std::string& strName)
{
    size_t uiAt = 0;
    // The bound is <= so that an empty last pair after a trailing '&' is still visited; uiAt then
    // lands one past the end and ends the loop.
    while (uiAt <= strQuery.size())
    {
        size_t uiEnd = strQuery.find('&', uiAt);
        if (uiEnd == std::string::npos)
            uiEnd = strQuery.size();
        std::string_view pair(strQuery.data() + uiAt, uiEnd - uiAt);
        if (pair.size() > strName.size() && pair.compare(0, strName.size(), strName) == 0 &&
            pair[strName.size()] == '=')
        {
            std::string strValue;
            std::string_view raw = pair.substr(strName.size() + 1);
            for (size_t i = 0; i < raw.size(); i++)
            {
                if (raw[i] == '+')
                    strValue += ' ';
                else if (unsigned int uiByte = 0;
                         raw[i] == '%' && i + 2 < raw.size() &&
                         std::from_chars(raw.data() + i + 1, raw.data() + i + 3, uiByte, 16).ptr == raw.data() + i + 3)
                {
                    strValue += static_cast<char>(uiByte);
                    i += 2;
                }
                else
                    strValue += raw[i];
            }
            return strValue;
        }
        uiAt = uiEnd + 1;
    }
    return {};
}

uint64_t CHttpFields::QueryNumber(const std::string& strQuery, const std::string& strName)
{
    std::string strValue = QueryValue(strQuery, strName);
    // Eighteen digits stay below 2^64, so stoull can neither overflow nor throw; a sign, blank or
    // fraction gives 0, the same as a missing parameter.
    if (strValue.empty() || strValue.size() > 18 || strValue.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(strValue);
}
