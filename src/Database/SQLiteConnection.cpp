/*
 * Runs SQL statements on a local SQLite file and returns each result as an SDatabaseResult. Open
 * creates the file when needed, sets a busy timeout and switches to WAL, NORMAL sync and foreign
 * keys, checking each setting with Execute. Execute prepares exactly one statement, binds the
 * parameters with BindAll, collects rows with ReadColumn and enforces the row limit. A deadline
 * stored on the object is checked by OnProgress, which SQLite calls every PROGRESS_STEPS steps.
 * The deadline is set at the start of each Execute and cleared when the statement finishes.
 */
#include "Database/SQLiteConnection.h"

#include <cstring>
#include <sqlite3.h>

namespace Orvane3D
{
namespace
{
// Virtual-machine steps between two looks at the clock.
constexpr int PROGRESS_STEPS = 1000;
// How long a statement waits for a lock another connection holds before it fails as busy.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Binds every value at its 1-based position; false with the reason when one cannot be bound.
bool BindAll(sqlite3_stmt* pStatement, const std::vector<DatabaseValue>& parameters, std::string& strError)
{
    // A count mismatch fails before anything is bound, e.g. "SELECT ?, ?" with one parameter.
    int iExpected = sqlite3_bind_parameter_count(pStatement);
    if (iExpected != static_cast<int>(parameters.size()))
    {
        strError = "the statement takes " + std::to_string(iExpected) + " parameters but " +
                   std::to_string(parameters.size()) + " were given";
        return false;
    }
    for (size_t i = 0; i < parameters.size(); i++)
    {
        int iIndex = static_cast<int>(i + 1);
        const DatabaseValue& value = parameters[i];
        int iResult = SQLITE_OK;
        if (const auto* pBool = std::get_if<bool>(&value))
            iResult = sqlite3_bind_int64(pStatement, iIndex, *pBool ? 1 : 0);
        else if (const auto* pInteger = std::get_if<int64_t>(&value))
            iResult = sqlite3_bind_int64(pStatement, iIndex, *pInteger);
        else if (const auto* pDouble = std::get_if<double>(&value))
            iResult = sqlite3_bind_double(pStatement, iIndex, *pDouble);
        else if (const auto* pText = std::get_if<std::string>(&value))
            iResult =
                sqlite3_bind_text64(pStatement, iIndex, pText->data(), pText->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (const auto* pBytes = std::get_if<SDatabaseBytes>(&value))
            iResult =
                sqlite3_bind_blob64(pStatement, iIndex, pBytes->m_Data.data(), pBytes->m_Data.size(), SQLITE_TRANSIENT);
        else
            iResult = sqlite3_bind_null(pStatement, iIndex);
        if (iResult != SQLITE_OK)
        {
            strError = sqlite3_errstr(iResult);
            return false;
        }
    }
    return true;
}

DatabaseValue ReadColumn(sqlite3_stmt* pStatement, int iColumn)
{
    switch (sqlite3_column_type(pStatement, iColumn))
    {
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(pStatement, iColumn));
    case SQLITE_FLOAT:
        return sqlite3_column_double(pStatement, iColumn);
    case SQLITE_TEXT:
    {
        // The text is fetched before its length, the order SQLite requires so that the length
        // matches the returned buffer.
        const auto* pText = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, iColumn));
        return std::string(pText, static_cast<size_t>(sqlite3_column_bytes(pStatement, iColumn)));
    }
    case SQLITE_BLOB:
    {
        const auto* pData = static_cast<const uint8_t*>(sqlite3_column_blob(pStatement, iColumn));
        size_t uiLength = static_cast<size_t>(sqlite3_column_bytes(pStatement, iColumn));
        SDatabaseBytes bytes;
        // SQLite returns a null pointer for a zero-length blob, which gives empty bytes here.
        if (pData != nullptr)
            bytes.m_Data.assign(pData, pData + uiLength);
        return bytes;
    }
    default:
        // SQLITE_NULL lands here.
        return std::monostate{};
    }
}
} // namespace

