#pragma once

#include "Database/DatabaseConnection.h"

#include <memory>
#include <string>

struct pg_conn;

namespace Orvane3D
{
// A PostgreSQL connection made from a libpq URI. A lost connection is made again before the next statement; the
// time limit is the server's statement_timeout, and rows are read one at a time so that a result past the row limit
// is cancelled before it fills memory.
class CPostgresConnection : public IDatabaseConnection
{
public:
    // Null with the reason when the server cannot be reached.
    static std::unique_ptr<CPostgresConnection> Open(const std::string& strURI, const SDatabaseLimits& limits,
                                                     std::string& strError);
    ~CPostgresConnection() override;
    CPostgresConnection(const CPostgresConnection&) = delete;
    CPostgresConnection& operator=(const CPostgresConnection&) = delete;

    SDatabaseResult Execute(const SDatabaseStatement& statement, const SDatabaseLimits& limits) override;
    bool EnsureConnected(std::string& strError) override;

    // "?" placeholders as "$1", "$2", ...; question marks in quoted text and comments are left alone.
    static std::string NumberPlaceholders(const std::string& strSQL);

private:
    CPostgresConnection(pg_conn* pConnection, const SDatabaseLimits& limits);
    bool ApplySessionSettings(std::string& strError);
    // bNeverRan tells that the statement failed before the server could run it.
    SDatabaseResult ExecuteOnce(const SDatabaseStatement& statement, const SDatabaseLimits& limits, bool& bNeverRan);

    pg_conn* m_pConnection;
    SDatabaseLimits m_Limits;
};
} // namespace Orvane3D
