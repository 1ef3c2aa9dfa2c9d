// The texts the database layer reads that come from outside: the database location of server.xml (whose password
// must never come out of Describe) and the SQL text of scripts, whose placeholders are numbered for PostgreSQL.
#include "Database/DatabaseLocation.h"
#include "Database/PostgresConnection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    auto location = Orvane3D::CDatabaseLocation::Parse(strText);
    if (location && location->GetKind() == Orvane3D::CDatabaseLocation::KIND_POSTGRESQL)
    {
        std::string strDescribed = location->Describe();
        // Every "password=" parameter of a URI keeps only its mask.
        for (size_t uiPassword = strDescribed.find("password="); uiPassword != std::string::npos;
             uiPassword = strDescribed.find("password=", uiPassword + 1))
        {
            if (strDescribed.compare(uiPassword + 9, 3, "***") != 0)
                abort();
        }
    }
    std::string strNumbered = Orvane3D::CPostgresConnection::NumberPlaceholders(strText);
    // Only question marks become longer; nothing is dropped.
    if (strNumbered.size() < strText.size())
        abort();
    return 0;
}