std::unique_ptr<CSQLiteConnection> CSQLiteConnection::Open(const std::string& strPath, std::string& strError)
{
    sqlite3* pDatabase = nullptr;
    // NOMUTEX leaves SQLite's per-connection locking off, so a connection must not be used from
    // two threads at once.
    int iResult = sqlite3_open_v2(strPath.c_str(), &pDatabase,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (iResult != SQLITE_OK)
    {
        // sqlite3_open_v2 can allocate a handle even when it fails; that handle holds the detailed
        // message and still has to be closed.
        strError = pDatabase != nullptr ? sqlite3_errmsg(pDatabase) : sqlite3_errstr(iResult);
        sqlite3_close(pDatabase);
        return nullptr;
    }
    std::unique_ptr<CSQLiteConnection> pConnection(new CSQLiteConnection(pDatabase));
    // Set before anything reads the file: switching to WAL needs a lock that another connection may hold for a moment.
    sqlite3_busy_timeout(pDatabase, BUSY_TIMEOUT_MS);
    // WAL lets readers go on while a write commits; NORMAL syncing keeps every commit through a crash of the process.
    SDatabaseResult wal = pConnection->Execute({"PRAGMA journal_mode=WAL", {}}, {});
    if (!wal.m_bOk || wal.m_Rows.empty() || wal.m_Rows[0].empty() ||
        std::get_if<std::string>(&wal.m_Rows[0][0]) == nullptr || std::get<std::string>(wal.m_Rows[0][0]) != "wal")
    {
        strError = wal.m_bOk ? "the file cannot be put in WAL mode" : wal.m_strError;
        // Returning destroys pConnection, which closes the database.
        return nullptr;
    }
    for (const char* szPragma : {"PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
    {
        SDatabaseResult result = pConnection->Execute({szPragma, {}}, {});
        if (!result.m_bOk)
        {
            strError = result.m_strError;
            return nullptr;
        }
    }
    return pConnection;
}

CSQLiteConnection::CSQLiteConnection(sqlite3* pDatabase) : m_pDatabase(pDatabase)
{
    // A nonzero return from OnProgress makes the running statement stop with SQLITE_INTERRUPT,
    // which Execute reports as a timeout.
    sqlite3_progress_handler(m_pDatabase, PROGRESS_STEPS, &CSQLiteConnection::OnProgress, this);
}

CSQLiteConnection::~CSQLiteConnection()
{
    sqlite3_close_v2(m_pDatabase);
}

int CSQLiteConnection::OnProgress(void* pUser)
{
    auto* pThis = static_cast<CSQLiteConnection*>(pUser);
    return pThis->m_bHasDeadline && std::chrono::steady_clock::now() >= pThis->m_Deadline ? 1 : 0;
}

SDatabaseResult CSQLiteConnection::Execute(const SDatabaseStatement& statement, const SDatabaseLimits& limits)
{
    SDatabaseResult result;
    m_bHasDeadline = limits.m_uiTimeoutMs != 0;
    // A timeout of 0 means no deadline; the time point computed for it is then never looked at.
    m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.m_uiTimeoutMs);
    // Counted around the statement: sqlite3_changes keeps the last write's count through statements that write nothing.
    const sqlite3_int64 llChangesBefore = sqlite3_total_changes64(m_pDatabase);
    sqlite3_stmt* pStatement = nullptr;
    const char* szTail = nullptr;
    int iResult = sqlite3_prepare_v2(m_pDatabase, statement.m_strSQL.data(),
                                     static_cast<int>(statement.m_strSQL.size()), &pStatement, &szTail);
    if (iResult != SQLITE_OK)
    {
        result.Fail(sqlite3_errmsg(m_pDatabase));
        return result;
    }
    // Succeeds with a null statement when the SQL holds only whitespace or comments.
    if (pStatement == nullptr)
    {
        result.Fail("empty statement");
        return result;
    }
    std::string strError;
    // Only blanks and semicolons may follow the first statement: "SELECT 1; " runs, but "SELECT 1;
    // DELETE FROM t" is refused without running either.
    if (szTail != nullptr && szTail[strspn(szTail, " \t\r\n;")] != '\0')
        strError = "only one statement may be run at a time";
    if (strError.empty() && BindAll(pStatement, statement.m_Parameters, strError))
    {
        int iColumns = sqlite3_column_count(pStatement);
        for (int i = 0; i < iColumns; i++)
            result.m_Columns.emplace_back(sqlite3_column_name(pStatement, i));
        while ((iResult = sqlite3_step(pStatement)) == SQLITE_ROW)
        {
            // The check runs after a step has returned a row, so with m_ullMaxRows = 2 the third
            // row stops the loop and the result fails.
            if (limits.m_ullMaxRows != 0 && result.m_Rows.size() >= limits.m_ullMaxRows)
            {
                strError = "the result has more than " + std::to_string(limits.m_ullMaxRows) + " rows";
                break;
            }
            std::vector<DatabaseValue>& row = result.m_Rows.emplace_back();
            row.reserve(static_cast<size_t>(iColumns));
            for (int i = 0; i < iColumns; i++)
                row.push_back(ReadColumn(pStatement, i));
        }
        if (strError.empty() && iResult == SQLITE_INTERRUPT)
            strError = "the statement was cancelled after " + std::to_string(limits.m_uiTimeoutMs) + " ms";
        else if (strError.empty() && iResult != SQLITE_DONE)
            strError = sqlite3_errmsg(m_pDatabase);
    }
    // Runs on every path after a successful prepare, including bind and step failures.
    sqlite3_finalize(pStatement);
    m_bHasDeadline = false;
    if (!strError.empty())
    {
        result.Fail(strError);
        return result;
    }
    // The difference of total changes counts only this statement's writes, so a SELECT reports 0.
    result.m_llAffected = sqlite3_total_changes64(m_pDatabase) - llChangesBefore;
    // This is the connection's latest insert id, and it is not reset by statements that insert
    // nothing.
    result.m_llLastId = sqlite3_last_insert_rowid(m_pDatabase);
    return result;
}
} // namespace Orvane3D
