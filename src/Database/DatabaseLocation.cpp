/*
 * Parses a database location string into a kind and a target, and describes a location for display
 * with any password masked.
 */
#include "Database/DatabaseLocation.h"

#include <cstring>

namespace Orvane3D
{
namespace
{
constexpr const char* SQLITE_PREFIX = "sqlite:";

bool StartsWith(const std::string& strText, const char* szPrefix)
{
    return strText.rfind(szPrefix, 0) == 0;
}
} // namespace

std::optional<CDatabaseLocation> CDatabaseLocation::Parse(const std::string& strText)
{
    if (StartsWith(strText, SQLITE_PREFIX))
    {
        // "sqlite:data/x.db" gives the target "data/x.db"; a bare "sqlite:" is rejected.
        std::string strPath = strText.substr(strlen(SQLITE_PREFIX));
        if (strPath.empty())
            return std::nullopt;
        return CDatabaseLocation(KIND_SQLITE, strPath);
    }
    if (StartsWith(strText, "postgresql://") || StartsWith(strText, "postgres://"))
        return CDatabaseLocation(KIND_POSTGRESQL, strText);
    return std::nullopt;
}

std::string CDatabaseLocation::Describe() const
{
    if (m_Kind == KIND_SQLITE)
        return SQLITE_PREFIX + m_strTarget;
    // The user information ends at the last "@" before the host part; a password follows its first ":".
    size_t uiScheme = m_strTarget.find("://") + 3;
    size_t uiHostEnd = m_strTarget.find_first_of("/?", uiScheme);
    size_t uiAt = m_strTarget.rfind('@', uiHostEnd == std::string::npos ? std::string::npos : uiHostEnd);
    std::string strDescribed = m_strTarget;
    if (uiAt != std::string::npos && uiAt >= uiScheme)
    {
        size_t uiColon = m_strTarget.find(':', uiScheme);
        if (uiColon != std::string::npos && uiColon < uiAt)
            strDescribed = m_strTarget.substr(0, uiColon + 1) + "***" + m_strTarget.substr(uiAt);
    }
    // A password may also be given as a query parameter, even more than once.
    static const std::string strKey = "password=";
    // Each search resumes past the "***" just written, so a masked value is never matched again.
    for (size_t uiPassword = strDescribed.find(strKey); uiPassword != std::string::npos;
         uiPassword = strDescribed.find(strKey, uiPassword + strKey.size() + 3))
    {
        size_t uiEnd = strDescribed.find('&', uiPassword);
        strDescribed = strDescribed.substr(0, uiPassword + strKey.size()) + "***" +
                       (uiEnd == std::string::npos ? std::string() : strDescribed.substr(uiEnd));
    }
    return strDescribed;
}
} // namespace Orvane3D
