/*
 * Brings the database schema up to the newest version. Apply makes sure schema_version exists and
 * reads the highest version recorded there. It then runs each later step of the Migrations list in
 * its own transaction, recording that step's version in the same transaction. A concurrently
 * running server is tolerated by rereading the version after a failed step.
 */
#include "Database/DatabaseMigrations.h"

#include "Database/DatabaseConnection.h"

#include <vector>

namespace Orvane3D
{
namespace
{
struct SMigration
{
    int m_iVersion;
    std::vector<const char*> m_Statements;
};

// Times are milliseconds since 1970 (UTC); a null end is a ban without end. Append steps, never edit one.
const std::vector<SMigration>& Migrations()
{
    static const std::vector<SMigration> migrations = {
        {1,
         {"CREATE TABLE IF NOT EXISTS bans (address TEXT PRIMARY KEY, reason TEXT NOT NULL, banned_by TEXT NOT NULL, "
          "created_at BIGINT NOT NULL, expires_at BIGINT)"}},
        // The web admin panel's accounts (a bcrypt record, never the password) and what each of them did.
        {2,
         {"CREATE TABLE IF NOT EXISTS admin_accounts (name TEXT PRIMARY KEY, role TEXT NOT NULL, password TEXT NOT "
          "NULL, created_at BIGINT NOT NULL)",
          "CREATE TABLE IF NOT EXISTS admin_audit (at BIGINT NOT NULL, actor TEXT NOT NULL, address TEXT NOT NULL, "
          "action TEXT NOT NULL, detail TEXT NOT NULL)",
          "CREATE INDEX IF NOT EXISTS admin_audit_at ON admin_audit (at)"}},
    };
    return migrations;
}

bool ReadVersion(IDatabaseConnection& connection, int& iVersion, std::string& strError)
{
    // COALESCE turns an empty table into 0, so a new database runs every step.
    SDatabaseResult result =
        connection.Execute({"SELECT COALESCE(MAX(version), 0) AS version FROM schema_version", {}}, {});
    // The result must be one row with an integer in its first column; anything else fails, with
    // the driver's error or a message of its own.
    if (!result.m_bOk || result.m_Rows.size() != 1 || !std::holds_alternative<int64_t>(result.m_Rows[0][0]))
    {
        strError = result.m_bOk ? "the schema version cannot be read" : result.m_strError;
        return false;
    }
    iVersion = static_cast<int>(std::get<int64_t>(result.m_Rows[0][0]));
    return true;
}

bool RunStep(IDatabaseConnection& connection, const SMigration& migration, std::string& strError)
{
    if (SDatabaseResult begin = connection.Execute({"BEGIN", {}}, {}); !begin.m_bOk)
    {
        strError = begin.m_strError;
        return false;
    }
    std::vector<SDatabaseStatement> statements;
    for (const char* szSQL : migration.m_Statements)
        statements.push_back({szSQL, {}});
    // Inserting the version inside the transaction makes a step and its record commit together.
    // The table's primary key makes a second insert of the same version fail.
    statements.push_back({"INSERT INTO schema_version (version) VALUES (?)", {int64_t{migration.m_iVersion}}});
    // COMMIT runs as the last statement, so a failed COMMIT also reaches the ROLLBACK below.
    statements.push_back({"COMMIT", {}});
    for (const SDatabaseStatement& statement : statements)
    {
        SDatabaseResult result = connection.Execute(statement, {});
        if (!result.m_bOk)
        {
            strError = result.m_strError;
            connection.Execute({"ROLLBACK", {}}, {});
            return false;
        }
    }
    return true;
}
} // namespace

int CDatabaseMigrations::LatestVersion()
{
    // Relies on the steps being listed in ascending order, as they are, so the last entry is the
    // latest.
    return Migrations().back().m_iVersion;
}

bool CDatabaseMigrations::Apply(IDatabaseConnection& connection, std::string& strError)
{
    SDatabaseResult table =
        connection.Execute({"CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY)", {}}, {});
    int iVersion = 0;
    if (!table.m_bOk)
    {
        // Another server may have created it at the same moment; the read below tells.
        strError = table.m_strError;
    }
    if (!ReadVersion(connection, iVersion, strError))
        return false;
    for (const SMigration& migration : Migrations())
    {
        // Steps already recorded are skipped: with version 1 stored, only step 2 runs.
        if (migration.m_iVersion <= iVersion)
            continue;
        std::string strStepError;
        if (!RunStep(connection, migration, strStepError))
        {
            // Lost a race with another server: fine when that server took the step.
            if (!ReadVersion(connection, iVersion, strError) || iVersion < migration.m_iVersion)
            {
                strError = "schema step " + std::to_string(migration.m_iVersion) + " failed: " + strStepError;
                return false;
            }
            // The reread version may already lie past this step; later steps are compared against
            // it.
            continue;
        }
        iVersion = migration.m_iVersion;
    }
    // An error kept from the CREATE TABLE above is cleared once every step has succeeded.
    strError.clear();
    return true;
}
} // namespace Orvane3D
