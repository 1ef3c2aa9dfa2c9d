#include "WebAdmin/HttpFields.h"

#include <string_view>

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string CHttpFields::CookieValue(const std::string& strHeader, const std::string& strName)
{
    size_t uiAt = 0;
    while (uiAt < strHeader.size())
    {
        size_t uiEnd = strHeader.find(';', uiAt);
        if (uiEnd == std::string::npos)
            uiEnd = strHeader.size();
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
                else if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0)
                {
                    strValue += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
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
